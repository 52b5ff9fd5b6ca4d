// The UI thread's message pump for programs without the full event loop
// (the single-instance probe): dispatches the thread's window messages.
#pragma once

#include <chrono>

namespace velmoria::shell::win32 {

// Waits up to `max_wait` for a message to the calling thread, then
// dispatches all that are queued. Returns how many were dispatched.
int pump_messages(std::chrono::milliseconds max_wait);

}  // namespace velmoria::shell::win32
