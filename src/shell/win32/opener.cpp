#include "shell/win32/opener.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {

Status open_with_default_handler(std::string_view url) {
  const std::wstring target = widen(url);
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values above 32 are success.
  if (result <= 32) return Error{"ShellExecuteW failed: " + std::to_string(result)};
  return {};
}

}  // namespace velmoria::shell::win32
