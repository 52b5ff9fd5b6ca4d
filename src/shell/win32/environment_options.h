// Our own ICoreWebView2EnvironmentOptions object (the SDK's helper for it
// needs WRL, which mingw-w64 lacks): the browser arguments, language,
// target runtime version and single sign-on flag the engine reads when the
// environment is created. Getters hand out copies the caller frees with
// CoTaskMemFree, as the interface documents.
#pragma once

#include <atomic>
#include <string>

#include "shell/win32/com_ptr.h"

namespace velmoria::shell::win32 {

// The shell's default browser arguments for every environment.
inline constexpr wchar_t DEFAULT_BROWSER_ARGUMENTS[] =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  // A new object with one reference, the caller's. `target_version` is the
  // runtime version the SDK was made for (its minimum).
  [[nodiscard]] static ComPtr<ICoreWebView2EnvironmentOptions> make(std::wstring additional_arguments,
                                                                    std::wstring target_version);
  EnvironmentOptions(const EnvironmentOptions&) = delete;
  EnvironmentOptions& operator=(const EnvironmentOptions&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // ICoreWebView2EnvironmentOptions
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

 private:
  EnvironmentOptions(std::wstring arguments, std::wstring target_version)
      : m_arguments(std::move(arguments)), m_target_version(std::move(target_version)) {}
  ~EnvironmentOptions() = default;

  std::atomic<ULONG> m_references{1};
  std::wstring m_arguments;
  std::wstring m_language;
  std::wstring m_target_version;
  BOOL m_single_sign_on = FALSE;
};

// A CoTaskMemAlloc copy of `text` in *out (E_POINTER for a null out,
// E_OUTOFMEMORY when no memory is left).
[[nodiscard]] HRESULT co_task_copy(const std::wstring& text, LPWSTR* out) noexcept;

}  // namespace velmoria::shell::win32
