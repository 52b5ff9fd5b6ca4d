/*
 * Hands a URL to the shell's default handler once a test on the text alone has ruled out what the
 * shell would start as a file. The test reads what stands before the first colon and answers true
 * in doubt, so a caller gets an error and the system is not called. Only text that passed is
 * widened and given to ShellExecuteW.
 */
#include "shell/win32/opener.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {
namespace {

// Written out because isalpha depends on the locale and is undefined for negative char values.
bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether `scheme` equals `name`, ASCII letters compared without case.
bool scheme_is(std::string_view scheme, std::string_view name) noexcept {
  if (scheme.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = scheme[i];
    // Only `scheme` is folded, so `name` has to be given in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

}  // namespace

bool is_read_as_path(std::string_view text) noexcept {
  if (text.empty() || text.front() == '/' || text.front() == '\\') return true;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view scheme = text.substr(0, colon);
  // A one-letter scheme is a drive letter to the system.
  if (scheme.size() < 2 || !is_ascii_alpha(scheme.front())) return true;
  // "my_app:x" counts as a path because of its underscore.
  for (const char c : scheme) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return true;
  }
  return scheme_is(scheme, "file");
}

Status open_with_default_handler(std::string_view url) {
  if (is_read_as_path(url)) return Error{"not opened: the system would take it for a path"};
  const std::wstring target = widen(url);
  // The returned HINSTANCE is really a number, hence the cast.
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values above 32 are success.
  if (result <= 32) return Error{"ShellExecuteW failed: " + std::to_string(result)};
  return {};
}

}  // namespace velmoria::shell::win32
