#pragma once
// The windowed face of the entry: the update window for a start without a console option.
namespace zentrova::fwupdate::clifrontend {

// Opens the window and returns its exit code. Without a display (or with an unusable virtual
// bus) one line on stderr, status 1.
int RunWindowMode(int argc, char** argv);

}  // namespace zentrova::fwupdate::clifrontend
