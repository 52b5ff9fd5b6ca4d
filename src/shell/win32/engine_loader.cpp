/*
 * Finds the folder of the running executable, loads the engine's loader DLL from there and
 * forwards two calls to it. An EngineLoader leaves load_from only with its module and both entry
 * points set, so the forwarding methods call them without a check.
 */
#include "shell/win32/engine_loader.h"

#include "engine/hresult.h"
#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {
namespace {

Error load_error(const std::wstring& path, const char* what, DWORD code) {
  return Error{narrow(path) + " " + what + ": " +
               engine::hresult_message(static_cast<engine::HResult>(HRESULT_FROM_WIN32(code)))};
}

}  // namespace

std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated path returns the full buffer size, so only a smaller length means the whole path
    // fitted. Otherwise the buffer doubles, from 260 to 520 and so on, and the query runs again.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  // The separator is kept because load() appends the file name directly.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

Result<std::unique_ptr<EngineLoader>> EngineLoader::load() {
  const std::wstring folder = executable_folder();
  if (folder.empty()) return Error{"the program's own folder is unknown, so WebView2Loader.dll cannot be found"};
  return load_from(folder + ENGINE_LOADER_FILE_NAME);
}

Result<std::unique_ptr<EngineLoader>> EngineLoader::load_from(const std::wstring& path) {
  std::unique_ptr<EngineLoader> loader{new EngineLoader()};
  // The full path, and the DLL's own folder first for what it imports:
  // nothing is taken from the search path or the working directory.
  loader->m_module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loader->m_module == nullptr) {
    // Read at once, since the work of building the message could change the thread's last error.
    const DWORD code = GetLastError();
    return load_error(path, "could not be loaded", code);
  }
  loader->m_create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader->m_module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader->m_version = reinterpret_cast<AvailableVersion>(
      reinterpret_cast<void*>(GetProcAddress(loader->m_module, "GetAvailableCoreWebView2BrowserVersionString")));
  // Returning here destroys the loader, whose destructor frees the module that did load.
  if (loader->m_create == nullptr || loader->m_version == nullptr) {
    return load_error(path, "lacks the engine's entry points", ERROR_PROC_NOT_FOUND);
  }
  return loader;
}

EngineLoader::~EngineLoader() {
  // Both entry points lie in this module, so nothing may call through them afterwards.
  if (m_module != nullptr) FreeLibrary(m_module);
}

HRESULT EngineLoader::available_version(std::wstring* version) const {
  if (version == nullptr) return E_POINTER;
  CoTaskString text;
  const HRESULT hr = m_version(nullptr, text.put());
  // A success without text leaves an empty version, and a failure leaves the caller's string
  // untouched.
  if (SUCCEEDED(hr)) version->assign(text.get() != nullptr ? text.get() : L"");
  return hr;
}

HRESULT EngineLoader::create_environment(const std::wstring& user_data_folder,
                                         ICoreWebView2EnvironmentOptions* options,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  // An empty folder name is passed as null, which leaves the choice of folder to the engine.
  return m_create(nullptr, user_data_folder.empty() ? nullptr : user_data_folder.c_str(), options, handler);
}

bool means_no_runtime(HRESULT hr, bool has_version) noexcept {
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return true;
  return SUCCEEDED(hr) && !has_version;
}

}  // namespace velmoria::shell::win32
