// The Win32 window shell: the event loop, posting from any thread, timers,
// events, the components, and the windows by label. Every window's web view
// is a WebView2 controller in the program's one engine environment (a
// pop-up's in its opener's), made from the loader beside the executable.
// The loop ends when the last window has closed.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge_dispatcher.h"
#include "shell/builder.h"
#include "shell/request_origin.h"
#include "shell/win32/com_ptr.h"
#include "shell/win32/engine_loader.h"
#include "shell/win32/user_gestures.h"

namespace velmoria::shell::win32 {

class ShellWindow;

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

  // For the windows.
  [[nodiscard]] const Context& context() const { return m_context; }
  [[nodiscard]] ICoreWebView2Environment* environment() const { return m_environment.get(); }
  [[nodiscard]] bool link_click_script() const { return m_opener != nullptr; }
  [[nodiscard]] EngineGestures& gestures() { return m_gestures; }
  [[nodiscard]] std::shared_ptr<ShellWindow> find_window(std::string_view label) const;
  void window_destroyed(ShellWindow& window);
  // The engine could not make a window's web view.
  void web_view_failed(ShellWindow& window, HRESULT hr);
  // A bridge call of a window's page: the reply for its relay.
  [[nodiscard]] std::string handle_bridge_call(const std::string& window_label, std::string_view message,
                                               const CallContext& context);

 private:
  // The loader, the runtime and the program's environment, made once, with
  // the first window; the error stays for later windows.
  [[nodiscard]] Status ensure_engine();
  [[nodiscard]] Status make_environment();
  // Runs the loop's messages until `done` holds (or the time is up, or the
  // loop is asked to end); the program's own posted tasks and timers wait.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  Context m_context;
  std::vector<std::unique_ptr<Component>> m_components;
  SetupRoutine m_setup;
  DeepLink* m_deep_link = nullptr;
  Opener* m_opener = nullptr;
  BridgeDispatcher m_dispatcher;
  EngineGestures m_gestures;
  bool m_com_initialized = false;
  void* m_message_window = nullptr;  // message-only window: posted tasks and timers
  std::mutex m_mutex;                // guards m_posted
  std::vector<std::function<void()>> m_posted;
  std::map<std::uintptr_t, std::function<void()>> m_timers;
  std::uintptr_t m_next_timer = 1;
  std::multimap<std::string, EventHandler, std::less<>> m_listeners;
  bool m_ending = false;
  bool m_setup_done = false;
  bool m_setup_failed = false;
  bool m_waiting = false;  // in wait_for
  int m_exit_status = 0;

  std::unique_ptr<EngineLoader> m_loader;
  ComPtr<ICoreWebView2Environment> m_environment;
  std::optional<Error> m_engine_error;
  std::vector<std::shared_ptr<ShellWindow>> m_windows;  // open windows, in creation order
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
