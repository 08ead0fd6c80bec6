/*
 * Checks, creates, writes, reads and removes a user's private files through POSIX calls, with
 * failures reported as text that names the path. The functions open a directory or file first and
 * then judge or use the descriptor, so a name swapped afterwards does not change what they act on.
 * Creating a directory ends in the same check as inspecting one, and replacing a file goes from a
 * temporary file to a rename within one opened directory. The remaining functions only build
 * names: escaped or hashed file name parts, and the state directory path, which comes from the
 * environment or the password database.
 */
#include "platform/PrivateFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/Sha256.h"
#include "platform/UniqueFd.h"

namespace zentrova::platform {

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

std::string Failed(const std::string& path, int error) { return path + ": " + ErrnoText(error); }

// Loops because write() may accept only part of the data; empty text succeeds without a call.
bool WriteAll(int fd, const std::string& text) {
  const char* rest = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, rest, left);
    // A signal arrived before anything was written, so the same range is tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    rest += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string TemporaryName(const std::string& name) {
  // One generator per thread, so concurrent callers share no state and need no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  std::string suffix;
  std::uint64_t bits = random();
  // Takes the low 48 bits, four per digit with the lowest first: bits ending in 0x2F start the
  // suffix with "f2".
  for (int i = 0; i < 12; ++i, bits >>= 4) suffix.push_back(kDigits[bits & 0xF]);
  return "." + name + ".tmp-" + suffix;
}

std::string HomeDirectory() {
  // A relative HOME is ignored, since the result would then depend on the working directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    // The entry's strings point into the local buffer; the returned std::string copies the path
    // before that buffer goes.
    return found->pw_dir;
  }
  return "/";
}

}  // namespace

std::string CheckPrivateDirectory(const std::string& path) {
  // Opened without following a link, then judged by what was opened, not by the name again.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) {
    // Saved at once, because the lstat below may overwrite errno.
    const int error = errno;
    struct stat link {};
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(path.c_str(), &link) == 0) {
      if (S_ISLNK(link.st_mode)) return path + " is a symbolic link, not a directory";
      return path + " is not a directory";
    }
    return Failed(path, error);
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return Failed(path, errno);
  if (info.st_uid != geteuid()) {
    return path + " belongs to user " + std::to_string(info.st_uid) + ", not to this user (" +
           std::to_string(geteuid()) + ")";
  }
  // Only the write bits count: mode 0755 passes, 0775 is refused.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return path + " is writable by other users";
  return {};
}

std::string MakePrivateDirectory(const std::string& path) {
  if (path.empty()) return "no directory given";
  struct stat info {};
  // lstat sees a link itself, so even a dangling one counts as present and goes straight to the
  // check, which refuses it.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return Failed(path, errno);
    // Parents first, each 0700 when this creates it.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      // For "/a/b/c" this makes "/a" and then "/a/b"; the last part follows after the loop. EEXIST
      // is accepted, as a parent may already exist or another process may have just made it.
      const std::string parent = path.substr(0, slash);
      if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return Failed(parent, errno);
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Failed(path, errno);
  }
  return CheckPrivateDirectory(path);
}

bool ReplaceFileAtomically(const std::string& directory, const std::string& name,
                           const std::string& text, std::string& error) {
  // Held until the end, so creation, rename and cleanup all happen in this directory even if its
  // path is renamed meanwhile.
  UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.Get() < 0) {
    error = Failed(directory, errno);
    return false;
  }
  const std::string temporary = TemporaryName(name);
  // O_EXCL makes a name that already exists an error instead of opening someone else's file.
  UniqueFd file(::openat(dir.Get(), temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.Get() < 0) {
    error = Failed(directory + "/" + temporary, errno);
    return false;
  }
  // The data is synced before the rename, so that after a crash the final name does not stand for
  // content that never reached the disk.
  const bool written = WriteAll(file.Get(), text) && ::fsync(file.Get()) == 0;
  const int writeError = errno;
  // close() can report a late write error, so it is checked before the new file takes over the
  // name.
  if (!written || ::close(file.Release()) != 0) {
    error = Failed(directory + "/" + temporary, written ? errno : writeError);
    ::unlinkat(dir.Get(), temporary.c_str(), 0);
    return false;
  }
  if (::renameat(dir.Get(), temporary.c_str(), dir.Get(), name.c_str()) != 0) {
    error = Failed(directory + "/" + name, errno);
    ::unlinkat(dir.Get(), temporary.c_str(), 0);
    return false;
  }
  // The rename itself lasts once the directory is on disk.
  ::fsync(dir.Get());
  return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit,
                                         std::string& error) {
  error.clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno != ENOENT) error = Failed(path, errno);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    error = Failed(path, errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    error = path + " is not a regular file";
    return std::nullopt;
  }
  // Checked before the buffer is allocated; a file of exactly the limit is accepted.
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    error = path + " is larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = ::read(fd.Get(), text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = Failed(path, errno);
      return std::nullopt;
    }
    // The file shrank after fstat; the resize below drops the unread tail. Bytes added after fstat
    // are not read.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  text.resize(done);
  return text;
}

bool RemoveFile(const std::string& directory, const std::string& name, std::string& error) {
  UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.Get() < 0) {
    error = Failed(directory, errno);
    return false;
  }
  // Flags of 0 remove no directory, and a name that is already gone counts as success.
  if (::unlinkat(dir.Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    error = Failed(directory + "/" + name, errno);
    return false;
  }
  ::fsync(dir.Get());
  return true;
}

std::string FileNamePart(const std::string& text) {
  // A lone "%" cannot come from other input, where two hex digits follow each "%".
  if (text.empty()) return "%";
  static const char kDigits[] = "0123456789ABCDEF";
  std::string part;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up index the digit table correctly: 0xC3 becomes "%C3".
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '_' || byte == '-' ||
                       (byte == '.' && i > 0);
    // "%" itself is not plain, so different texts give different parts: "a/b" becomes "a%2Fb",
    // while "a%2Fb" becomes "a%252Fb".
    if (plain) {
      part.push_back(static_cast<char>(byte));
    } else {
      part.push_back('%');
      part.push_back(kDigits[byte >> 4]);
      part.push_back(kDigits[byte & 0xF]);
    }
  }
  return part;
}

std::string ShortFileNamePart(const std::string& text) {
  std::string part = FileNamePart(text);
  // The escaped length decides: 34 slashes make 102 characters and are hashed, 33 make 99 and
  // stay.
  if (part.size() <= kShortFileNamePart) return part;
  util::Sha256 hash;
  hash.Update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return "%sha256-" + hash.HexDigest();
}

std::string UserStateDirectory() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/zova-fwupdate";
  std::string home = HomeDirectory();
  // Avoids a double slash: "/home/u/" becomes "/home/u". A bare "/" is kept here and turned into
  // an empty prefix below.
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? "" : home) + "/.local/state/zova-fwupdate";
}

}  // namespace zentrova::platform
