#pragma once
// Points std::cout at a string for the lifetime of the object.
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace zentrova::testing {

class CoutCapture {
 public:
  CoutCapture() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(previous_); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  // Everything printed so far.
  std::string Text() const { return buffer_.str(); }
  // Everything printed since the last call.
  std::string Take() {
    std::string text = buffer_.str();
    buffer_.str("");
    return text;
  }

 private:
  std::ostringstream buffer_;
  std::streambuf* previous_;
};

}  // namespace zentrova::testing
