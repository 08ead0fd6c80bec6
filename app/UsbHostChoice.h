#pragma once
// Chooses the process's USB host once: the virtual bus of $ZOVA_VIRTUAL_USB, with its scenario's
// time scale on every wait, else the Linux host.
#include <string>

namespace zentrova::fwupdate::app {

// Reads the environment on the first call only and installs the host (and, for the virtual
// bus, the scaled clock); later calls return the first answer. False, with the reason in
// `error`, when the scenario is unusable.
bool PrepareUsbHost(std::string& error);

// Drops the host PrepareUsbHost installed, once a run is over: a virtual bus then writes its
// cameras back while the process is still whole, not from a destructor at exit.
void ReleaseUsbHost();

}  // namespace zentrova::fwupdate::app
