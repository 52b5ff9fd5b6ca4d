// The Win32 window shell: the event loop, posting from any thread, timers,
// events and the components. Windows with a web view need the engine
// adapter, which this build does not have: create_window says so (after the
// missing-runtime dialog when no runtime is installed), so the program stops
// the way a failed setup stops.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/builder.h"

namespace velmoria::shell::win32 {

// The error create_window gives where a runtime is installed.
inline constexpr char NO_ENGINE_ADAPTER_ERROR[] =
    "this Windows build has no WebView2 engine adapter, so it cannot create a window";
// The error after the missing-runtime dialog.
inline constexpr char NO_ENGINE_RUNTIME_ERROR[] = "Could not find the WebView2 Runtime.";

class ShellApp final : public Application, public RunningApplication {
 public:
  ShellApp(Context context, std::vector<std::unique_ptr<Component>> components, SetupRoutine setup);
  ~ShellApp() override;
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  [[nodiscard]] Status initialize(const std::vector<std::string>& argv);

  // Application
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(WindowAttributes attributes) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  void emit(std::string_view event, std::string payload_json) override;
  void listen_any(std::string event, EventHandler handler) override;
  DeepLink* deep_link() override { return m_deep_link; }
  Opener* opener() override { return m_opener; }
  void exit(int status) override;
  void post(std::function<void()> task) override;
  Status run_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  // RunningApplication
  Application& app() override { return *this; }
  int run() override;

  // The message window's procedure calls these.
  void run_posted();
  void run_timer(std::uintptr_t id);

 private:
  Context m_context;
  std::vector<std::unique_ptr<Component>> m_components;
  SetupRoutine m_setup;
  DeepLink* m_deep_link = nullptr;
  Opener* m_opener = nullptr;
  void* m_message_window = nullptr;  // message-only window: posted tasks and timers
  std::mutex m_mutex;                // guards m_posted
  std::vector<std::function<void()>> m_posted;
  std::map<std::uintptr_t, std::function<void()>> m_timers;
  std::uintptr_t m_next_timer = 1;
  std::multimap<std::string, EventHandler, std::less<>> m_listeners;
  bool m_ending = false;
  int m_exit_status = 0;
};

class ShellBuilder final : public Builder {
 public:
  void add_component(std::unique_ptr<Component> component) override;
  void setup(SetupRoutine routine) override;
  Result<std::unique_ptr<RunningApplication>> build(Context context, std::vector<std::string> argv) override;

 private:
  std::vector<std::unique_ptr<Component>> m_components;
  SetupRoutine m_setup;
};

}  // namespace velmoria::shell::win32
