// Reading the state file and replacing it without ever leaving it half
// written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velmoria::app {

// The system calls of a replacement, replaceable by tests to inject faults.
// Each has the POSIX call's contract (result and errno).
struct FileOps {
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);

  // The real system calls.
  [[nodiscard]] static FileOps system() noexcept;
};

// Writes all of `content` through ops.write, again after a short write or
// EINTR; false on an error or a write that makes no progress.
[[nodiscard]] bool write_all(const FileOps& ops, int fd, std::string_view content);

// The largest state file that is read: a record takes about 250 bytes, so
// this holds thousands of windows. A larger file counts as corrupt.
inline constexpr std::size_t MAX_STATE_FILE_SIZE = 512 * 1024;

// The whole content of a regular file of at most MAX_STATE_FILE_SIZE bytes,
// or std::nullopt when it cannot be opened or read, is larger, or is not a
// regular file. Opened without blocking (a named pipe or a device in its
// place is refused at once) and without following a symbolic link at the
// path itself (a link is refused).
[[nodiscard]] std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Creates `folder` with any missing parent. True when it exists afterwards.
[[nodiscard]] bool ensure_folder(const std::filesystem::path& folder);

// Makes `content` the whole content of `path`: written to a new file in the
// same folder, synced, renamed over `path`, then the folder synced. On any
// failure the new file is removed and `path` keeps its previous content byte
// for byte. The new file takes the mode of the regular file it replaces
// (never that of a link's target: a link is replaced, its target untouched),
// else 0600. True on success.
[[nodiscard]] bool replace_file(const std::filesystem::path& path, std::string_view content,
                                const FileOps& ops = FileOps::system());

}  // namespace velmoria::app
