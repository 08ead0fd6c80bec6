#pragma once
// Chooses the process's USB host once: the replay of $ZOVA_REPLAY, the virtual bus of
// $ZOVA_VIRTUAL_USB (with its scenario's time scale on every wait), else the Linux host; with
// $ZOVA_RECORD=FILE the chosen host is wrapped in one that records the run into FILE.
#include <string>

namespace zentrova::fwupdate::app {

// Reads the environment on the first call only and installs the host (and, for the virtual
// bus or a replay, the clock); later calls return the first answer. False, with the reason in
// `error`, when the scenario or the recording is unusable, or FILE may not be written.
bool PrepareUsbHost(std::string& error);

// Writes the recording of the run so far, if the run records (a stop signal may end the process
// next); says on standard error when it could not.
void SaveUsbRecording();

// Drops the host PrepareUsbHost installed, once a run is over: a virtual bus then writes its
// cameras back while the process is still whole, not from a destructor at exit, and a
// recording is written. False when a replay did not go as recorded (the line is said).
bool ReleaseUsbHost();

}  // namespace zentrova::fwupdate::app
