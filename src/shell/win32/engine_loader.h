// The engine's loader, WebView2Loader.dll, loaded at run time from the
// program's own folder (never from the search path): the two entry points
// the backend uses, and what its answers mean.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/result.h"
#include "shell/win32/com_ptr.h"

namespace velmoria::shell::win32 {

inline constexpr wchar_t ENGINE_LOADER_FILE_NAME[] = L"WebView2Loader.dll";

class EngineLoader {
 public:
  // Loads the loader beside the running executable. The error names the
  // file and the system's reason (not found, not a valid image, an entry
  // point missing).
  [[nodiscard]] static Result<std::unique_ptr<EngineLoader>> load();
  // Loads it from `path` (tests).
  [[nodiscard]] static Result<std::unique_ptr<EngineLoader>> load_from(const std::wstring& path);
  ~EngineLoader();
  EngineLoader(const EngineLoader&) = delete;
  EngineLoader& operator=(const EngineLoader&) = delete;

  // GetAvailableCoreWebView2BrowserVersionString for the installed runtime.
  HRESULT available_version(std::wstring* version) const;
  // CreateCoreWebView2EnvironmentWithOptions with the installed runtime.
  HRESULT create_environment(const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  EngineLoader() = default;

  HMODULE m_module = nullptr;
  CreateEnvironment m_create = nullptr;
  AvailableVersion m_version = nullptr;
};

// Whether a loader's answer (of the version query or of environment
// creation) says that no runtime is installed: the "file not found" code,
// or a version query that succeeds without a version.
[[nodiscard]] bool means_no_runtime(HRESULT hr, bool has_version = true) noexcept;

// The folder of the running executable, with a trailing backslash.
[[nodiscard]] std::wstring executable_folder();

}  // namespace velmoria::shell::win32
