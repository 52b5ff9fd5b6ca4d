// Our environment options object: what the engine reads from it, as copies
// it frees itself, and its reference counting.
#include "shell/win32/environment_options.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoria::shell::win32 {
namespace {

// Exercises the options object through its COM interface: strings and flags are put and read back,
// bad out parameters are refused, and references are counted. Each string getter hands out memory
// that the caller must free, so the tests pass the results through take, which copies the text and
// releases the original with CoTaskMemFree. A null string becomes "(null)" there, which keeps it
// apart from an empty one.
std::wstring take(LPWSTR text) {
  std::wstring copy = text != nullptr ? text : L"(null)";
  CoTaskMemFree(text);
  return copy;
}

TEST(EnvironmentOptions, GivesTheBrowserArgumentsAndTargetVersionAsCopies) {
  auto options = EnvironmentOptions::make(DEFAULT_BROWSER_ARGUMENTS, L"131.0.2903.40");
  LPWSTR first = nullptr;
  LPWSTR second = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&first), S_OK);
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&second), S_OK);
  // The pointers have to be compared before take frees them.
  EXPECT_NE(first, second);  // each caller frees its own copy
  EXPECT_EQ(take(first), L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  EXPECT_EQ(take(second), L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");

  LPWSTR text = nullptr;
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&text), S_OK);
  EXPECT_EQ(take(text), L"131.0.2903.40");
  // A language that was never set reads as an empty string, not as null.
  ASSERT_EQ(options->get_Language(&text), S_OK);
  EXPECT_EQ(take(text), L"");
  // Starting from TRUE shows that the getter really writes FALSE.
  BOOL sso = TRUE;
  ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
  EXPECT_EQ(sso, FALSE);
}

TEST(EnvironmentOptions, KeepsWhatIsPutAndRefusesNullOutParameters) {
  auto options = EnvironmentOptions::make(L"", L"");
  ASSERT_EQ(options->put_AdditionalBrowserArguments(L"--a --b"), S_OK);
  ASSERT_EQ(options->put_Language(L"ru"), S_OK);
  ASSERT_EQ(options->put_AllowSingleSignOnUsingOSPrimaryAccount(TRUE), S_OK);
  LPWSTR text = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
  EXPECT_EQ(take(text), L"--a --b");
  ASSERT_EQ(options->get_Language(&text), S_OK);
  EXPECT_EQ(take(text), L"ru");
  BOOL sso = FALSE;
  ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
  EXPECT_EQ(sso, TRUE);
  // Putting null succeeds and clears the earlier "ru" to an empty string.
  ASSERT_EQ(options->put_Language(nullptr), S_OK);
  ASSERT_EQ(options->get_Language(&text), S_OK);
  EXPECT_EQ(take(text), L"");

  EXPECT_EQ(options->get_AdditionalBrowserArguments(nullptr), E_POINTER);
  EXPECT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(nullptr), E_POINTER);
}

TEST(EnvironmentOptions, IsACountedComObjectOfItsInterface) {
  auto options = EnvironmentOptions::make(L"", L"");
  void* out = nullptr;
  ASSERT_EQ(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(options.get()));
  // QueryInterface took the count from 1 to 2, so this Release must report 1. The options pointer
  // still holds that last reference.
  EXPECT_EQ(options->Release(), 1u);
  ASSERT_EQ(options->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(options->Release(), 1u);
  // A non-null starting value shows that a refused query resets the out pointer to null. No
  // reference is taken, so the AddRef below reports 2.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(options->QueryInterface(IID_ICoreWebView2, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(options->AddRef(), 2u);
  EXPECT_EQ(options->Release(), 1u);
}

}  // namespace
}  // namespace velmoria::shell::win32
