// The loader's two entry points, as the SDK declares them, answered by the
// stand-in engine. In a whole-program test the engine reads two variables
// of the test's environment once: VELMORIA_STANDIN_LOG (a file that gets
// every record line) and VELMORIA_STANDIN_OFFLINE=1 (https loads fail).
#include <string>

#include "standin.h"

using velmoria::test::standin::engine;
using velmoria::test::standin::Engine;

namespace {

// An empty result covers three cases: unset, empty and too long. On success
// GetEnvironmentVariableW returns the length without the terminator; when the value does not fit
// it returns the size it needs, so a result of 32768 or more means the buffer was not filled.
std::wstring variable(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD length = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  if (length == 0 || length >= std::size(buffer)) return {};
  return std::wstring(buffer, length);
}

// Both entry points call this first, so the log and the online switch are in place before their
// own records are made. The static's initializer runs on the first call, and a change to the
// variables after that has no effect.
Engine& configured_engine() {
  Engine& the_engine = engine();
  static const bool configured = [&] {
    if (const std::wstring log = variable(L"VELMORIA_STANDIN_LOG"); !log.empty()) the_engine.log_to(log);
    if (variable(L"VELMORIA_STANDIN_OFFLINE") == L"1") the_engine.set_online(false);
    return true;
  }();
  (void)configured;
  return the_engine;
}

// A std::wstring must not be built from a null pointer, and both entry points may be given a null
// folder.
std::wstring text(PCWSTR value) { return value != nullptr ? value : L""; }

// One string option, read as the engine reads it and freed as the SDK says.
std::wstring read_option(ICoreWebView2EnvironmentOptions* options,
                         HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
  // Starting from null lets a getter that succeeds without giving a string be told apart from one
  // that allocated.
  LPWSTR value = nullptr;
  if (FAILED((options->*getter)(&value)) || value == nullptr) return {};
  std::wstring copy = value;
  CoTaskMemFree(value);
  return copy;
}

}  // namespace

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* environmentOptions,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace velmoria::test::standin;
  Engine& engine = configured_engine();
  // The arguments are copied here because the posted task runs after this function may have
  // returned, when the caller's strings can be gone.
  EnvironmentCreation creation;
  creation.browser_folder = text(browserExecutableFolder);
  creation.user_data_folder = text(userDataFolder);
  if (environmentOptions != nullptr) {
    creation.had_options = true;
    creation.additional_browser_arguments =
        read_option(environmentOptions, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
    creation.language = read_option(environmentOptions, &ICoreWebView2EnvironmentOptions::get_Language);
    creation.target_compatible_browser_version =
        read_option(environmentOptions, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
    environmentOptions->get_AllowSingleSignOnUsingOSPrimaryAccount(&creation.allow_single_sign_on);
  }
  // The options are read before this call so that the record can show the browser arguments. A
  // failure here is the return value, and the handler is not invoked.
  const HRESULT entered = engine.enter(
      "CreateCoreWebView2EnvironmentWithOptions",
      "browser folder '" + utf8(creation.browser_folder) + "', user data '" + utf8(creation.user_data_folder) +
          "', arguments '" + utf8(creation.additional_browser_arguments) + "'");
  if (FAILED(entered)) return entered;
  if (handler == nullptr) return E_POINTER;
  if (!engine.runtime_installed()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(handler);
  engine.post([&engine, done, creation] {
    // This second, separately named entry lets the asynchronous step fail although the call itself
    // returned S_OK.
    if (const HRESULT failure = engine.enter("environment creation", ""); FAILED(failure)) {
      done->Invoke(failure, nullptr);
      return;
    }
    auto environment = make<Environment>(engine, "Environment", creation);
    done->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
  using namespace velmoria::test::standin;
  Engine& engine = configured_engine();
  const HRESULT entered =
      engine.enter("GetAvailableCoreWebView2BrowserVersionString", "browser folder '" + utf8(text(browserExecutableFolder)) + "'");
  if (FAILED(entered)) return entered;
  if (versionInfo == nullptr) return E_POINTER;
  *versionInfo = nullptr;
  // The out pointer is already null here, so a caller that frees it after a failure does no harm.
  if (!engine.runtime_installed()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *versionInfo = task_string(engine.browser_version());
  return S_OK;
}
