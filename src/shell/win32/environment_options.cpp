/*
 * Implements the WebView2 environment options as a reference-counted COM object. The count starts
 * at one and `Release` deletes the object when it reaches zero, so callers hold it through the
 * ComPtr that `make` returns. The put methods replace the stored values, and the string getters
 * all go through `co_task_copy`, so a caller gets memory of its own and not the object's buffers.
 */
#include "shell/win32/environment_options.h"

#include <cstring>

namespace velmoria::shell::win32 {

HRESULT co_task_copy(const std::wstring& text, LPWSTR* out) noexcept {
  if (out == nullptr) return E_POINTER;
  // One character more for the terminating zero: with a two-byte wchar_t, L"en" takes (2 + 1) * 2
  // = 6 bytes.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  std::memcpy(copy, text.c_str(), bytes);
  *out = copy;
  return S_OK;
}

ComPtr<ICoreWebView2EnvironmentOptions> EnvironmentOptions::make(std::wstring additional_arguments,
                                                                 std::wstring target_version) {
  // The new object already counts one reference; adopting it adds none, or the count would never
  // come back to zero.
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(std::move(additional_arguments), std::move(target_version)));
}

HRESULT EnvironmentOptions::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
    *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG EnvironmentOptions::AddRef() { return m_references.fetch_add(1) + 1; }

ULONG EnvironmentOptions::Release() {
  // Kept in a local because no member may be read once `delete this` has run.
  const ULONG left = m_references.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) { return co_task_copy(m_arguments, value); }

HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  // Null clears the string; a std::wstring must not be assigned from a null pointer.
  m_arguments = value != nullptr ? value : L"";
  return S_OK;
}

HRESULT EnvironmentOptions::get_Language(LPWSTR* value) { return co_task_copy(m_language, value); }

HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
  m_language = value != nullptr ? value : L"";
  return S_OK;
}

HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return co_task_copy(m_target_version, value);
}

HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  m_target_version = value != nullptr ? value : L"";
  return S_OK;
}

HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  if (allow == nullptr) return E_POINTER;
  *allow = m_single_sign_on;
  return S_OK;
}

HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  m_single_sign_on = allow;
  return S_OK;
}

}  // namespace velmoria::shell::win32
