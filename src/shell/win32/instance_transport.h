// The Windows transport of the single-instance component.
//
// Three objects named from the application identifier, as UTF-16:
//   <identifier>-sim  named mutex (session-local namespace) whose existence
//                     marks a running copy; made with initial ownership
//   <identifier>-sic  window class of the hand-over window
//   <identifier>-siw  title of the hand-over window
//
// The first copy owns a hidden top-level hand-over window on its UI thread;
// a second copy finds it with FindWindowW and sends its payload in one
// WM_COPYDATA message (dwData the payload's tag) with SendMessageTimeoutW.
// The window answers 1 to every WM_COPYDATA.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/single_instance.h"

namespace velmoria::shell::win32 {

// The hand-over window's extended styles (no activation, layered, tool
// window, transparent) and the style it gets after creation (popup, visible).
inline constexpr std::uint32_t HANDOVER_WINDOW_EX_STYLE = 0x080800A0;
inline constexpr std::uint32_t HANDOVER_WINDOW_STYLE = 0x90000000;

// The three names for `identifier`.
struct InstanceNames {
  std::wstring mutex;
  std::wstring window_class;
  std::wstring window_name;
};
[[nodiscard]] InstanceNames instance_names(std::string_view identifier);

// The bytes a WM_COPYDATA message hands over for `tag`: all `size` bytes
// for the current form, up to the first zero byte for the older one; an
// absent `data` is empty.
[[nodiscard]] std::string_view handover_bytes(std::uint64_t tag, const void* data, std::size_t size);

// The working directory as a second copy sends it: UTF-8, an unpaired
// surrogate replaced by U+FFFD (read_current_directory).
[[nodiscard]] std::string current_directory_text(std::wstring_view cwd);

struct HandoverTarget;

class Win32InstanceTransport final : public shell::InstanceTransport {
 public:
  explicit Win32InstanceTransport(std::string_view identifier);
  ~Win32InstanceTransport() override;
  Win32InstanceTransport(const Win32InstanceTransport&) = delete;
  Win32InstanceTransport& operator=(const Win32InstanceTransport&) = delete;

  // ERROR_ALREADY_EXISTS from CreateMutexW makes a second copy; any other
  // outcome, a failed CreateMutexW included, the first copy.
  [[nodiscard]] LockOutcome acquire() override;
  // Registers the class and creates the hand-over window on the calling
  // thread, which must run a message loop (the UI thread).
  [[nodiscard]] Status open_endpoint(HandoverReceiver receiver) override;
  [[nodiscard]] HandoverOutcome try_hand_over(std::uint64_t tag, std::string_view payload,
                                              std::chrono::milliseconds timeout) override;
  // A high-resolution waitable timer where the system has one, else Sleep.
  void wait(std::chrono::milliseconds delay) override;
  // Destroys the window, releases and closes the mutex. Call on the thread
  // that opened the endpoint.
  void release() override;

 private:
  InstanceNames m_names;
  void* m_mutex = nullptr;
  bool m_owner = false;
  void* m_window = nullptr;
  std::unique_ptr<HandoverTarget> m_target;  // what the window's user data points to
  bool m_class_registered = false;
};

[[nodiscard]] std::unique_ptr<shell::InstanceTransport> make_win32_instance_transport(
    std::string_view identifier);

}  // namespace velmoria::shell::win32
