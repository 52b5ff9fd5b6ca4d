/*
 * Lets a running copy of the program be found by later ones. `acquire` tells by the named mutex
 * which copy is first; `open_endpoint` gives that copy a window whose procedure passes WM_COPYDATA
 * payloads to the receiver, and `try_hand_over` finds this window from another copy and sends to
 * it. The window's user data points to a HandoverTarget that the transport owns, so `release` has
 * to take things down in order: window, target, class, mutex.
 */
#include "shell/win32/instance_transport.h"

#include <windows.h>

#include <cstring>
#include <utility>

#include "shell/handover_payload.h"
#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {

// What the hand-over window keeps in its user data from WM_CREATE to
// WM_DESTROY: the receiver, which carries the application and the callback.
// The transport owns it; WM_DESTROY lets go of the receiver.
struct HandoverTarget {
  HandoverReceiver receiver;
};

namespace {

LRESULT CALLBACK handover_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      // The pointer is the last argument of CreateWindowExW in `open_endpoint`. Until it is stored
      // here the user data is null, and the other cases check for that.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 0;
    }
    case WM_DESTROY: {
      auto* target = reinterpret_cast<HandoverTarget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (target != nullptr) target->receiver = nullptr;
      return 0;
    }
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      auto* target = reinterpret_cast<HandoverTarget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (data == nullptr || target == nullptr || !target->receiver) return 1;
      const std::uint64_t tag = data->dwData;
      if (tag != SECOND_INSTANCE_DATA_TAG && tag != LEGACY_SECOND_INSTANCE_DATA_TAG) return 1;
      try {
        // The bytes are a view into the message's data, which is valid only until this procedure
        // returns, so whatever is needed later must be copied before then. The catch is there
        // because an exception must not leave a window procedure.
        target->receiver(tag, handover_bytes(tag, data->lpData, data->cbData));
      } catch (...) {
        // The hand-over is lost; the sender still gets its answer.
      }
      return 1;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

std::wstring suffixed(std::string_view identifier, std::string_view suffix) {
  std::string name{identifier};
  name += suffix;
  return widen(name);
}

}  // namespace

InstanceNames instance_names(std::string_view identifier) {
  return {suffixed(identifier, INSTANCE_MUTEX_SUFFIX), suffixed(identifier, INSTANCE_WINDOW_CLASS_SUFFIX),
          suffixed(identifier, INSTANCE_WINDOW_NAME_SUFFIX)};
}

std::string current_directory_text(std::wstring_view cwd) {
  // An unpaired surrogate becomes U+FFFD, as everywhere else.
  return narrow(cwd);
}

std::string_view handover_bytes(std::uint64_t tag, const void* data, std::size_t size) {
  if (data == nullptr) return {};
  const auto* bytes = static_cast<const char*>(data);
  if (tag == LEGACY_SECOND_INSTANCE_DATA_TAG) {
    // The older form may carry bytes after its terminator: for "ab\0cd" with size 5 the zero is at
    // offset 2 and the view is "ab". Without a zero, all `size` bytes count.
    const void* zero = std::memchr(bytes, 0, size);
    if (zero != nullptr) size = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
  }
  return {bytes, size};
}

Win32InstanceTransport::Win32InstanceTransport(std::string_view identifier)
    : m_names(instance_names(identifier)) {}

Win32InstanceTransport::~Win32InstanceTransport() { release(); }

InstanceTransport::LockOutcome Win32InstanceTransport::acquire() {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, m_names.mutex.c_str());
  // Read at once, before another call can overwrite it. CreateMutexW returns a valid handle for an
  // existing mutex too, so only this code tells a second copy; its handle is kept for `release` to
  // close, while m_owner stays false.
  const DWORD error = GetLastError();
  m_mutex = mutex;
  if (error == ERROR_ALREADY_EXISTS) return LockOutcome::HeldByAnother;
  // A failed CreateMutexW also makes the first copy, with its window.
  m_owner = mutex != nullptr;
  return LockOutcome::Acquired;
}

Status Win32InstanceTransport::open_endpoint(HandoverReceiver receiver) {
  if (m_window != nullptr) return Error{"the hand-over window is open already"};
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &handover_window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = m_names.window_class.c_str();
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Error{"RegisterClassExW failed: " + std::to_string(GetLastError())};
  }
  m_class_registered = true;

  // Made before the window, because WM_CREATE runs inside CreateWindowExW and stores this pointer.
  m_target = std::make_unique<HandoverTarget>(HandoverTarget{std::move(receiver)});
  HWND window = CreateWindowExW(HANDOVER_WINDOW_EX_STYLE, m_names.window_class.c_str(),
                                m_names.window_name.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, instance,
                                m_target.get());
  if (window == nullptr) {
    const DWORD error = GetLastError();
    m_target.reset();
    return Error{"CreateWindowExW failed: " + std::to_string(error)};
  }
  SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(HANDOVER_WINDOW_STYLE));
  m_window = window;
  return {};
}

InstanceTransport::HandoverOutcome Win32InstanceTransport::try_hand_over(
    std::uint64_t tag, std::string_view payload, std::chrono::milliseconds timeout) {
  HWND window = FindWindowW(m_names.window_class.c_str(), m_names.window_name.c_str());
  if (window == nullptr) return HandoverOutcome::NotFound;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // Passes the sender's right to set the foreground window on to the first copy, which the system
  // could otherwise keep from raising its window.
  if (process != 0) AllowSetForegroundWindow(process);

  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(tag);
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = const_cast<char*>(payload.data());
  DWORD_PTR reply = 0;
  // The return value tells; GetLastError after a success is stale.
  const LRESULT sent = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                           SMTO_NORMAL, static_cast<UINT>(timeout.count()), &reply);
  // Zero stands for a failure or a timeout. `reply` is not looked at, since the window answers 1
  // even to a message it ignores.
  return sent != 0 ? HandoverOutcome::Delivered : HandoverOutcome::Failed;
}

void Win32InstanceTransport::wait(std::chrono::milliseconds delay) {
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS);
  if (timer != nullptr) {
    LARGE_INTEGER due{};
    // A delay of 15 ms gives -15 * 10000 = -150000.
    due.QuadPart = -static_cast<LONGLONG>(delay.count()) * 10000;  // relative, 100 ns units
    const bool waited = SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
                        WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(timer);
    if (waited) return;
  }
  // Reached when the timer could not be made, as on systems that do not know the flag, or when
  // setting it or waiting for it failed.
  Sleep(static_cast<DWORD>(delay.count()));
}

// Each step checks and then resets its field, so a second call, such as the destructor's, finds
// nothing to do.
void Win32InstanceTransport::release() {
  if (m_window != nullptr) {
    // DestroyWindow runs the WM_DESTROY case before it returns, and that case writes to the
    // target, so the target must outlive this call. The class follows because it cannot be
    // unregistered while a window of it exists.
    DestroyWindow(static_cast<HWND>(std::exchange(m_window, nullptr)));
  }
  m_target.reset();
  if (m_class_registered) {
    UnregisterClassW(m_names.window_class.c_str(), GetModuleHandleW(nullptr));
    m_class_registered = false;
  }
  if (m_mutex != nullptr) {
    if (m_owner) ReleaseMutex(static_cast<HANDLE>(m_mutex));
    CloseHandle(static_cast<HANDLE>(std::exchange(m_mutex, nullptr)));
    m_owner = false;
  }
}

std::unique_ptr<shell::InstanceTransport> make_win32_instance_transport(std::string_view identifier) {
  return std::make_unique<Win32InstanceTransport>(identifier);
}

}  // namespace velmoria::shell::win32

namespace velmoria::shell {

std::unique_ptr<InstanceTransport> make_platform_instance_transport(std::string_view identifier) {
  return win32::make_win32_instance_transport(identifier);
}

// Windows has no launcher identity to pass on: raising the first copy's
// window follows the system's foreground rules (AllowSetForegroundWindow),
// and the hand-over is the command-line message alone, also where Wine
// passes a Linux desktop's variables through.
std::string read_activation_token() { return {}; }

std::string read_current_directory() {
  try {
    // Without a buffer the call returns the size with the terminating zero; the second call
    // returns the length without it: for C:\ab first 6, then 5. A length of `size` or more means
    // the directory changed to a longer one in between, and the result is empty.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return {};
    std::wstring cwd(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, cwd.data());
    if (length == 0 || length >= size) return {};
    cwd.resize(length);
    return win32::current_directory_text(cwd);
  } catch (...) {
    return {};
  }
}

}  // namespace velmoria::shell
