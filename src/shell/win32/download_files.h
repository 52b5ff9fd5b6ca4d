// Downloads on Windows: the download folder as the portable naming rule
// sees it (shell/download_names.h), and the frame that started a download.
// WebView2 reports neither a Referer nor the frame with a download's start,
// so the requester the program's rule reads is decided from what the engine
// does report: the web view's committed page, unless a frame that is not
// one of the program's own has started to load in that page (any of its
// frames could have started it, so it has no proven requester and is taken
// as a foreign frame's).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/download_names.h"
#include "url/url.h"

namespace velmoria::shell::win32 {

class Win32DownloadFolder final : public DownloadFolder {
 public:
  explicit Win32DownloadFolder(std::filesystem::path directory) : m_directory(std::move(directory)) {}
  [[nodiscard]] bool has_entry(const std::string& name) override;
  // CREATE_NEW: never opens, follows or replaces what is there.
  [[nodiscard]] Result<bool> create_new_file(const std::string& name) override;
  [[nodiscard]] std::filesystem::path path_of(std::string_view name) const;

 private:
  std::filesystem::path m_directory;
};

// The requester the download rule is given (absent: no proof).
[[nodiscard]] std::optional<url::Url> download_requester(const std::optional<url::Url>& committed_page,
                                                         bool foreign_frame_shown);

// The engine's partial file beside a download's destination.
inline constexpr std::string_view ENGINE_PARTIAL_SUFFIX = ".crdownload";

// The last component of a path the engine proposed ('/' and '\\' both
// separate).
[[nodiscard]] std::string file_name_of(std::string_view path);

}  // namespace velmoria::shell::win32
