/*
 * Wraps one umockdev testbed object, holding its reference from construction to destruction, and
 * turns the GError reports of failed calls into exceptions. Device paths arrive in the
 * /devices/... form and get their /sys prefix just before use. Some changes go through umockdev's
 * API, while others act directly on files below the testbed's root directory, because that tree
 * consists of ordinary files.
 */
#include "tests/platform/linux/Testbed.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace zentrova::platform::linuxhost::testing {

Testbed::Testbed() : testbed_(umockdev_testbed_new()) {
  if (testbed_ == nullptr) throw std::runtime_error("umockdev testbed could not be created");
}

Testbed::~Testbed() { g_object_unref(testbed_); }

void Testbed::Add(const std::string& record) {
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
    // The message is copied before g_clear_error frees the text it points into.
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("umockdev record refused: " + message + "\n" + record);
  }
}

void Testbed::Uevent(const std::string& devpath, const char* action) {
  umockdev_testbed_uevent(testbed_, SysPath(devpath).c_str(), action);
}

void Testbed::Remove(const std::string& devpath) {
  umockdev_testbed_remove_device(testbed_, SysPath(devpath).c_str());
}

void Testbed::RemoveAttribute(const std::string& devpath, const std::string& name) {
  ::unlink((RootDir() + SysPath(devpath) + "/" + name).c_str());
}

void Testbed::SetAttribute(const std::string& devpath, const std::string& name,
                           const std::string& value) {
  umockdev_testbed_set_attribute(testbed_, SysPath(devpath).c_str(), name.c_str(), value.c_str());
}

std::string Testbed::RootDir() const {
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  // The caller owns the returned string, so it is copied and then released with g_free.
  std::string path(root);
  g_free(root);
  return path;
}

std::string Testbed::DevPath(const std::string& node) const { return RootDir() + node; }

void Testbed::LockNode(const std::string& node) {
  const std::string path = DevPath(node);
  ::unlink(path.c_str());
  // O_EXCL makes the open fail if the old name is still there, so the link's target is never
  // opened in its place. Mode 0 gives the new file no permission bits.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("cannot replace " + path);
  ::close(fd);
}

void Testbed::OpenToAllUsers() {
  const std::string root = RootDir();
  ::chmod(root.c_str(), 0755);
  const std::string sockets = root + "/ioctl";
  DIR* dir = ::opendir(sockets.c_str());
  // Without an ioctl directory there are no sockets to open up.
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    // The name test skips "." and "..", so the root directory keeps the mode set above. Connecting
    // to a Unix socket needs write permission on it.
    if (entry->d_name[0] != '.') ::chmod((sockets + "/" + entry->d_name).c_str(), 0777);
  }
  ::closedir(dir);
}

void Testbed::AttachIoctl(const std::string& node, UMockdevIoctlBase* handler) {
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, node.c_str(), handler, &error)) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("umockdev ioctl handler refused: " + message);
  }
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (const std::uint8_t byte : bytes) {
    // Two digits and the terminating zero fill the three bytes of pair; the bytes 0x0A, 0xFF
    // become "0AFF".
    std::snprintf(pair, sizeof(pair), "%02X", byte);
    text += pair;
  }
  return text;
}

}  // namespace zentrova::platform::linuxhost::testing
