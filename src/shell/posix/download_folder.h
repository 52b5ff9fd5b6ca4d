// The download folder on POSIX systems: DownloadFolder over a directory
// path, the saved file's path, and the mode a saved download keeps (never
// executable).
#pragma once

#include <string>
#include <string_view>

#include "shell/download_names.h"
#include "shell/result.h"

namespace velmoria::shell::posix {

class PosixDownloadFolder final : public DownloadFolder {
 public:
  explicit PosixDownloadFolder(std::string directory) : m_directory(std::move(directory)) {}
  [[nodiscard]] bool has_entry(const std::string& name) override;
  // The new file is readable and writable by its owner and readable by
  // others as the umask allows, never executable.
  [[nodiscard]] Result<bool> create_new_file(const std::string& name) override;
  [[nodiscard]] std::string path_of(std::string_view name) const;

 private:
  std::string m_directory;
};

// reserve_download_name in `directory`; gives the new file's path.
[[nodiscard]] Result<std::string> reserve_download_file(const std::string& directory, std::string_view name,
                                                        std::string_view companion_suffix = {});

// Takes every execute bit (and set-id and sticky bit) off the regular file
// at `path`; a link is not followed. A failure is reported, nothing else
// changes.
Status strip_execute_bits(const std::string& path);

}  // namespace velmoria::shell::posix
