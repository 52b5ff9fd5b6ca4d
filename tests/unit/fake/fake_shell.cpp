/*
 * Implements the in-memory window shell, so that tests can drive window code without a desktop and
 * read back what it did. Window operations log the call, return early if told to fail, and only
 * then touch a plain state struct that the getters read. The application wires two callbacks into
 * each window it takes in: one feeds the window's web view work into the application's queue, the
 * other moves a closed window out of the open list. Raised events, posted tasks and web view
 * routines share that queue, which pump() drains, while timers sit apart on a manual clock moved
 * by advance().
 */
#include "fake/fake_shell.h"

#include <algorithm>
#include <utility>

namespace velmoria::fake {

namespace {

std::string text(bool value) { return value ? "true" : "false"; }

// Both numbers share one type, which lets the same template serve signed positions and unsigned
// sizes: text(800, 600) gives "800, 600".
template <class Number>
std::string text(Number a, Number b) {
  return std::to_string(a) + ", " + std::to_string(b);
}

shell::WindowAttributes labelled(std::string label) {
  shell::WindowAttributes attributes;
  attributes.label = std::move(label);
  return attributes;
}

}  // namespace

// FakeWindow

FakeWindow::FakeWindow(shell::WindowAttributes attributes, CallLogPtr log)
    : m_attributes(std::move(attributes)),
      m_log(std::move(log)),
      m_engine(std::make_unique<FakeEngine>(m_log)) {
  // An absent size or position leaves the default of FakeWindowState, 800 by 600 at the origin.
  if (m_attributes.inner_size) {
    m_state.inner_size = {static_cast<std::uint32_t>(m_attributes.inner_size->width),
                          static_cast<std::uint32_t>(m_attributes.inner_size->height)};
  }
  if (m_attributes.position) {
    m_state.position = {static_cast<std::int32_t>(m_attributes.position->x),
                        static_cast<std::int32_t>(m_attributes.position->y)};
  }
  m_state.decorated = m_attributes.decorations;
  m_state.visible = m_attributes.visible;
  // A hidden window can't hold the focus, so visible = false with focused = true starts unfocused;
  // hide() and set_focus() keep to the same rule.
  m_state.focused = m_attributes.visible && m_attributes.focused;
  m_state.title = m_attributes.title;
}

FakeWindow::FakeWindow(std::string label, CallLogPtr log)
    : FakeWindow(labelled(std::move(label)), std::move(log)) {}

void FakeWindow::fail(std::string_view operation, std::string message) {
  m_failures[std::string{operation}] = std::move(message);
}

// Builds a std::string because erase, unlike find, takes the map's key type here. A name that was
// never told to fail is ignored.
void FakeWindow::succeed(std::string_view operation) { m_failures.erase(std::string{operation}); }

void FakeWindow::fire(const shell::WindowEvent& event) {
  // Iterating over a copy keeps the loop valid when the vector grows; the added listener first
  // hears the next event.
  const auto listeners = m_listeners;  // a listener may add another
  for (const auto& listener : listeners) listener(*this, event);
}

// The entry is logged before the failure lookup, so a failing call shows up too. A failure stays
// in force until succeed() removes it.
std::optional<shell::Error> FakeWindow::enter(std::string_view operation,
                                              std::string_view arguments) {
  std::string entry = m_attributes.label;
  entry += '.';
  entry += operation;
  entry += '(';
  entry += arguments;
  entry += ')';
  m_log->add(std::move(entry));
  const auto it = m_failures.find(operation);
  if (it == m_failures.end()) return std::nullopt;
  return shell::Error{it->second};
}

// Leaves the calling method with the error, which converts to either Status or Result. It must
// come before any state change in a method, or a failed call would leave traces.
#define FAKE_ENTER(...)                                   \
  if (auto failure = enter(__VA_ARGS__); failure) return *failure

shell::Status FakeWindow::close() {
  FAKE_ENTER("close");
  if (m_closed) return {};
  // Set before the events fire, so a listener that calls close() again gets a plain success
  // instead of a second round of events. The window stays in the application's open list until
  // both events have been handled, so listeners can still look it up by label.
  m_closed = true;
  fire({shell::WindowEvent::Kind::CloseRequested, {}, {}});
  fire({shell::WindowEvent::Kind::Destroyed, {}, {}});
  if (m_on_closed) m_on_closed(*this);
  return {};
}

shell::Status FakeWindow::set_decorations(bool decorations) {
  FAKE_ENTER("set_decorations", text(decorations));
  m_state.decorated = decorations;
  return {};
}

shell::Status FakeWindow::unminimize() {
  FAKE_ENTER("unminimize");
  m_state.minimized = false;
  return {};
}

shell::Status FakeWindow::show() {
  FAKE_ENTER("show");
  m_state.visible = true;
  return {};
}

shell::Status FakeWindow::hide() {
  FAKE_ENTER("hide");
  m_state.visible = false;
  m_state.focused = false;
  return {};
}

shell::Status FakeWindow::set_focus() {
  FAKE_ENTER("set_focus");
  // On a hidden or minimized window the call succeeds but gives no focus. Neither show() nor
  // unminimize() brings focus back; that takes another set_focus().
  if (m_state.visible && !m_state.minimized) m_state.focused = true;
  return {};
}

shell::Status FakeWindow::minimize() {
  FAKE_ENTER("minimize");
  m_state.minimized = true;
  m_state.focused = false;
  return {};
}

shell::Status FakeWindow::maximize() {
  FAKE_ENTER("maximize");
  m_state.maximized = true;
  return {};
}

shell::Status FakeWindow::unmaximize() {
  FAKE_ENTER("unmaximize");
  m_state.maximized = false;
  return {};
}

shell::Status FakeWindow::toggle_maximize() {
  FAKE_ENTER("toggle_maximize");
  // Flips the flag directly, so the log holds no maximize or unmaximize entry and failures set for
  // those two names don't apply.
  m_state.maximized = !m_state.maximized;
  return {};
}

shell::Status FakeWindow::set_fullscreen(bool fullscreen) {
  FAKE_ENTER("set_fullscreen", text(fullscreen));
  m_state.fullscreen = fullscreen;
  return {};
}

shell::Status FakeWindow::set_title(std::string_view title) {
  FAKE_ENTER("set_title", title);
  m_state.title = title;
  return {};
}

shell::Status FakeWindow::start_dragging() {
  FAKE_ENTER("start_dragging");
  return {};
}

shell::Result<shell::PhysicalSize> FakeWindow::inner_size() {
  FAKE_ENTER("inner_size");
  return m_state.inner_size;
}

shell::Result<shell::PhysicalPosition> FakeWindow::outer_position() {
  FAKE_ENTER("outer_position");
  return m_state.position;
}

shell::Result<bool> FakeWindow::is_maximized() {
  FAKE_ENTER("is_maximized");
  return m_state.maximized;
}

shell::Result<bool> FakeWindow::is_minimized() {
  FAKE_ENTER("is_minimized");
  return m_state.minimized;
}

shell::Result<bool> FakeWindow::is_fullscreen() {
  FAKE_ENTER("is_fullscreen");
  return m_state.fullscreen;
}

shell::Result<bool> FakeWindow::is_decorated() {
  FAKE_ENTER("is_decorated");
  return m_state.decorated;
}

shell::Result<bool> FakeWindow::is_visible() {
  FAKE_ENTER("is_visible");
  return m_state.visible;
}

shell::Status FakeWindow::set_position(shell::PhysicalPosition position) {
  FAKE_ENTER("set_position", text(position.x, position.y));
  m_state.position = position;
  return {};
}

shell::Status FakeWindow::set_size(shell::PhysicalSize inner_size) {
  FAKE_ENTER("set_size", text(inner_size.width, inner_size.height));
  m_state.inner_size = inner_size;
  return {};
}

shell::Result<std::vector<shell::Monitor>> FakeWindow::available_monitors() {
  FAKE_ENTER("available_monitors");
  return m_state.monitors;
}

shell::Status FakeWindow::navigate(const url::Url& target) {
  const std::string href = target.href();
  FAKE_ENTER("navigate", href);
  m_navigations.push_back(href);
  // The program's own loads ask for the page the window shows.
  shell::RequestOrigin origin;
  // Read before the source changes, so the handler sees the page being left, not the target.
  origin.page = url::Url::parse(engine::to_utf8(m_engine->web_view().source));
  // A refusal still returns success; it shows only in the source, which keeps its old value.
  if (m_attributes.on_navigation && !m_attributes.on_navigation(target, origin)) return {};
  // Written straight into the fake web view without calling Navigate, so neither the engine's log
  // entries nor its own navigations list grow.
  m_engine->web_view().source = engine::to_utf16(href);
  return {};
}

shell::Status FakeWindow::with_webview(std::function<void(engine::Controller&)> routine) {
  FAKE_ENTER("with_webview");
  // The task holds a bare pointer to the window, which must therefore outlive it. When queued, the
  // method returns success before the routine has run.
  auto run = [this, routine = std::move(routine)] { routine(m_engine->controller()); };
  if (m_post) {
    m_post(std::move(run));
  } else {
    run();
  }
  return {};
}

#undef FAKE_ENTER

void FakeWindow::on_window_event(shell::WindowEventHandler handler) {
  m_listeners.push_back(std::move(handler));
}

// Components

FakeDeepLink::Current FakeDeepLink::get_current() {
  m_log->add("deep_link.get_current()");
  return m_current;
}

void FakeDeepLink::handle_cli(const std::vector<std::string>& args) {
  std::string entry = "deep_link.handle_cli(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) entry += ", ";
    entry += args[i];
  }
  entry += ')';
  m_log->add(std::move(entry));
  m_cli_calls.push_back(args);
  // Runs last, so anything the hook logs comes after the handle_cli entry.
  if (on_handle_cli) on_handle_cli(args);
}

shell::Status FakeOpener::open_url(std::string_view url) {
  m_log->add("opener.open_url(" + std::string{url} + ")");
  // A failed open is in the log but not in opened().
  if (m_failure) return shell::Error{*m_failure};
  m_opened.emplace_back(url);
  return {};
}

// FakeApplication

FakeApplication::FakeApplication(CallLogPtr log)
    : m_log(std::move(log)), m_fake_deep_link(m_log), m_fake_opener(m_log) {}

// Both callbacks capture the application, so it must outlive any use of them by the window.
void FakeApplication::adopt(const std::shared_ptr<FakeWindow>& window) {
  window->m_post = [this](std::function<void()> task) { enqueue(std::move(task)); };
  window->m_on_closed = [this](FakeWindow& closed) {
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
      if (it->get() == &closed) {
        // Stored before the erase: close() is still running inside this window, and queued web
        // view routines may point to it, so its last owner must not vanish here.
        m_closed_windows.push_back(*it);
        m_windows.erase(it);
        break;
      }
    }
  };
  m_windows.push_back(window);
}

std::shared_ptr<FakeWindow> FakeApplication::add_window(std::string label) {
  auto window = std::make_shared<FakeWindow>(labelled(std::move(label)), m_log);
  adopt(window);
  return window;
}

// Leaves no log entry, so create_window can use it for its duplicate check. Closed windows aren't
// searched, which frees their label for reuse.
std::shared_ptr<FakeWindow> FakeApplication::fake_window(std::string_view label) {
  for (const auto& window : m_windows) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::shared_ptr<shell::Window> FakeApplication::get_window(std::string_view label) {
  m_log->add("get_window(" + std::string{label} + ")");
  return fake_window(label);
}

shell::Result<std::shared_ptr<shell::Window>> FakeApplication::create_window(
    shell::WindowAttributes attributes) {
  m_log->add("create_window(" + attributes.label + ")");
  m_create_requests.push_back(attributes);
  // The planned failure wins over the duplicate check; both come after the request is stored.
  if (m_create_failure) return shell::Error{*m_create_failure};
  if (fake_window(attributes.label)) {
    return shell::Error{"a window labelled " + attributes.label + " is already open"};
  }
  auto window = std::make_shared<FakeWindow>(std::move(attributes), m_log);
  adopt(window);
  // The window is already adopted, so the hook can find it by label.
  if (on_window_created) on_window_created(*window);
  return std::shared_ptr<shell::Window>{window};
}

std::vector<std::shared_ptr<shell::Window>> FakeApplication::windows() {
  return {m_windows.begin(), m_windows.end()};
}

// A multimap keeps equal keys in insertion order, so handlers come out in the order they were
// registered.
std::vector<shell::EventHandler> FakeApplication::listeners_of(std::string_view event) const {
  std::vector<shell::EventHandler> handlers;
  auto [first, last] = m_listeners.equal_range(event);
  for (auto it = first; it != last; ++it) handlers.push_back(it->second);
  return handlers;
}

void FakeApplication::emit(std::string_view event, std::string payload_json) {
  m_log->add("emit(" + std::string{event} + ", " + payload_json + ")");
  m_emitted.push_back({std::string{event}, payload_json});
  // The listeners of the moment of raising get the event.
  auto handlers = listeners_of(event);
  // One event is one task however many listeners it has: with three listeners or none, pump()
  // counts 1.
  auto deliver = [handlers = std::move(handlers), payload = std::move(payload_json)] {
    for (const auto& handler : handlers) handler(payload);
  };
  enqueue(std::move(deliver));
}

void FakeApplication::listen_any(std::string event, shell::EventHandler handler) {
  m_log->add("listen_any(" + event + ")");
  m_listeners.emplace(std::move(event), std::move(handler));
}

std::size_t FakeApplication::listener_count(std::string_view event) const {
  return m_listeners.count(event);
}

void FakeApplication::exit(int status) {
  m_log->add("exit(" + std::to_string(status) + ")");
  // Only notes the status; windows, queue and timers stay as they are, and a later call overwrites
  // it.
  m_exit_status = status;
}

void FakeApplication::enqueue(std::function<void()> task) {
  if (m_delivery == Delivery::Immediate) {
    task();
    return;
  }
  std::lock_guard lock(m_queue_mutex);
  m_queue.push_back(std::move(task));
}

void FakeApplication::post(std::function<void()> task) {
  std::unique_lock lock(m_queue_mutex);
  if (m_delivery == Delivery::Immediate) {
    // Released before running, since the task may post again and std::mutex isn't recursive.
    lock.unlock();
    task();
    return;
  }
  m_queue.push_back(std::move(task));
}

std::size_t FakeApplication::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers only taking the task out, so a running task can queue more work, which a
      // later round picks up.
      std::lock_guard lock(m_queue_mutex);
      if (m_queue.empty()) return ran;
      task = std::move(m_queue.front());
      m_queue.pop_front();
    }
    task();
    ++ran;
  }
}

shell::Status FakeApplication::run_after(std::chrono::milliseconds delay,
                                         std::function<void()> task) {
  m_log->add("run_after(" + std::to_string(delay.count()) + "ms)");
  if (m_timer_failure) return shell::Error{*m_timer_failure};
  // A negative delay counts as zero. Even a zero delay waits for advance(), whatever the delivery
  // mode; at 1000 ms a delay of 500 falls due at 1500.
  m_timers.push_back(Timer{m_now + std::max(delay, std::chrono::milliseconds{0}), m_timer_order++,
                           std::move(task)});
  return {};
}

std::size_t FakeApplication::advance(std::chrono::milliseconds by) {
  const std::chrono::milliseconds until = m_now + by;
  std::size_t ran = 0;
  for (;;) {
    // Searches afresh each round, because the last task may have added timers. With advance(100)
    // from 0, a task due at 50 that sets a 30 ms timer gets it run at 80 in this call; a 60 ms
    // one, due at 110, waits.
    auto next = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
      if (it->due > until) continue;
      if (next == m_timers.end() || it->due < next->due ||
          (it->due == next->due && it->order < next->order))
        next = it;
    }
    if (next == m_timers.end()) break;
    // The clock stops at each due time, so now() and new delays inside the task count from there.
    m_now = next->due;
    // Moved out and erased first, as a run_after() inside the task can reallocate the vector and
    // invalidate the iterator.
    std::function<void()> task = std::move(next->task);
    m_timers.erase(next);
    task();
    ++ran;
  }
  // Covers the rest of the span after the last due timer, or all of it when none was due.
  m_now = until;
  return ran;
}

std::size_t FakeApplication::queued() const {
  std::lock_guard lock(m_queue_mutex);
  return m_queue.size();
}

}  // namespace velmoria::fake
