// The Chromium backend's application: our process stays the program (event
// loop, windows by label, events, components); the browser is its engine,
// started with the first window and stopped with the program.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge_dispatcher.h"
#include "shell/builder.h"
#include "shell/chromium/browser_process.h"
#include "shell/chromium/downloads.h"
#include "shell/chromium/notifications.h"
#include "shell/chromium/pipe_connection.h"
#include "shell/chromium/wayland_relay.h"
#include "shell/chromium/x11_windows.h"
#include "shell/crash_loop.h"
#include "shell/request_origin.h"
#include "shell/shell.h"

namespace velmoria::shell::chromium {

class ShellWindow;

// A page target that waits for a decision (a page's new-window request):
// the engine environment a pop-up is created in.
struct PendingTarget {
  std::string session;
  std::string target_id;
};

// Whether `address` is one of the browser's own pages (its developer tools,
// settings, history, downloads and the like), which no window of the
// program shows.
[[nodiscard]] bool is_browser_ui_address(std::string_view address);

// Starts the browser for the options (BrowserProcess::start; a test gives a
// fake browser on a pipe of its own).
using BrowserLauncher = std::function<Result<BrowserProcess>(const BrowserOptions& options)>;

class ShellApp final : public Application, public RunningApplication {
 public:
  ShellApp(Context context, std::vector<std::unique_ptr<Component>> components, SetupRoutine setup,
           BrowserLauncher launcher = {});
  ~ShellApp() override;
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  [[nodiscard]] Status initialize_first_component(const std::vector<std::string>& argv);
  [[nodiscard]] Status start_loop();
  [[nodiscard]] Status initialize_other_components(const std::vector<std::string>& argv);

  // Application
  [[nodiscard]] std::shared_ptr<Window> get_window(std::string_view label) override;
  [[nodiscard]] Result<std::shared_ptr<Window>> create_window(WindowAttributes attributes) override;
  [[nodiscard]] std::vector<std::shared_ptr<Window>> windows() override;
  void emit(std::string_view event, std::string payload_json) override;
  void listen_any(std::string event, EventHandler handler) override;
  [[nodiscard]] DeepLink* deep_link() override { return m_deep_link; }
  [[nodiscard]] Opener* opener() override { return m_opener; }
  void exit(int status) override { quit(status); }
  void post(std::function<void()> task) override;
  Status run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void set_activation_token(std::string token) override { m_activation_token = std::move(token); }

  // RunningApplication
  [[nodiscard]] Application& app() override { return *this; }
  int run() override;

  // For the windows.
  [[nodiscard]] const Context& context() const { return m_context; }
  [[nodiscard]] bool link_click_script() const { return m_opener != nullptr; }
  [[nodiscard]] ProtocolClient* client();
  [[nodiscard]] const std::string& engine_user_agent() const { return m_engine_user_agent; }
  [[nodiscard]] BridgeDispatcher& dispatcher() { return m_dispatcher; }
  [[nodiscard]] std::shared_ptr<ShellWindow> find_window(std::string_view label) const;
  [[nodiscard]] std::shared_ptr<ShellWindow> find_window_for_target(std::string_view target_id) const;
  void register_session(const std::string& session, const std::shared_ptr<ShellWindow>& window);
  // A page target the program refused: locked (nothing of it shows or
  // asks), every request it makes fails, and closed before it runs; it runs
  // only so that its close goes through (a paused target in a shared
  // renderer holds its opener's script until it runs). `loads` when its
  // first address goes through the network: it is closed again once that
  // request has failed, or after REFUSED_REQUEST_WAIT.
  void refuse_target(const std::string& session, const std::string& target_id, bool loads = false);
  void window_destroyed(ShellWindow& window);
  [[nodiscard]] std::string take_activation_token() { return std::exchange(m_activation_token, {}); }
  // Input events that pages of any window reported (trusted presses): each
  // has a number, which a request that follows one carries as its gesture.
  [[nodiscard]] InputGestures& gestures() { return m_gestures; }
  [[nodiscard]] pid_t browser_pid() const { return m_browser.pid(); }
  [[nodiscard]] X11Windows& x11() { return m_x11; }
  [[nodiscard]] PageNotifications& notifications() { return m_notifications; }
  // The browser's X window not yet claimed by another window of ours (the
  // newest), or 0.
  [[nodiscard]] unsigned long unclaimed_x_window(const ShellWindow& asking);
  [[nodiscard]] const std::string& window_class() const { return m_window_class; }
  // Screen pixels per browser unit (device_scale.h), once a window has asked
  // the browser; 1 until then.
  [[nodiscard]] double device_scale() const { return m_device_scale.value_or(1.0); }
  [[nodiscard]] bool knows_device_scale() const { return m_device_scale.has_value(); }
  void set_device_scale(double scale) { m_device_scale = scale; }
  // Follows the X window's changes (title, geometry) for the window that owns it.
  void watch_x_window(unsigned long window);
  // Handles what the X connection has queued (also what other calls read).
  void x_events();
  // A Wayland session: the browser's windows are on the compositor (through
  // the relay), the X11 parts are off, and the place is the compositor's.
  [[nodiscard]] bool on_wayland() const { return m_on_wayland; }
  // The browser's next window activation carries a launcher's token (Wayland).
  void activate_with_token(const std::string& token);
  // Every permission kind the engine knows, granted to `origin` without a
  // prompt; a kind the engine refuses is named once on standard error.
  void grant_every_permission(const std::string& origin);
  // A window of the program's own is on screen on the present browser.
  void window_shown(const ShellWindow& window);

 private:
  Status start_browser(const WindowAttributes& first_window);
  void browser_event(std::string_view method, const nlohmann::json& params, const std::string& session);
  void target_attached(const nlohmann::json& params, const std::string& parent_session);
  // A worker (dedicated, shared, service) waiting before its script runs.
  void attach_worker(const std::string& session, const nlohmann::json& info, bool waiting);
  struct GrantProbe;
  void probe_grants(std::shared_ptr<GrantProbe> probe);
  void close_if_browser_made(const nlohmann::json& params);
  // The browser's end, whatever reported it first (the pipe, the child
  // watch): a start that failed, a restart, or the way out
  // (engine_supervision.cpp).
  void browser_ended();
  [[nodiscard]] Status check_display();
  void restart_browser(bool offline);
  void fail_start();
  void give_up(const std::string& reason);
  [[nodiscard]] std::string start_failure_reason() const;
  void run_tasks();
  void quit(int status);
  void close_all_windows();
  void stop_browser();
  // The Wayland session's part of the browser's start (wayland_engine.cpp).
  void prepare_wayland(BrowserOptions& options);

  Context m_context;
  std::vector<std::unique_ptr<Component>> m_components;
  SetupRoutine m_setup;
  DeepLink* m_deep_link = nullptr;
  Opener* m_opener = nullptr;
  BridgeDispatcher m_dispatcher;

  GMainLoop* m_loop = nullptr;
  bool m_loop_started = false;
  bool m_setup_done = false;
  bool m_setup_failed = false;
  bool m_ending = false;
  bool m_signalled = false;
  int m_exit_status = 0;
  std::vector<guint> m_signal_sources;

  // The real browser needs a display; a test's fake one (a launcher given)
  // does not.
  bool m_browser_needs_display = true;
  BrowserLauncher m_launcher;
  BrowserProcess m_browser;
  X11Windows m_x11;
  bool m_on_wayland = false;
  std::unique_ptr<WaylandRelay> m_wayland_relay;
  Downloads m_downloads{*this};
  PageNotifications m_notifications{*this};
  std::string m_window_class;
  std::optional<double> m_device_scale;
  guint m_x11_source = 0;
  bool m_in_x_events = false;
  std::unique_ptr<PipeConnection> m_pipe;
  guint m_child_watch = 0;
  std::string m_engine_user_agent;
  bool m_grant_refusal_told = false;
  // The window that waits for the browser's first page target (app mode).
  std::shared_ptr<ShellWindow> m_awaiting_first_target;
  // The present browser: its number (a new one for each start), its log,
  // whether it has answered, its wait status once reaped, and whether its
  // end has been handled.
  std::uint64_t m_browser_generation = 0;
  std::string m_engine_log;
  bool m_browser_answered = false;
  // The pipe closed while the browser ran on (it was ended for that).
  bool m_pipe_lost = false;
  std::optional<int> m_browser_status;
  bool m_engine_end_handled = false;
  // A start that failed (also a restart after a crash loop) waits briefly
  // for the browser's status to say why.
  bool m_start_failure_pending = false;
  // What the failure line says before the reason (after a crash loop).
  std::string m_failure_prefix;
  // A window of the program has been on screen in this run; the present
  // browser has shown its windows.
  bool m_window_shown = false;
  bool m_windows_back = false;
  // Ends of the whole browser in a row (the crash-loop rule's count).
  CrashLoop m_engine_ends;

  std::vector<std::shared_ptr<ShellWindow>> m_windows;
  std::map<std::string, std::weak_ptr<ShellWindow>, std::less<>> m_sessions;
  std::map<std::string, std::shared_ptr<PendingTarget>, std::less<>> m_pending_targets;
  std::map<std::string, std::string, std::less<>> m_refused_sessions;  // session -> target
  std::set<std::string, std::less<>> m_closed_browser_targets;
  std::map<std::string, std::vector<EventHandler>, std::less<>> m_listeners;
  std::string m_activation_token;
  InputGestures m_gestures;

  std::mutex m_tasks_mutex;
  std::deque<std::function<void()>> m_tasks;
  guint m_tasks_source = 0;

  struct Timer {
    ShellApp* app = nullptr;
    guint source = 0;
    std::function<void()> task;
  };
  std::map<guint, std::unique_ptr<Timer>> m_timers;

  friend class ShellWindow;
};

class ShellBuilder final : public Builder {
 public:
  void add_component(std::unique_ptr<Component> component) override;
  void setup(SetupRoutine routine) override;
  [[nodiscard]] Result<std::unique_ptr<RunningApplication>> build(Context context,
                                                                  std::vector<std::string> argv) override;
  // How the browser is started (tests: a fake one).
  void set_launcher(BrowserLauncher launcher) { m_launcher = std::move(launcher); }

 private:
  std::vector<std::unique_ptr<Component>> m_components;
  SetupRoutine m_setup;
  BrowserLauncher m_launcher;
};

}  // namespace velmoria::shell::chromium
