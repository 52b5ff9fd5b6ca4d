// The GTK backend's application: the event loop, the windows by label,
// application events, the components, and the builder that makes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/bridge_dispatcher.h"
#include "shell/builder.h"
#include "shell/gtk/compat.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/held_keys.h"
#include "shell/held_effects.h"
#include "shell/request_origin.h"
#include "shell/shell.h"

namespace velmoria::shell::gtk {

class DesktopNotifications;
class ShellWindow;

class ShellApp final : public Application, public RunningApplication {
 public:
  ShellApp(Context context, std::vector<std::unique_ptr<Component>> components, SetupRoutine setup);
  ~ShellApp() override;
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // Building, in this order: the first component (before any toolkit or
  // display work), the toolkit and the engine, the other components.
  [[nodiscard]] Status initialize_first_component(const std::vector<std::string>& argv);
  [[nodiscard]] Status start_toolkit();
  [[nodiscard]] Status initialize_other_components(const std::vector<std::string>& argv);

  // Application
  [[nodiscard]] std::shared_ptr<Window> get_window(std::string_view label) override;
  [[nodiscard]] Result<std::shared_ptr<Window>> create_window(WindowAttributes attributes) override;
  [[nodiscard]] std::vector<std::shared_ptr<Window>> windows() override;
  void emit(std::string_view event, std::string payload_json) override;
  void listen_any(std::string event, EventHandler handler) override;
  [[nodiscard]] DeepLink* deep_link() override;
  [[nodiscard]] Opener* opener() override;
  void exit(int status) override;
  void post(std::function<void()> task) override;
  Status run_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  // RunningApplication
  [[nodiscard]] Application& app() override { return *this; }
  int run() override;

  // For the windows.
  [[nodiscard]] const Context& context() const { return m_context; }
  [[nodiscard]] WebKitWebContext* web_context() const { return m_web_context.get(); }
  [[nodiscard]] DesktopNotifications& notifications() { return *m_notifications; }
  [[nodiscard]] bool link_click_script() const { return m_opener != nullptr; }
  [[nodiscard]] std::shared_ptr<ShellWindow> find_window(std::string_view label) const;
  // The open window whose own web view this is (not a splash laid over it).
  [[nodiscard]] std::shared_ptr<ShellWindow> find_window_for_view(WebKitWebView* view) const;
  // A bridge message of a window's relay: the reply text for the relay.
  // `top_page_uri` is the window's committed top-level document, the top
  // page of a call that a sub-frame sent.
  [[nodiscard]] std::string handle_bridge_message(const std::string& window_label,
                                                  std::string_view message,
                                                  std::string_view top_page_uri);
  void window_destroyed(ShellWindow& window);

  void set_activation_token(std::string token) override { m_activation_token = std::move(token); }
  // The activation identity for the window raised now, once.
  [[nodiscard]] std::string take_activation_token() { return std::exchange(m_activation_token, {}); }

  // Input events of any window's web views (a button or key press): each
  // has a number, which a request that the engine says a person made
  // carries as its gesture.

  void note_input() { (void)m_gestures.note_input(); }
  // A key press is an input unless it is the auto-repeat of a held key.
  void note_key_press(std::uint32_t key) {
    if (m_held_keys.press(key)) note_input();
  }
  void note_key_release(std::uint32_t key) { m_held_keys.release(key); }
  void note_keyboard_left() { m_held_keys.clear(); }
  [[nodiscard]] const InputGestures& gestures() const { return m_gestures; }

  // While a navigation handler decides a navigation that may turn out to be
  // a sub-frame's, what it does to the outside (a launch, closing a window)
  // is collected here (see EffectCollector::Scope) until the navigation is
  // known to be top-level.
  [[nodiscard]] EffectCollector& effects() { return m_effects; }

 private:
  void run_tasks();
  void close_all_windows();
  void quit(int status);
  void remove_timers();

  Context m_context;
  std::vector<std::unique_ptr<Component>> m_components;
  SetupRoutine m_setup;
  DeepLink* m_deep_link = nullptr;
  Opener* m_opener = nullptr;
  BridgeDispatcher m_dispatcher;

  GMainLoop* m_loop = nullptr;
  GObjectPtr<WebKitWebContext> m_web_context;
  bool m_toolkit_started = false;
  bool m_setup_done = false;
  bool m_setup_failed = false;
  bool m_ending = false;
  bool m_signalled = false;
  int m_exit_status = 0;
  std::vector<guint> m_signal_sources;

  std::vector<std::shared_ptr<ShellWindow>> m_windows;  // open windows, in creation order
  InputGestures m_gestures;
  HeldKeys m_held_keys;
  std::string m_activation_token;
  EffectCollector m_effects;
  std::unique_ptr<DesktopNotifications> m_notifications;
  std::map<std::string, std::vector<EventHandler>, std::less<>> m_listeners;

  std::mutex m_tasks_mutex;
  std::deque<std::function<void()>> m_tasks;
  guint m_tasks_source = 0;  // the idle source that runs m_tasks

  // Tasks of run_after, by the timeout source that runs each.
  struct Timer {
    ShellApp* app = nullptr;
    guint source = 0;
    std::function<void()> task;
  };
  std::map<guint, std::unique_ptr<Timer>> m_timers;
};

class ShellBuilder final : public Builder {
 public:
  void add_component(std::unique_ptr<Component> component) override;
  void setup(SetupRoutine routine) override;
  [[nodiscard]] Result<std::unique_ptr<RunningApplication>> build(Context context,
                                                                  std::vector<std::string> argv) override;

 private:
  std::vector<std::unique_ptr<Component>> m_components;
  SetupRoutine m_setup;
};

// This backend's builder (the default builder of the WebKitGTK client module).
[[nodiscard]] std::unique_ptr<Builder> make_gtk_builder();

}  // namespace velmoria::shell::gtk
