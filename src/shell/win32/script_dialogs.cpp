/*
 * Shows a page's dialogs as modal Win32 windows and turns the button pressed into an answer.
 * Alert, confirm and the leave-page question are message boxes; a prompt needs a text field, so
 * its dialog template is put together in memory and run with a dialog procedure. The procedure and
 * show_prompt share one PromptState on the stack, which works because the modal call returns only
 * after the dialog has ended. Whatever does not end in OK, a failure to show included, gives an
 * answer that is not accepted.
 */
#include "shell/win32/script_dialogs.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace velmoria::shell::win32 {
namespace {

// These must differ from IDOK (1) and IDCANCEL (2), which share the dialog's id space.
constexpr int PROMPT_TEXT_ID = 100;
constexpr int PROMPT_MESSAGE_ID = 101;
// Numbers that a template may give in place of the names of the system's control classes.
constexpr WORD BUTTON_ATOM = 0x0080, EDIT_ATOM = 0x0081, STATIC_ATOM = 0x0082;

// A dialog template in memory: the header, then each control, each on a
// DWORD boundary (DLGTEMPLATE's layout).
class DialogTemplate {
 public:
  DialogTemplate(const std::wstring& caption, short width, short height) {
    align();
    const std::size_t at = reserve(sizeof(DLGTEMPLATE));
    DLGTEMPLATE header{};
    header.style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    header.cx = width;
    header.cy = height;
    write(at, header);
    // Kept as an offset, since the vector moves its storage as it grows.
    m_count_at = at + offsetof(DLGTEMPLATE, cdit);
    m_words.push_back(0);  // no menu
    m_words.push_back(0);  // the system's dialog class
    text(caption);
    // The size and face are read only because DS_SETFONT is set; the order of these entries is
    // fixed by the format.
    m_words.push_back(9);  // the font's point size
    text(L"Segoe UI");
  }

  // Positions and sizes are in dialog units, which scale with the font. Each call also raises the
  // header's control count, without which the system would not read the new item.
  void control(WORD atom, int id, DWORD style, short x, short y, short cx, short cy, const std::wstring& title) {
    align();
    const std::size_t at = reserve(sizeof(DLGITEMTEMPLATE));
    DLGITEMTEMPLATE item{};
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = static_cast<WORD>(id);
    write(at, item);
    // 0xFFFF says that a class number follows instead of a class name.
    m_words.push_back(0xFFFF);
    m_words.push_back(atom);
    text(title);
    m_words.push_back(0);  // no creation data
    WORD count = 0;
    std::memcpy(&count, bytes() + m_count_at, sizeof count);
    ++count;
    std::memcpy(bytes() + m_count_at, &count, sizeof count);
  }

  [[nodiscard]] const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

 private:
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(m_words.data()); }
  void align() {
    while ((m_words.size() * sizeof(WORD)) % sizeof(DWORD) != 0) m_words.push_back(0);
  }
  // Adds zeroed room, rounded up to whole words, and returns its byte offset: the 18 bytes of a
  // DLGTEMPLATE take 9 words.
  std::size_t reserve(std::size_t size) {
    const std::size_t at = m_words.size() * sizeof(WORD);
    m_words.resize(m_words.size() + (size + 1) / 2, 0);
    return at;
  }
  template <class T>
  void write(std::size_t at, const T& value) {
    std::memcpy(bytes() + at, &value, sizeof value);
  }
  void text(const std::wstring& value) {
    for (wchar_t c : value) m_words.push_back(static_cast<WORD>(c));
    m_words.push_back(0);
  }

  std::vector<WORD> m_words;
  std::size_t m_count_at = 0;
};

struct PromptState {
  const ScriptDialog* dialog;
  ScriptDialogAnswer answer;
};

INT_PTR CALLBACK prompt_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Stored for WM_COMMAND, which does not carry the pointer.
      SetWindowLongPtrW(window, DWLP_USER, lparam);
      const auto* state = reinterpret_cast<PromptState*>(lparam);
      SetDlgItemTextW(window, PROMPT_MESSAGE_ID, state->dialog->message.c_str());
      SetDlgItemTextW(window, PROMPT_TEXT_ID, state->dialog->default_text.c_str());
      // TRUE lets the system focus the first tab stop, here the edit field.
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      // The edit field's notifications come here too and are ignored. Escape and the close box
      // arrive as IDCANCEL.
      if (id != IDOK && id != IDCANCEL) return FALSE;
      auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(window, DWLP_USER));
      if (state != nullptr && id == IDOK) {
        const HWND edit = GetDlgItem(window, PROMPT_TEXT_ID);
        const int length = GetWindowTextLengthW(edit);
        // One more than the length for the terminator, then cut to what was copied: "abc" needs 4
        // and ends as 3.
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), length + 1)));
        state->answer = {true, std::move(text)};
      }
      EndDialog(window, id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

ScriptDialogAnswer show_prompt(HWND owner, const ScriptDialog& dialog) {
  DialogTemplate layout(dialog.caption, 240, 82);
  // SS_NOPREFIX shows an & in the message as it is. The margins are 7 units: 7 + 226 = 233 = 240 -
  // 7, and Cancel ends there too, at 183 + 50.
  layout.control(STATIC_ATOM, PROMPT_MESSAGE_ID, SS_LEFT | SS_NOPREFIX, 7, 7, 226, 26, L"");
  layout.control(EDIT_ATOM, PROMPT_TEXT_ID, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 38, 226, 14, L"");
  layout.control(BUTTON_ATOM, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 60, 50, 14, L"OK");
  layout.control(BUTTON_ATOM, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 183, 60, 50, 14, L"Cancel");
  PromptState state{&dialog, {}};
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), layout.get(), owner, prompt_proc,
                                                 reinterpret_cast<LPARAM>(&state));
  // A dialog that could not be made returns 0 or -1 and so counts as cancelled.
  if (result != IDOK) return {};
  return state.answer;
}

}  // namespace

ScriptDialogAnswer show_script_dialog(void* owner, const ScriptDialog& dialog) {
  // An owner that is no longer a window is replaced by none, so the dialog can still be shown.
  const HWND window = IsWindow(static_cast<HWND>(owner)) ? static_cast<HWND>(owner) : nullptr;
  switch (dialog.kind) {
    case ScriptDialogKind::Alert:
      MessageBoxW(window, dialog.message.c_str(), dialog.caption.c_str(), MB_OK);
      return {};
    case ScriptDialogKind::Confirm:
      return {MessageBoxW(window, dialog.message.c_str(), dialog.caption.c_str(), MB_OKCANCEL) == IDOK, {}};
    case ScriptDialogKind::LeavePage: {
      // The text is fixed; dialog.message is not used for this kind.
      const wchar_t* text = L"Leave this page? Changes you made may not be saved.";
      return {MessageBoxW(window, text, dialog.caption.c_str(), MB_OKCANCEL | MB_ICONWARNING) == IDOK, {}};
    }
    case ScriptDialogKind::Prompt:
      return show_prompt(window, dialog);
  }
  return {};
}

}  // namespace velmoria::shell::win32
