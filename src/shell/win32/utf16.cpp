/*
 * Converts through the engine's UTF-16 functions, copying unit by unit between char16_t and
 * wchar_t, both 16 bits on Windows.
 */
#include "shell/win32/utf16.h"

#include "engine/engine.h"

namespace velmoria::shell::win32 {

std::wstring widen(std::string_view utf8) {
  const std::u16string wide = engine::to_utf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string narrow(std::wstring_view utf16) {
  return engine::to_utf8(std::u16string(utf16.begin(), utf16.end()));
}

}  // namespace velmoria::shell::win32
