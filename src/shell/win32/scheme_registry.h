// The deep-link component's registration of its URL scheme with Windows:
// per-user keys under HKEY_CURRENT_USER, all REG_SZ.
//
//   Software\Classes\<scheme>                      (default) "URL:<identifier> protocol"
//                                                  "URL Protocol" ""
//   Software\Classes\<scheme>\DefaultIcon          (default) <program>,0
//   Software\Classes\<scheme>\shell\open\command   (default) "<program>" "%1"
#pragma once

#include <string>
#include <string_view>

#include "shell/result.h"

namespace velmoria::shell::win32 {

// The path of the running executable as the system reports it, in its plain
// form (plain_program_path).
[[nodiscard]] std::wstring current_program_path();

// `path` without an extended-length prefix (\\?\) in front of a drive path,
// whenever the path is also valid without it (it fits MAX_PATH); any other
// path as it is.
[[nodiscard]] std::wstring plain_program_path(std::wstring_view path);

// The key of `scheme` under HKEY_CURRENT_USER, and the values written.
[[nodiscard]] std::wstring scheme_key(std::string_view scheme);
[[nodiscard]] std::wstring scheme_description(std::string_view identifier);
[[nodiscard]] std::wstring scheme_icon(std::wstring_view program);
[[nodiscard]] std::wstring scheme_command(std::wstring_view program);

// Writes the layout for `program` (current_program_path() by default).
[[nodiscard]] Status register_scheme(std::string_view scheme, std::string_view identifier);
[[nodiscard]] Status register_scheme(std::string_view scheme, std::string_view identifier,
                                     std::wstring_view program);
// Removes the scheme's key with everything under it; no key is no error.
[[nodiscard]] Status unregister_scheme(std::string_view scheme);
// Whether the scheme's open command is the one this program would write.
[[nodiscard]] Result<bool> is_scheme_registered(std::string_view scheme);
[[nodiscard]] Result<bool> is_scheme_registered(std::string_view scheme, std::wstring_view program);

}  // namespace velmoria::shell::win32
