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

// The whole content of a regular file, or std::nullopt when it cannot be
// opened or read.
[[nodiscard]] std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Creates `folder` with any missing parent. True when it exists afterwards.
[[nodiscard]] bool ensure_folder(const std::filesystem::path& folder);

// Makes `content` the whole content of `path`: written to a new file in the
// same folder, synced, renamed over `path`, then the folder synced. On any
// failure the new file is removed and `path` keeps its previous content byte
// for byte. True on success.
[[nodiscard]] bool replace_file(const std::filesystem::path& path, std::string_view content,
                                const FileOps& ops = FileOps::system());

}  // namespace velmoria::app
