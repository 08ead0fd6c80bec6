#include "tests/platform/linux/Testbed.h"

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
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  const std::string path = std::string(root) + SysPath(devpath) + "/" + name;
  g_free(root);
  ::unlink(path.c_str());
}

void Testbed::SetAttribute(const std::string& devpath, const std::string& name, const std::string& value) {
  umockdev_testbed_set_attribute(testbed_, SysPath(devpath).c_str(), name.c_str(), value.c_str());
}

std::string Testbed::DevPath(const std::string& node) const {
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  std::string path = std::string(root) + node;
  g_free(root);
  return path;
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
    std::snprintf(pair, sizeof(pair), "%02X", byte);
    text += pair;
  }
  return text;
}

}  // namespace zentrova::platform::linuxhost::testing
