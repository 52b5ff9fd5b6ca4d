/*
 * Gives the naming rule its view of the download folder, decides which page counts as a download's
 * requester, and cuts a proposed path to its file name.
 */
#include "shell/win32/download_files.h"

#include <windows.h>

#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {

std::filesystem::path Win32DownloadFolder::path_of(std::string_view name) const {
  return m_directory / std::filesystem::path(widen(name));
}

bool Win32DownloadFolder::has_entry(const std::string& name) {
  // This only looks; create_new_file settles whether a name is free, because CREATE_NEW checks and
  // creates in one step.
  return GetFileAttributesW(path_of(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<bool> Win32DownloadFolder::create_new_file(const std::string& name) {
  HANDLE file = CreateFileW(path_of(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A taken name is an ordinary answer, false; other codes become an Error.
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return false;
    return Error{"the download file could not be made: " + std::to_string(code)};
  }
  CloseHandle(file);
  return true;
}

std::optional<url::Url> download_requester(const std::optional<url::Url>& committed_page,
                                           bool foreign_frame_shown) {
  if (foreign_frame_shown) return std::nullopt;
  return committed_page;
}

std::string file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  // "a\b/c.txt" gives "c.txt", and a path ending in a separator gives an empty name.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace velmoria::shell::win32
