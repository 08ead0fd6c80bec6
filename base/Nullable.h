#pragma once
// An optional value whose empty read is a contract error with a fixed text.
#include <stdexcept>
#include <utility>

namespace zentrova::util {

template <typename T>
struct nullable {
  T value{};
  bool isNull = true;

  nullable() = default;
  nullable(T v) : value(std::move(v)), isNull(false) {}

  nullable& operator=(T v) {
    value = std::move(v);
    isNull = false;
    return *this;
  }

  const T& get() const {
    if (isNull) throw std::runtime_error("Attempt to get() from empty nullable");
    return value;
  }
  T& get() {
    if (isNull) throw std::runtime_error("Attempt to get() from empty nullable");
    return value;
  }

  void reset() {
    value = T{};
    isNull = true;
  }
};

}  // namespace zentrova::util
