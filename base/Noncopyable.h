#pragma once
// A base that takes copying and assignment away from the classes derived from it.

namespace zentrova::util {

class noncopyable {
 protected:
  noncopyable() = default;
  ~noncopyable() = default;

 public:
  noncopyable(const noncopyable&) = delete;
  noncopyable& operator=(const noncopyable&) = delete;
};

}  // namespace zentrova::util
