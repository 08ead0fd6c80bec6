#pragma once
// The outcome of a platform call: a success flag and the platform's error number.
#include <cstdint>
#include <string>

namespace zentrova::util {

class Result {
 public:
  explicit Result(bool ok) : ok_(ok), error_(0) {}
  explicit Result(unsigned long error) : ok_(false), error_(error) {}

  explicit operator bool() const { return ok_; }
  std::uint64_t GetError() const { return error_; }
  // " (Error: 0x<hex>)", with a leading blank so callers append it to a message.
  std::string ToString() const;

 private:
  bool ok_;
  std::uint64_t error_;
};

}  // namespace zentrova::util
