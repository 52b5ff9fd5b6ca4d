// The shell's own script dialogs (alert, confirm, prompt, the leave-page
// question). The engine's dialogs are off, so that every dialog a page asks
// for reaches the shell first (ScriptDialogOpening) and the window's dialog
// rule decides it; one that may show is shown here, modal to the window.
#pragma once

#include <string>

namespace velmoria::shell::win32 {

enum class ScriptDialogKind { Alert, Confirm, Prompt, LeavePage };

struct ScriptDialog {
  ScriptDialogKind kind = ScriptDialogKind::Alert;
  std::wstring caption;       // who asks ("velmoria.com")
  std::wstring message;
  std::wstring default_text;  // a prompt's
};

struct ScriptDialogAnswer {
  bool accepted = false;  // OK (leave, for the leave-page question)
  std::wstring text;      // a prompt's, when accepted
};

// Shows `dialog` over `owner` and waits for the person's answer (the
// window's messages keep running). Closing it is Cancel.
[[nodiscard]] ScriptDialogAnswer show_script_dialog(void* owner, const ScriptDialog& dialog);

// The window class of these dialogs (the system's dialog class), for tests
// that answer them.
inline constexpr wchar_t SCRIPT_DIALOG_CLASS[] = L"#32770";

}  // namespace velmoria::shell::win32
