// The contract's codes beside <windows.h>: both headers in one file, the
// same values, and the system's own message texts.
#include <windows.h>

#include "engine/hresult.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoria::engine {
namespace {

static_assert(HR_S_OK == S_OK && HR_S_FALSE == S_FALSE);
static_assert(HR_E_NOTIMPL == E_NOTIMPL && HR_E_NOINTERFACE == E_NOINTERFACE);
static_assert(HR_E_POINTER == E_POINTER && HR_E_ABORT == E_ABORT && HR_E_FAIL == E_FAIL);
static_assert(HR_E_UNEXPECTED == E_UNEXPECTED && HR_E_ACCESSDENIED == E_ACCESSDENIED);
static_assert(HR_E_HANDLE == E_HANDLE && HR_E_OUTOFMEMORY == E_OUTOFMEMORY);
static_assert(HR_E_INVALIDARG == E_INVALIDARG);

std::string system_wording(DWORD code) {
  char buffer[1024];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
  return std::string(buffer, length);
}

TEST(HresultSystemMessage, Win32CodesMapAsTheSystemMapsThem) {
  for (const DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_NOT_FOUND}}) {
    EXPECT_EQ(hresult_from_win32(code), HRESULT_FROM_WIN32(code)) << code;
  }
}

TEST(HresultSystemMessage, IsTheSystemsTextWithoutItsLineEnd) {
  for (const HResult hr : {HR_E_ACCESSDENIED, HR_E_INVALIDARG, hresult_from_win32(ERROR_FILE_NOT_FOUND)}) {
    const std::string message = hresult_message(hr);
    ASSERT_FALSE(message.empty()) << hresult_hex(hr);
    EXPECT_NE(message.back(), '\n') << hresult_hex(hr);
    EXPECT_NE(message.back(), '\r') << hresult_hex(hr);
    EXPECT_NE(message, unknown_hresult_message(hr));
    // The system's words, whatever its language.
    const std::string system = system_wording(static_cast<DWORD>(hr));
    if (!system.empty()) {
      EXPECT_EQ(system.rfind(message, 0), 0u) << system;
    }
  }
}

}  // namespace
}  // namespace velmoria::engine
