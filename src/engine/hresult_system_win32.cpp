// Message texts on Windows: the system's own message table, so the setup
// failure line reads as every other program's on that system and in its
// language. The one function is declared here rather than through
// <windows.h>, which only the window shell includes.
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "engine/hresult.h"

extern "C" __declspec(dllimport) unsigned long __stdcall FormatMessageW(
    unsigned long flags, const void* source, unsigned long message_id, unsigned long language_id,
    wchar_t* buffer, unsigned long size, void* arguments);

namespace velmoria::engine {

namespace {

constexpr unsigned long FROM_SYSTEM = 0x00001000;    // FORMAT_MESSAGE_FROM_SYSTEM
constexpr unsigned long IGNORE_INSERTS = 0x00000200;  // FORMAT_MESSAGE_IGNORE_INSERTS
constexpr std::uint32_t FACILITY_WIN32_MASK = 0xFFFF0000u;
constexpr std::uint32_t FACILITY_WIN32_CODES = 0x80070000u;

std::u16string system_text(std::uint32_t code) {
  wchar_t buffer[2048];
  const unsigned long length =
      FormatMessageW(FROM_SYSTEM | IGNORE_INSERTS, nullptr, code, 0, buffer, 2048, nullptr);
  std::u16string text(reinterpret_cast<const char16_t*>(buffer), length);
  // The table's texts end in a line end (and at times a space before it).
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string hresult_message(HResult hr) {
  const auto code = static_cast<std::uint32_t>(hr);
  std::u16string text = system_text(code);
  // A Win32 error carried in an HRESULT: the system words it under its
  // Win32 number where the HRESULT itself has no entry.
  if (text.empty() && (code & FACILITY_WIN32_MASK) == FACILITY_WIN32_CODES) {
    text = system_text(code & 0xFFFFu);
  }
  if (text.empty()) return unknown_hresult_message(hr);
  return to_utf8(text);
}

}  // namespace velmoria::engine
