// The dialogs that pages of a window ask the engine for, decided by the
// shell's DialogGate. A refused dialog answers as if the person had
// dismissed it: confirm() false, prompt() null, the leave-page question
// "leave" (nothing keeps a person on a page), no print, no file chosen.
#include "shell/gtk/page_dialogs.h"

#include "shell/auth_decision.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/shell_window.h"

namespace velmoria::shell::gtk {

namespace {

ShellWindow* window_of(gpointer data) { return static_cast<ShellWindow*>(data); }

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  if (window_of(data)->may_show_dialog()) return FALSE;  // the engine shows it
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;
  }
  (void)view;
  return TRUE;
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
  return window_of(data)->may_show_dialog() ? FALSE : TRUE;
}

// A file chooser opens for the program's own frame that asked (its file
// input's click vouched for it: the engine does not say which frame asks),
// by the window's dialog rule. A frame nobody vouches for (a foreign one, or
// one whose scripts are off) gets none.
gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  if (window_of(data)->claim_voucher(RequestKind::FileChooser) && window_of(data)->may_show_dialog()) return FALSE;
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

// A colour input's chooser (the toolkit's colour dialog): the same rule.
gboolean on_run_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer data) {
  if (window_of(data)->claim_voucher(RequestKind::ColorChooser) && window_of(data)->may_show_dialog()) return FALSE;
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}

// An HTTP authentication challenge: the engine's credentials dialog, or the
// request refused at once. The engine names the challenging origin but not
// the frame; the origin and the window's page decide (auth_decision.h).
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  AuthChallenge challenge;
  challenge.for_proxy = webkit_authentication_request_is_for_proxy(request) != FALSE;
  if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
    GCharPtr text{webkit_security_origin_to_string(origin)};
    if (text) challenge.challenger = url::Url::parse(text.get());
    webkit_security_origin_unref(origin);
  }
  if (window_of(data)->may_show_auth_dialog(challenge)) return FALSE;  // the engine's dialog
  // Without credentials: the engine takes the server's unauthorised answer
  // as it came (its body shown where it loads) and asks nothing more.
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

}  // namespace

void connect_page_dialogs(WebKitWebView* view, ShellWindow* window) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), window);
  g_signal_connect(view, "print", G_CALLBACK(on_print), window);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), window);
  g_signal_connect(view, "run-color-chooser", G_CALLBACK(on_run_color_chooser), window);
  g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), window);
}

bool view_shows_dialog(WebKitWebView* view) {
  // The engine lays a script dialog into the web view as a child widget
  // that takes the keyboard focus; the page itself has it on the web view.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(toplevel)) return false;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  return focus && focus != GTK_WIDGET(view) && gtk_widget_is_ancestor(focus, GTK_WIDGET(view));
}

bool ShellWindow::may_show_dialog() {
  const bool visible = m_window && gtk_widget_get_visible(GTK_WIDGET(m_window.get()));
  return m_dialogs.allow(visible, m_app.gestures().latest());
}

bool ShellWindow::may_show_auth_dialog(const AuthChallenge& challenge) {
  AuthWindow window;
  window.visible = m_window && gtk_widget_get_visible(GTK_WIDGET(m_window.get()));
  window.popup = m_related;
  window.committed_page = m_committed_page;
  return decide_authentication(challenge, window, m_app.context().is_own_page, m_dialogs,
                               m_app.gestures().latest()) == AuthDecision::ShowDialog;
}

}  // namespace velmoria::shell::gtk
