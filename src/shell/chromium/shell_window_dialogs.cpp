// What the window's pages may show or do at a person's word: script
// dialogs, print(), file choosers, and the edit items of the shell's
// context menu.
#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"

namespace velmoria::shell::chromium {

using json = nlohmann::json;

// The browser keeps the file choosers of a session's frames to itself (the
// shell is told of each and answers none: no file is chosen), or lets them
// open.
void ShellWindow::keep_file_choosers(const std::string& session, bool keep) {
  auto found = m_choosers_kept.find(session);
  if (found != m_choosers_kept.end() && found->second == keep) return;
  if (m_choosers_kept.size() > 4096) m_choosers_kept.clear();
  m_choosers_kept[session] = keep;
  send_on(session, "Page.setInterceptFileChooserDialog", {{"enabled", keep}});
}

// A script dialog (alert, confirm, prompt, the leave-page question) that a
// page of this window asks for: the engine shows it unless the window's rule
// refuses it; a refused one answers as if the person had dismissed it (the
// leave-page question as if they had chosen to leave).
void ShellWindow::on_dialog_opening(const json& params, const std::string& session) {
  if (m_dialogs.allow(m_visible, m_app.gestures().latest())) return;
  const bool leave = params.value("type", "") == "beforeunload";
  send_on(session, "Page.handleJavaScriptDialog", {{"accept", leave}});
}

// A frame's print(), which its page script handed to the shell: the print
// dialog shows when the window's rule allows one now, whichever of its
// frames asks, and for that frame. The shell's own world prints, where
// print() is the engine's own.
void ShellWindow::print_frame(const std::string& session, int context_id) {
  if (!m_dialogs.allow(m_visible, m_app.gestures().latest())) return;
  send_on(session, "Runtime.evaluate", {{"expression", "print()"}, {"contextId", context_id}, {"silent", true}});
}

// An item of the shell's context menu, which a person chose just now: the
// engine carries it out as the key press it stands for (Ctrl with X, C, V
// or A), in the frame that has the focus, as if the person had pressed it;
// so a paste reads the clipboard only at a person's word.
void ShellWindow::edit_in_frame(const std::string& session, const std::string& op) {
  if (!recent_input()) return;
  struct Key {
    const char* op;
    const char* key;
    const char* code;
    int key_code;
  };
  static constexpr Key KEYS[] = {
      {"cut", "x", "KeyX", 88}, {"copy", "c", "KeyC", 67}, {"paste", "v", "KeyV", 86}, {"selectAll", "a", "KeyA", 65}};
  for (const Key& k : KEYS) {
    if (op != k.op) continue;
    constexpr int CTRL = 2;
    json press{{"type", "rawKeyDown"}, {"modifiers", CTRL}, {"key", k.key}, {"code", k.code},
               {"windowsVirtualKeyCode", k.key_code}, {"nativeVirtualKeyCode", k.key_code},
               {"commands", json::array({k.op})}};
    send_on(session, "Input.dispatchKeyEvent", press);
    press["type"] = "keyUp";
    press.erase("commands");
    send_on(session, "Input.dispatchKeyEvent", std::move(press));
  }
}

}  // namespace velmoria::shell::chromium
