// Which dialogs a window's pages may open: script dialogs (alert, confirm,
// prompt, the leave-page question), the print dialog and the file chooser.
// A rule of the shell's own, the same on every engine:
// - a hidden window (a pop-up that page script opened) never shows one;
// - after one dialog, the next needs a new input of the person in the
//   window's pages (a click or a key press that is not an auto-repeat): a
//   page, or a foreign frame in it, that opens dialogs in a loop gets the
//   first and no more, so the window stays usable.
#pragma once

#include <cstdint>

namespace velmoria::shell {

class DialogGate {
 public:
  // True when a dialog asked for now may show; `input_serial` is the number
  // of the person's latest input (it grows with every new one).
  [[nodiscard]] bool allow(bool window_visible, std::uint64_t input_serial) noexcept {
    if (!window_visible) return false;
    if (m_shown && input_serial == m_serial) return false;
    m_shown = true;
    m_serial = input_serial;
    return true;
  }

 private:
  bool m_shown = false;
  std::uint64_t m_serial = 0;
};

}  // namespace velmoria::shell
