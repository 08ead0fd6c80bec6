#pragma once
// A umockdev testbed for one test: fake sysfs devices, /dev nodes, uevents and ioctl handlers
// that the unmodified libudev and ioctl() calls of the Linux host see.
#include <umockdev.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::platform::linuxhost::testing {

class Testbed {
 public:
  Testbed();
  ~Testbed();
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  // Adds devices written as umockdev-record text (P:, E:, A:, H:, N: lines); throws on a
  // malformed record.
  void Add(const std::string& record);
  // "/sys/devices/..." of a device added as "P: /devices/...".
  static std::string SysPath(const std::string& devpath) { return "/sys" + devpath; }
  void Uevent(const std::string& devpath, const char* action);
  void Remove(const std::string& devpath);
  // Deletes one sysfs attribute file, as the kernel does once a device is gone.
  void RemoveAttribute(const std::string& devpath, const std::string& name);
  void SetAttribute(const std::string& devpath, const std::string& name, const std::string& value);
  // The testbed's root directory, which holds its sys/ and dev/ trees.
  std::string RootDir() const;
  // The real path of a /dev node inside the testbed ("/dev/video0" -> ".../dev/video0").
  std::string DevPath(const std::string& node) const;
  // Replaces a /dev node by one nobody may open (the testbed's nodes are links to its own
  // ptys, which are left alone).
  void LockNode(const std::string& node);
  // Lets another user reach the testbed: its directory and its ioctl sockets.
  void OpenToAllUsers();
  void AttachIoctl(const std::string& node, UMockdevIoctlBase* handler);

 private:
  UMockdevTestbed* testbed_;
};

// Writes bytes as the hexadecimal text of an H: line.
std::string HexText(const std::vector<std::uint8_t>& bytes);

}  // namespace zentrova::platform::linuxhost::testing
