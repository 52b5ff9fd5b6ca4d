// An in-memory window shell behind shell::Application, for unit tests.
//
// Every operation is recorded, in order, in one call log that the
// application, its windows, their engines and the components share:
//   "create_window(main)", "main.set_decorations(true)",
//   "emit(deep-link://new-url, [\"velmoria://room\"])",
//   "listen_any(deep-link://new-url)", "opener.open_url(https://x/)",
//   "deep_link.handle_cli(velmoria, velmoria://room)",
//   "main.with_webview()", "engine.Navigate(...)".
//   "run_after(30000ms)".
// (post() is not recorded: it may be called from any thread.)
//
// Timers. run_after() keeps its task on a clock of the fake's own, which
// stands still until the test calls advance(): each task whose delay has
// passed runs then, in the order of its due time (ties in the order the
// timers were set). fail_run_after() makes run_after fail.
//
// Event delivery and posted work. The real shell delivers application events
// and posted tasks later, from its event loop. The fake does the same by
// default (Delivery::Queued): emit() and post() append to one queue, in call
// order, and nothing runs until the test calls pump(), which runs the queue
// until it is empty (work queued while pumping runs in the same pump). An
// event goes to the listeners registered when it was raised, not to those
// added between raising and delivery. With
// Delivery::Immediate, emit() calls the listeners at once and post() runs the
// task at once. Window::with_webview runs its routine on the window's
// FakeEngine controller through the same queue (or at once for a window that
// belongs to no application).
//
// Failures: a FakeWindow operation fails with an Error when told to by
// fail("<operation>") (names as in shell::Window: "close", "set_focus",
// "inner_size", "with_webview", ...); create_window fails when told by
// fail_create_window(). A failed call is still recorded and changes nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake/call_log.h"
#include "fake/fake_engine.h"
#include "shell/shell.h"

namespace velmoria::fake {

class FakeApplication;

// What a fake window shows of itself; tests may read and set it directly.
struct FakeWindowState {
  shell::PhysicalSize inner_size{800, 600};
  shell::PhysicalPosition position{0, 0};
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool visible = true;
  bool focused = false;
  bool knows_position = true;  // false: as in a Wayland session
  std::string title;
  // Default: one 1920x1080 monitor at the origin.
  std::vector<shell::Monitor> monitors{shell::Monitor{{0, 0}, {1920, 1080}}};
};

class FakeWindow final : public shell::Window {
 public:
  // A window built from `attributes` (its label is attributes.label). The
  // state starts from the attributes: inner size and position (logical =
  // physical, scale 1), decorations, visibility, title.
  explicit FakeWindow(shell::WindowAttributes attributes, CallLogPtr log = make_call_log());
  // A plain window with only a label.
  FakeWindow(std::string label, CallLogPtr log);

  // Test controls.
  void fail(std::string_view operation, std::string message = "fake failure");
  void succeed(std::string_view operation);
  // Calls every listener of on_window_event, in registration order.
  void fire(const shell::WindowEvent& event);
  [[nodiscard]] FakeWindowState& state() noexcept { return m_state; }
  [[nodiscard]] const shell::WindowAttributes& attributes() const noexcept { return m_attributes; }
  [[nodiscard]] FakeEngine& engine() noexcept { return *m_engine; }
  // Every target given to navigate() (href), whether or not it was allowed.
  [[nodiscard]] const std::vector<std::string>& navigations() const noexcept { return m_navigations; }
  [[nodiscard]] bool closed() const noexcept { return m_closed; }
  [[nodiscard]] std::size_t listener_count() const noexcept { return m_listeners.size(); }

  // shell::Window
  [[nodiscard]] const std::string& label() const override { return m_attributes.label; }
  shell::Status close() override;
  shell::Status set_decorations(bool decorations) override;
  shell::Status unminimize() override;
  shell::Status show() override;
  shell::Status hide() override;
  shell::Status set_focus() override;
  shell::Status minimize() override;
  shell::Status maximize() override;
  shell::Status unmaximize() override;
  shell::Status toggle_maximize() override;
  shell::Status set_fullscreen(bool fullscreen) override;
  shell::Status set_title(std::string_view title) override;
  shell::Status start_dragging() override;
  [[nodiscard]] shell::Result<shell::PhysicalSize> inner_size() override;
  [[nodiscard]] shell::Result<shell::PhysicalPosition> outer_position() override;
  [[nodiscard]] shell::Result<bool> is_maximized() override;
  [[nodiscard]] shell::Result<bool> is_minimized() override;
  [[nodiscard]] shell::Result<bool> is_fullscreen() override;
  [[nodiscard]] shell::Result<bool> is_decorated() override;
  [[nodiscard]] shell::Result<bool> is_visible() override;
  shell::Status set_position(shell::PhysicalPosition position) override;
  shell::Status set_size(shell::PhysicalSize inner_size) override;
  [[nodiscard]] shell::Result<std::vector<shell::Monitor>> available_monitors() override;
  [[nodiscard]] bool knows_its_position() const override { return m_state.knows_position; }
  // Records the target; when the window has a navigation handler, asks it;
  // the engine's source becomes the target when allowed.
  shell::Status navigate(const url::Url& target) override;
  shell::Status with_webview(std::function<void(engine::Controller&)> routine) override;
  void on_window_event(shell::WindowEventHandler handler) override;

 private:
  friend class FakeApplication;
  // Records "<label>.<operation>(<arguments>)"; gives the error when the
  // operation is told to fail.
  [[nodiscard]] std::optional<shell::Error> enter(std::string_view operation,
                                                  std::string_view arguments = {});

  shell::WindowAttributes m_attributes;
  CallLogPtr m_log;
  std::unique_ptr<FakeEngine> m_engine;
  FakeWindowState m_state;
  std::map<std::string, std::string, std::less<>> m_failures;
  std::vector<shell::WindowEventHandler> m_listeners;
  std::vector<std::string> m_navigations;
  bool m_closed = false;
  // Set by FakeApplication: queue work; remove from the open windows.
  std::function<void(std::function<void()>)> m_post;
  std::function<void(FakeWindow&)> m_on_closed;
};

// The `deep-link` component as the fake shell offers it by default: answers
// get_current with what the test set and records handle_cli.
class FakeDeepLink final : public shell::DeepLink {
 public:
  explicit FakeDeepLink(CallLogPtr log) : m_log(std::move(log)) {}

  using Current = shell::Result<std::optional<std::vector<url::Url>>>;
  void set_current(Current current) { m_current = std::move(current); }
  [[nodiscard]] const std::vector<std::vector<std::string>>& cli_calls() const noexcept {
    return m_cli_calls;
  }
  // Runs after a handle_cli call is recorded (a test may raise an event).
  std::function<void(const std::vector<std::string>&)> on_handle_cli;

  [[nodiscard]] Current get_current() override;
  void handle_cli(const std::vector<std::string>& args) override;

 private:
  CallLogPtr m_log;
  Current m_current{std::optional<std::vector<url::Url>>{}};
  std::vector<std::vector<std::string>> m_cli_calls;
};

// The `opener` component: records every URL it is asked to open.
class FakeOpener final : public shell::Opener {
 public:
  explicit FakeOpener(CallLogPtr log) : m_log(std::move(log)) {}
  void fail(std::string message = "no handler") { m_failure = std::move(message); }
  [[nodiscard]] const std::vector<std::string>& opened() const noexcept { return m_opened; }

  shell::Status open_url(std::string_view url) override;

 private:
  CallLogPtr m_log;
  std::optional<std::string> m_failure;
  std::vector<std::string> m_opened;
};

class FakeApplication final : public shell::Application {
 public:
  enum class Delivery { Queued, Immediate };
  struct EmittedEvent {
    std::string event;
    std::string payload;
  };

  explicit FakeApplication(CallLogPtr log = make_call_log());

  [[nodiscard]] CallLog& log() noexcept { return *m_log; }
  [[nodiscard]] const CallLogPtr& log_ptr() const noexcept { return m_log; }

  // Windows.
  // Opens a window with that label as if built earlier (not recorded in the
  // log or in create_requests()).
  std::shared_ptr<FakeWindow> add_window(std::string label);
  // The open window of that label, typed; null when none.
  [[nodiscard]] std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  // The attributes of every create_window call, failed ones included.
  [[nodiscard]] const std::vector<shell::WindowAttributes>& create_requests() const noexcept {
    return m_create_requests;
  }
  void fail_create_window(std::string message = "cannot create window") {
    m_create_failure = std::move(message);
  }
  void succeed_create_window() { m_create_failure.reset(); }
  // Runs after create_window has built a window, before it returns (a test
  // may set the new window's failures here).
  std::function<void(FakeWindow&)> on_window_created;

  // Events and posted work.
  void set_delivery(Delivery delivery) noexcept { m_delivery = delivery; }
  [[nodiscard]] const std::vector<EmittedEvent>& emitted() const noexcept { return m_emitted; }
  [[nodiscard]] std::size_t listener_count(std::string_view event) const;
  // Runs queued events and tasks until none is left; gives how many ran.
  std::size_t pump();
  [[nodiscard]] std::size_t queued() const;

  // Timers: moves the fake's clock on and runs the tasks that fall due (a
  // timer set by such a task runs in the same call when it falls due too);
  // gives how many ran.
  std::size_t advance(std::chrono::milliseconds by);
  [[nodiscard]] std::size_t pending_timers() const noexcept { return m_timers.size(); }
  [[nodiscard]] std::chrono::milliseconds now() const noexcept { return m_now; }
  void fail_run_after(std::string message = "cannot set a timer") {
    m_timer_failure = std::move(message);
  }

  // Components. By default the fake deep-link and opener are registered;
  // set_deep_link / set_opener install another one, or none (nullptr).
  [[nodiscard]] FakeDeepLink& fake_deep_link() noexcept { return m_fake_deep_link; }
  [[nodiscard]] FakeOpener& fake_opener() noexcept { return m_fake_opener; }
  void set_deep_link(shell::DeepLink* deep_link) noexcept { m_deep_link = deep_link; }
  void set_opener(shell::Opener* opener) noexcept { m_opener = opener; }

  [[nodiscard]] std::optional<int> exit_status() const noexcept { return m_exit_status; }

  // shell::Application
  [[nodiscard]] std::shared_ptr<shell::Window> get_window(std::string_view label) override;
  [[nodiscard]] shell::Result<std::shared_ptr<shell::Window>> create_window(
      shell::WindowAttributes attributes) override;
  [[nodiscard]] std::vector<std::shared_ptr<shell::Window>> windows() override;
  void emit(std::string_view event, std::string payload_json) override;
  void listen_any(std::string event, shell::EventHandler handler) override;
  [[nodiscard]] shell::DeepLink* deep_link() override { return m_deep_link; }
  [[nodiscard]] shell::Opener* opener() override { return m_opener; }
  void exit(int status) override;
  // May be called from any thread.
  void post(std::function<void()> task) override;
  shell::Status run_after(std::chrono::milliseconds delay, std::function<void()> task) override;

 private:
  void adopt(const std::shared_ptr<FakeWindow>& window);
  [[nodiscard]] std::vector<shell::EventHandler> listeners_of(std::string_view event) const;
  void enqueue(std::function<void()> task);

  CallLogPtr m_log;
  std::vector<std::shared_ptr<FakeWindow>> m_windows;
  std::vector<std::shared_ptr<FakeWindow>> m_closed_windows;  // kept alive
  std::vector<shell::WindowAttributes> m_create_requests;
  std::optional<std::string> m_create_failure;
  Delivery m_delivery = Delivery::Queued;
  std::vector<EmittedEvent> m_emitted;
  std::multimap<std::string, shell::EventHandler, std::less<>> m_listeners;
  mutable std::mutex m_queue_mutex;
  std::deque<std::function<void()>> m_queue;
  FakeDeepLink m_fake_deep_link;
  FakeOpener m_fake_opener;
  shell::DeepLink* m_deep_link = &m_fake_deep_link;
  shell::Opener* m_opener = &m_fake_opener;
  std::optional<int> m_exit_status;
  struct Timer {
    std::chrono::milliseconds due;
    std::uint64_t order;
    std::function<void()> task;
  };
  std::vector<Timer> m_timers;
  std::chrono::milliseconds m_now{0};
  std::uint64_t m_timer_order = 0;
  std::optional<std::string> m_timer_failure;
};

}  // namespace velmoria::fake
