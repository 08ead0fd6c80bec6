#pragma once
// Files of this user that nobody else may change: checked directories, files replaced whole,
// reads that follow no link. Used for the log directory, the update journal and camera locks.
#include <cstddef>
#include <optional>
#include <string>

namespace zentrova::platform {

// Empty when `path` is a directory, not a symbolic link, owned by this user and writable by
// no one else; otherwise the reason, naming the path (with the errno text where a call failed).
std::string CheckPrivateDirectory(const std::string& path);

// Creates `path` with mode 0700 when it is missing (missing parents too), then checks it as
// CheckPrivateDirectory does.
std::string MakePrivateDirectory(const std::string& path);

// Replaces `directory`/`name` by `text` through a temporary file of mode 0600 in the same
// directory and a rename, so a reader finds the old file or the new one, never a part. The
// name itself is never followed if it is a link: the rename replaces the link.
bool ReplaceFileAtomically(const std::string& directory, const std::string& name,
                           const std::string& text, std::string& error);

// The content of a regular file of at most `limit` bytes, opened without following a link and
// without blocking. nullopt with an empty `error` when there is no such file, with the reason
// when it is something else or cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit,
                                         std::string& error);

// Removes `directory`/`name`; true when it is gone (or was never there).
bool RemoveFile(const std::string& directory, const std::string& name, std::string& error);

// Outside text (a USB serial number) as part of a file name: letters, digits, '.', '_' and '-'
// stay, every other byte becomes %XX, a leading '.' too; empty text becomes "%".
std::string FileNamePart(const std::string& text);

// FileNamePart of `text` when that is at most kShortFileNamePart characters long, else
// "%sha256-" and the SHA-256 of `text` in hex: a long serial (CJK characters, slashes, each
// escaped to three characters) still names a file the file system takes. FileNamePart never
// writes a '%' before a letter beyond F, so the two forms never meet.
inline constexpr std::size_t kShortFileNamePart = 100;
std::string ShortFileNamePart(const std::string& text);

// This program's folder in the user's state directory: $XDG_STATE_HOME/zova-fwupdate when
// XDG_STATE_HOME is an absolute path, else ~/.local/state/zova-fwupdate. Not created here.
std::string UserStateDirectory();

}  // namespace zentrova::platform
