// HRESULT values as the engine contract reports them, and their message text.
#pragma once

#include <cstdint>
#include <string>

namespace velmoria::engine {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

[[nodiscard]] constexpr bool SUCCEEDED(HRESULT hr) noexcept { return hr >= 0; }
[[nodiscard]] constexpr bool FAILED(HRESULT hr) noexcept { return hr < 0; }

// HRESULT_FROM_WIN32 for a Win32 error code.
[[nodiscard]] constexpr HRESULT hresult_from_win32(std::uint32_t code) noexcept {
  return code == 0 ? S_OK : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

// The system's message text for a code, as Windows words it (without a
// trailing line end). On platforms without a message table this is our own
// table of the usual codes; an unknown code gets a generic text naming it.
[[nodiscard]] std::string hresult_message(HRESULT hr);

// "0x" followed by eight upper-case hexadecimal digits.
[[nodiscard]] std::string hresult_hex(HRESULT hr);

}  // namespace velmoria::engine
