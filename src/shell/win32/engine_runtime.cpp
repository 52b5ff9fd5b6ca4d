/*
 * Builds and shows the task dialog for a missing runtime. TaskDialogIndirect blocks in
 * show_missing_runtime_dialog while dialog_callback receives its notifications; the callback
 * installs cancel_as_ok on the dialog's window at creation and removes it at destruction.
 */
#include "shell/win32/engine_runtime.h"

#include <windows.h>
#include <commctrl.h>

#include "shell/win32/opener.h"
#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {
namespace {

// Esc and the close box end the dialog as OK does: their IDCANCEL becomes
// a click on OK (some task dialog implementations ignore IDCANCEL when the
// dialog has no Cancel button, whatever TDF_ALLOW_DIALOG_CANCELLATION says).
LRESULT CALLBACK cancel_as_ok(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  // The system uses the low four bits of a WM_SYSCOMMAND code itself, so they are masked off
  // before comparing: 0xF063 becomes 0xF060, SC_CLOSE.
  if ((message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) || message == WM_CLOSE ||
      (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE)) {
    // Posted, so the click is handled after this message has returned; the 0 below keeps the
    // original message from the dialog's own procedure.
    PostMessageW(window, TDM_CLICK_BUTTON, IDOK, 0);
    return 0;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

HRESULT CALLBACK dialog_callback(HWND window, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_CREATED) {
    SetWindowSubclass(window, &cancel_as_ok, 1, 0);
    return S_OK;
  }
  // Removal must name the same procedure and id, 1, as the installation did.
  if (notification == TDN_DESTROYED) {
    RemoveWindowSubclass(window, &cancel_as_ok, 1);
    return S_OK;
  }
  if (notification == TDN_HYPERLINK_CLICKED) {
    const auto* address = reinterpret_cast<const wchar_t*>(lparam);
    if (address != nullptr) [[maybe_unused]] const Status opened = open_with_default_handler(narrow(address));
    return S_FALSE;  // the dialog stays open
  }
  return S_OK;
}

}  // namespace

std::wstring missing_runtime_dialog_text() {
  const std::wstring url = widen(ENGINE_RUNTIME_DOWNLOAD_URL);
  // The address stands twice: the href is what the click notification delivers, the second is the
  // visible text.
  return L"Could not find the WebView2 Runtime.\n\n"
         L"Make sure it is installed, or download it from <a href=\"" + url + L"\">" + url + L"</a>\n\n"
         L"You may have it installed on another user account, but it is not available for this one.";
}

bool show_missing_runtime_dialog() {
  const std::wstring text = missing_runtime_dialog_text();
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  // The config holds only a pointer, so text must live until the dialog closes.
  config.pszContent = text.c_str();
  config.pfCallback = &dialog_callback;
  int button = 0;
  return SUCCEEDED(TaskDialogIndirect(&config, &button, nullptr, nullptr));
}

}  // namespace velmoria::shell::win32
