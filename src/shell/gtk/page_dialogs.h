// The dialogs of a window's pages (see shell/dialog_gate.h).
#pragma once

#include "shell/gtk/compat.h"

namespace velmoria::shell::gtk {

class ShellWindow;

// Decides the script dialogs, print requests and file choosers of `view`,
// a web view of `window` (the signals' user data: disconnected with the
// window's other handlers of the view).
void connect_page_dialogs(WebKitWebView* view, ShellWindow* window);

// Whether a script dialog is laid over the view now (it has the keyboard
// focus): input then goes to the dialog, not to the page.
[[nodiscard]] bool view_shows_dialog(WebKitWebView* view);

}  // namespace velmoria::shell::gtk
