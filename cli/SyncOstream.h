#pragma once
// A stream wrapper whose insertions hold one process-wide mutex, so whole console lines from
// several threads never interleave.
#include <iostream>
#include <mutex>
#include <ostream>
#include <utility>

namespace zentrova::fwupdate::clifrontend {

// The one lock behind every sync_basic_ostream of the process.
inline std::mutex& ConsoleMutex() {
  static std::mutex mutex;
  return mutex;
}

// Keeps the console mutex locked until it is destroyed; insertions write without locking again.
template <class CharT, class Traits = std::char_traits<CharT>>
class locked_basic_ostream {
 public:
  using stream_type = std::basic_ostream<CharT, Traits>;

  locked_basic_ostream(stream_type& stream, std::unique_lock<std::mutex> lock)
      : stream_(&stream), lock_(std::move(lock)) {}
  locked_basic_ostream(locked_basic_ostream&&) noexcept = default;
  locked_basic_ostream& operator=(locked_basic_ostream&&) noexcept = default;
  locked_basic_ostream(const locked_basic_ostream&) = delete;
  locked_basic_ostream& operator=(const locked_basic_ostream&) = delete;

  // A failed stream stays failed (its reader is gone): later parts are not even formatted.
  template <class T>
  locked_basic_ostream& operator<<(const T& value) {
    if (!stream_->fail()) *stream_ << value;
    return *this;
  }
  // Manipulators such as std::endl and std::flush.
  locked_basic_ostream& operator<<(stream_type& (*manipulator)(stream_type&)) {
    if (!stream_->fail()) manipulator(*stream_);
    return *this;
  }

 private:
  stream_type* stream_;
  std::unique_lock<std::mutex> lock_;
};

// Wraps a stream; the first insertion of an expression takes the console mutex for the whole
// expression. Not reentrant: a thread that keeps a proxy alive must not insert again.
template <class CharT, class Traits = std::char_traits<CharT>>
class sync_basic_ostream {
 public:
  using stream_type = std::basic_ostream<CharT, Traits>;

  explicit sync_basic_ostream(stream_type& stream) : stream_(stream) {}
  sync_basic_ostream(const sync_basic_ostream&) = delete;
  sync_basic_ostream& operator=(const sync_basic_ostream&) = delete;

  locked_basic_ostream<CharT, Traits> operator<<(const CharT* text) {
    std::unique_lock<std::mutex> lock(ConsoleMutex());
    stream_ << text;
    return locked_basic_ostream<CharT, Traits>(stream_, std::move(lock));
  }

  // False once a write has failed: whatever read the stream went away (a closed pipe, with
  // SIGPIPE ignored). Nothing reaches it from then on; the caller may say so elsewhere.
  bool Writable() const {
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    return !stream_.fail();
  }

 private:
  stream_type& stream_;
};

// Standard output, shared by the console log sink and anything else that prints whole lines.
inline sync_basic_ostream<char> scout{std::cout};
// Standard error, where the human lines go when standard output carries a JSON document.
inline sync_basic_ostream<char> scerr{std::cerr};

}  // namespace zentrova::fwupdate::clifrontend
