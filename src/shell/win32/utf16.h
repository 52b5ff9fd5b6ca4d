// UTF-8 <-> UTF-16 at the Win32 boundary. Nothing is refused: invalid input
// becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::shell::win32 {

[[nodiscard]] std::wstring widen(std::string_view utf8);
[[nodiscard]] std::string narrow(std::wstring_view utf16);

}  // namespace velmoria::shell::win32
