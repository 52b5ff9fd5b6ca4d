// HRESULT values as the engine contract reports them, and their message text.
//
// The names are our own (HResult, HR_S_OK, HR_E_POINTER, succeeded, failed)
// so that this header and <windows.h>, whose S_OK, E_* and FAILED are
// macros, can be included together. The values are the system's: a code the
// engine returns passes through unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace velmoria::engine {

// The 32-bit code itself; negative is a failure.
using HResult = std::int32_t;

inline constexpr HResult HR_S_OK = 0;
inline constexpr HResult HR_S_FALSE = 1;
inline constexpr HResult HR_E_NOTIMPL = static_cast<HResult>(0x80004001u);
inline constexpr HResult HR_E_NOINTERFACE = static_cast<HResult>(0x80004002u);
inline constexpr HResult HR_E_POINTER = static_cast<HResult>(0x80004003u);
inline constexpr HResult HR_E_ABORT = static_cast<HResult>(0x80004004u);
inline constexpr HResult HR_E_FAIL = static_cast<HResult>(0x80004005u);
inline constexpr HResult HR_E_UNEXPECTED = static_cast<HResult>(0x8000FFFFu);
inline constexpr HResult HR_E_ACCESSDENIED = static_cast<HResult>(0x80070005u);
inline constexpr HResult HR_E_HANDLE = static_cast<HResult>(0x80070006u);
inline constexpr HResult HR_E_OUTOFMEMORY = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult HR_E_INVALIDARG = static_cast<HResult>(0x80070057u);

[[nodiscard]] constexpr bool succeeded(HResult hr) noexcept { return hr >= 0; }
[[nodiscard]] constexpr bool failed(HResult hr) noexcept { return hr < 0; }

// HRESULT_FROM_WIN32 for a Win32 error code.
[[nodiscard]] constexpr HResult hresult_from_win32(std::uint32_t code) noexcept {
  return code == 0 ? HR_S_OK : static_cast<HResult>((code & 0xFFFFu) | 0x80070000u);
}

// The system's message text for a code, without a trailing line end. On
// Windows it comes from the system's message table (FormatMessageW); on other
// platforms from our own table of the usual codes, worded as Windows words
// them. A code without a text gets a generic one naming it.
[[nodiscard]] std::string hresult_message(HResult hr);

// "0x" followed by eight upper-case hexadecimal digits.
[[nodiscard]] std::string hresult_hex(HResult hr);

// The text for a code that has none: "Unknown error 0x........".
[[nodiscard]] std::string unknown_hresult_message(HResult hr);

}  // namespace velmoria::engine
