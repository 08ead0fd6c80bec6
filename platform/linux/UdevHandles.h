/*
 * Ties the lifetime of libudev objects to unique_ptr and turns their borrowed C strings into
 * owned, optional values. Callers usually chain the readers: an attribute or property is fetched
 * as text, then parsed as a number, and a value missing at either step arrives as an empty
 * optional.
 */
#pragma once
// Owning handles for libudev objects and small readers for their attributes and properties.
#include <libudev.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform::linuxhost {

// One deleter serves the four handle types; overload resolution picks the matching unref.
struct UdevUnref {
  void operator()(udev* p) const { udev_unref(p); }
  void operator()(udev_device* p) const { udev_device_unref(p); }
  void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
  void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
};

using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevUnref>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevUnref>;

// The text is copied because libudev's string belongs to the device. A missing attribute stays
// distinct from an empty one.
inline std::optional<std::string> SysAttr(udev_device* device, const char* name) {
  const char* value = udev_device_get_sysattr_value(device, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

inline std::optional<std::string> Property(udev_device* device, const char* name) {
  const char* value = udev_device_get_property_value(device, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Parses a whole sysfs number ("7e57", "12"); surrounding blanks are allowed, nothing else.
inline std::optional<unsigned long> ParseNumber(std::string_view text, int base) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  // Overflow and leftover characters both fail: "0x10" in base 16 stops at the x and is rejected,
  // as is "12a" in base 10.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

inline std::optional<unsigned long> ParseNumber(const std::optional<std::string>& text, int base) {
  if (!text) return std::nullopt;
  return ParseNumber(std::string_view(*text), base);
}

}  // namespace zentrova::platform::linuxhost
