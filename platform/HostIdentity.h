#pragma once
// Who this host is, for the upload's analytics: a per-application node id and the system's name.
#include <string>

namespace zentrova::platform {

class HostIdentity {
 public:
  HostIdentity() = delete;

  // The machine id as seen by this application alone (a hash of /etc/machine-id keyed with our
  // own application id), as upper-case 8-4-4-4-12 text; empty when the host has no machine id.
  // The raw machine id never leaves the host.
  static std::string NodeId();
  // PRETTY_NAME of /etc/os-release (else /usr/lib/os-release); empty when neither names one.
  static std::string HostVersion();
  // PRETTY_NAME of the os-release file at `path`; empty when the file or the key is missing.
  static std::string PrettyNameFromOsRelease(const std::string& path);
};

}  // namespace zentrova::platform
