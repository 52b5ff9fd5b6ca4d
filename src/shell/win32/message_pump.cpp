/*
 * Waits once for messages, then empties the calling thread's queue.
 */
#include "shell/win32/message_pump.h"

#include <windows.h>

namespace velmoria::shell::win32 {

int pump_messages(std::chrono::milliseconds max_wait) {
  // MWMO_INPUTAVAILABLE also ends the wait for messages an earlier peek has seen but left queued.
  MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(max_wait.count()), QS_ALLINPUT,
                              MWMO_INPUTAVAILABLE);
  int dispatched = 0;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    ++dispatched;
  }
  return dispatched;
}

}  // namespace velmoria::shell::win32
