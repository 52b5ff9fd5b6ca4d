// The window's place, size and state: its bounds as the browser and the
// X window tell them, the geometry it is created with, moves and resizes,
// maximise, full screen, minimise, show and hide, the title, decorations
// and dragging.
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/chromium/device_scale.h"
#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"
#include "shell/chromium/shell_window_internal.h"

namespace velmoria::shell::chromium {

using json = nlohmann::json;
using detail::gone;

namespace {

// How long the window manager has to carry out the geometry a window is
// created with.
constexpr std::chrono::milliseconds SETTLE_TIME{500};
// How long the geometry of a window waits for the window to show.
constexpr std::chrono::milliseconds MAP_WAIT{3000};
// How often a window that follows the pointer looks where it is.
constexpr guint MOVE_FOLLOW_MS = 10;

}  // namespace

// Where the window is created: its attributes' place, or centred on the
// screen. Nothing for a pop-up (the browser places it), where the window
// cannot know its place, or when the screen cannot be measured.
std::optional<PhysicalPosition> ShellWindow::creation_position() {
  // On Wayland the compositor places the window.
  if (m_related || !knows_its_position()) return std::nullopt;
  if (m_attributes.position)
    return PhysicalPosition{to_device_place(m_attributes.position->x, m_app.device_scale()),
                            to_device_place(m_attributes.position->y, m_app.device_scale())};
  if (!m_attributes.center) return std::nullopt;
  const auto screen = m_app.x11().screen_size();
  const auto asked = asked_inner_size();
  const std::uint32_t width = asked ? asked->width : m_bounds.width;
  const std::uint32_t height = asked ? asked->height : m_bounds.height;
  if (!screen || screen.value().first < width || screen.value().second < height) return std::nullopt;
  return PhysicalPosition{static_cast<std::int32_t>((screen.value().first - width) / 2),
                          static_cast<std::int32_t>((screen.value().second - height) / 2)};
}

// The browser has taken the creation's geometry; the window manager gets a
// moment to carry it out (a maximise, a frame) before the window's moves
// and resizes count again.
void ShellWindow::settle_soon() {
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  (void)m_app.run_after(SETTLE_TIME, [weak]() {
    auto self = weak.lock();
    if (!self || !self->m_settling) return;
    self->poll_bounds();
    // Still waiting for the window to show: the geometry comes after.
    if (!self->m_until_mapped.empty()) {
      self->settle_soon();
      return;
    }
    self->m_settling = false;
    // What a normal window settled at is its own from here: the restored
    // geometry as the window manager carried it out, or where the user
    // moved or resized it meanwhile, which would be lost otherwise.
    if (self->m_have_bounds && self->m_bounds.state == "normal" && !self->m_page_fullscreen) {
      const WindowBounds& b = self->m_bounds;
      self->queue_window_event(WindowEvent{WindowEvent::Kind::Resized, PhysicalSize{b.width, b.height}, {}});
      self->queue_window_event(WindowEvent{WindowEvent::Kind::Moved, {}, PhysicalPosition{b.left, b.top}});
    }
  });
}

// On X11 the geometry goes to the window manager once the window is on
// screen (see set_geometry): until then `operation` waits, in order, and
// true is returned. Not for long: after MAP_WAIT the browser is asked.
bool ShellWindow::wait_until_mapped(std::function<void()> operation) {
  if (m_running_until_mapped || m_app.on_wayland() || m_map_wait_over) return false;
  if (m_until_mapped.empty()) {
    find_x_window();
    auto state = m_x_window ? m_app.x11().state(m_x_window) : Result<XWindowState>(Error{"not found"});
    if (state && state.value().mapped) return false;
    std::weak_ptr<ShellWindow> weak = weak_from_this();
    (void)m_app.run_after(MAP_WAIT, [weak]() {
      if (auto self = weak.lock()) {
        self->m_map_wait_over = true;
        self->run_until_mapped();
      }
    });
  }
  m_until_mapped.push_back(std::move(operation));
  return true;
}

void ShellWindow::run_until_mapped() {
  if (m_until_mapped.empty()) return;
  auto operations = std::move(m_until_mapped);
  m_until_mapped.clear();
  m_running_until_mapped = true;
  for (auto& operation : operations) {
    try {
      operation();
    } catch (...) {
    }
  }
  m_running_until_mapped = false;
}

void ShellWindow::apply_bounds(const json& bounds) {
  if (!bounds.is_object()) return;
  // A page's full screen is the page's: the window goes on reporting the
  // place, size and state it had before, until the window has left it.
  if (m_page_fullscreen) return;
  WindowBounds next = m_bounds;
  next.left = bounds.value("left", next.left);
  next.top = bounds.value("top", next.top);
  next.width = bounds.value("width", next.width);
  next.height = bounds.value("height", next.height);
  next.state = bounds.value("windowState", next.state);
  const bool had = m_have_bounds;
  const WindowBounds before = m_bounds;
  if (next.state == "fullscreen" && before.state != "fullscreen") {
    m_before_fullscreen = before;
    m_have_before_fullscreen = had;
  }
  m_bounds = next;
  m_have_bounds = true;
  if (next.state == "normal" && next.width > 0 && next.height > 0) {
    m_normal_bounds = next;
    m_have_normal_bounds = true;
  }
  if (!had || m_settling) return;
  if (next.width != before.width || next.height != before.height)
    queue_window_event(WindowEvent{WindowEvent::Kind::Resized, PhysicalSize{next.width, next.height}, {}});
  if (next.left != before.left || next.top != before.top)
    queue_window_event(WindowEvent{WindowEvent::Kind::Moved, {}, PhysicalPosition{next.left, next.top}});
}

// A change found by looking at the window reaches the listeners from the
// event loop, never inside the call that looked: a getter looks too, and a
// listener may call one while it holds a lock of its own (the window-state
// component does, on a close), which the change's listener then waits for.
void ShellWindow::queue_window_event(const WindowEvent& event) {
  m_app.post([weak = weak_from_this(), event]() {
    if (auto self = weak.lock(); self && !self->m_gone) self->emit_window_event(event);
  });
}

void ShellWindow::find_x_window() {
  if (m_x_window || m_gone || m_app.on_wayland()) return;
  m_x_window = m_app.unclaimed_x_window(*this);
  if (!m_x_window) return;
  m_app.watch_x_window(m_x_window);
  // The instance as the class: the program's name, not the browser's
  // rendering of the window's start address.
  (void)m_app.x11().set_class(m_x_window, m_app.window_class(), m_app.window_class());
  (void)m_app.x11().place_by_frame(m_x_window);
  // What was asked of the window before it was found.
  if (!m_decorated) (void)m_app.x11().set_decorations(m_x_window, false);
  if (!m_visible) (void)m_app.x11().withdraw(m_x_window);
  if (m_attributes.min_inner_size) {
    const double scale = m_app.device_scale();
    (void)m_app.x11().set_min_size(m_x_window, to_device_size(m_attributes.min_inner_size->width, scale),
                                   to_device_size(m_attributes.min_inner_size->height, scale));
  }
  keep_title();
}

// The browser titles its window after the page; the window's title is the
// shell's (its attribute or set_title), put back whenever the page changes it.
void ShellWindow::keep_title() {
  if (!m_x_window || m_attributes.title.empty()) return;
  if (!m_app.x11().has_title(m_x_window, m_attributes.title))
    (void)m_app.x11().set_title(m_x_window, m_attributes.title);
}

void ShellWindow::poll_bounds() {
  find_x_window();
  if (m_gone) return;
  // The window manager's view where there is one: the state it shows, the
  // page area's size and the frame's place.
  if (m_x_window) {
    auto state = m_app.x11().state(m_x_window);
    if (state) {
      const XWindowState& x = state.value();
      json bounds{{"left", x.x - x.frame_left}, {"top", x.y - x.frame_top}, {"width", x.width}, {"height", x.height}};
      bounds["windowState"] = x.minimized    ? "minimized"
                              : x.fullscreen ? "fullscreen"
                              : x.maximized  ? "maximized"
                                             : "normal";
      // A minimised window keeps the geometry it had.
      if (x.minimized || !x.mapped) bounds = json{{"windowState", bounds["windowState"]}};
      apply_bounds(bounds);
      if (x.mapped && !m_until_mapped.empty()) run_until_mapped();
      // Without the window manager's frame the window's own border resizes it.
      const bool border = !m_decorated && m_attributes.resizable && x.mapped && !x.minimized && !x.maximized &&
                          !x.fullscreen;
      (void)m_app.x11().set_resize_border(m_x_window, border, x.width, x.height);
      return;
    }
  }
  if (!m_window_id || m_poll_in_flight) return;
  m_poll_in_flight = true;
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  send("Browser.getWindowBounds", {{"windowId", *m_window_id}}, [weak](const Reply& reply) {
    auto self = weak.lock();
    if (!self) return;
    self->m_poll_in_flight = false;
    if (reply.ok && reply.result.contains("bounds") && !self->m_x_window)
      self->apply_bounds(device_bounds(reply.result["bounds"], self->m_app.device_scale()));
  });
}

void ShellWindow::set_bounds(json bounds) {
  if (!m_window_id) return;
  // The state asked for is the state from now on, until the browser says
  // otherwise.
  if (bounds.contains("windowState") && bounds["windowState"].is_string())
    m_bounds.state = bounds["windowState"].get<std::string>();
  if (m_settling) ++m_settle_pending;
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  send("Browser.setWindowBounds", {{"windowId", *m_window_id}, {"bounds", std::move(bounds)}},
       [weak](const Reply&) {
         auto self = weak.lock();
         if (!self) return;
         self->poll_bounds();
         if (self->m_settle_pending > 0 && --self->m_settle_pending == 0) self->settle_soon();
       });
}

Status ShellWindow::set_decorations(bool decorations) {
  if (m_gone) return gone();
  m_decorated = decorations;
  find_x_window();
  if (!m_x_window) return {};
  Status status = m_app.x11().set_decorations(m_x_window, decorations);
  poll_bounds();
  return status;
}

Status ShellWindow::unminimize() {
  return when_ready([this]() {
    if (m_bounds.state == "minimized") set_bounds({{"windowState", "normal"}});
  });
}

Status ShellWindow::show() {
  if (m_gone) return gone();
  m_visible = true;
  find_x_window();
  if (m_x_window) return m_app.x11().map(m_x_window);
  return {};
}

Status ShellWindow::hide() {
  if (m_gone) return gone();
  m_visible = false;
  find_x_window();
  if (m_x_window) return m_app.x11().withdraw(m_x_window);
  return {};
}

Status ShellWindow::set_focus() {
  return when_ready([this]() {
    if (!m_visible || m_bounds.state == "minimized") return;
    send("Page.bringToFront");
    // Raised with the launcher's activation identity when a second start
    // brought one (its X server time, "..._TIME<digits>").
    const std::string token = m_app.take_activation_token();
    if (m_app.on_wayland()) m_app.activate_with_token(token);
    std::uint32_t time = 0;
    if (const std::size_t at = token.rfind("_TIME"); at != std::string::npos) {
      const std::string digits = token.substr(at + 5);
      if (!digits.empty() && digits.size() <= 10 && digits.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long long value = std::stoull(digits);
        if (value <= 0xffffffffull) time = static_cast<std::uint32_t>(value);
      }
    }
    find_x_window();
    if (m_x_window) (void)m_app.x11().activate(m_x_window, time, token);
  });
}

Status ShellWindow::minimize() {
  return when_ready([this]() { set_bounds({{"windowState", "minimized"}}); });
}

// Maximised and back through the window manager itself where the window is
// on screen: it keeps the place and size from before, which the browser's
// own restore does not give back reliably.
void ShellWindow::set_maximized(bool maximized) {
  if (wait_until_mapped([this, maximized]() { set_maximized(maximized); })) return;
  find_x_window();
  auto state = m_x_window ? m_app.x11().state(m_x_window) : Result<XWindowState>(Error{"not found"});
  if (!state || !state.value().mapped || state.value().minimized || state.value().fullscreen ||
      !m_app.x11().set_maximized(m_x_window, maximized)) {
    set_bounds({{"windowState", maximized ? "maximized" : "normal"}});
    return;
  }
  m_bounds.state = maximized ? "maximized" : "normal";
}

Status ShellWindow::maximize() {
  return when_ready([this]() { set_maximized(true); });
}

Status ShellWindow::unmaximize() {
  return when_ready([this]() {
    if (m_bounds.state == "maximized") set_maximized(false);
  });
}

Status ShellWindow::toggle_maximize() {
  return when_ready([this]() { set_maximized(m_bounds.state != "maximized"); });
}

Status ShellWindow::set_fullscreen(bool fullscreen) {
  return when_ready([this, fullscreen]() {
    // Leaving full screen is all that is asked: a window that is not full
    // screen keeps its state (a maximised one stays maximised).
    if (fullscreen)
      set_bounds({{"windowState", "fullscreen"}});
    else if (m_bounds.state == "fullscreen")
      set_bounds({{"windowState", "normal"}});
  });
}

Status ShellWindow::set_title(std::string_view title) {
  if (m_gone) return gone();
  m_attributes.title = std::string(title);
  keep_title();
  return {};
}

Status ShellWindow::start_dragging() {
  if (m_gone) return gone();
  if (m_app.on_wayland()) return Error{"the engine cannot start a move of its window on Wayland"};
  find_x_window();
  if (!m_x_window) return Error{"the window is not shown yet"};
  auto pointer = m_app.x11().pointer();
  if (!pointer) return pointer.error();
  // No button held: nothing to follow.
  if (!pointer.value().primary || m_move_source) return {};
  auto state = m_app.x11().state(m_x_window);
  if (!state) return state.error();
  const XWindowState& x = state.value();
  // A maximised or full-screen window stays where it is, as the window
  // manager keeps it.
  if (x.maximized || x.fullscreen || x.minimized) return {};
  m_move.pointer_x = pointer.value().x;
  m_move.pointer_y = pointer.value().y;
  m_move.window_x = m_move.last_x = x.x - x.frame_left;
  m_move.window_y = m_move.last_y = x.y - x.frame_top;
  m_move_source = g_timeout_add(
      MOVE_FOLLOW_MS,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<ShellWindow*>(data);
        self->follow_pointer();
        return self->m_move_source ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      this);
  return {};
}

void ShellWindow::follow_pointer() {
  auto pointer = m_app.x11().pointer();
  if (m_gone || !m_x_window || !pointer || !pointer.value().primary) {
    m_move_source = 0;
    return;
  }
  const std::int32_t x = m_move.window_x + (pointer.value().x - m_move.pointer_x);
  const std::int32_t y = m_move.window_y + (pointer.value().y - m_move.pointer_y);
  if (x == m_move.last_x && y == m_move.last_y) return;
  m_move.last_x = x;
  m_move.last_y = y;
  (void)m_app.x11().move(m_x_window, x, y);
}

Result<PhysicalSize> ShellWindow::inner_size() {
  if (m_gone) return gone();
  if (m_x_window) poll_bounds();
  if (!m_have_bounds) {
    if (const auto asked = asked_inner_size()) return *asked;
    return Error{"the window is not shown yet"};
  }
  return PhysicalSize{m_bounds.width, m_bounds.height};
}

Result<PhysicalPosition> ShellWindow::outer_position() {
  if (m_gone) return gone();
  if (m_x_window) poll_bounds();
  if (!m_have_bounds) {
    // Just created: where it is being put.
    if (const auto place = creation_position()) return *place;
    return Error{"the window is not shown yet"};
  }
  return PhysicalPosition{m_bounds.left, m_bounds.top};
}

Result<bool> ShellWindow::is_maximized() {
  if (m_gone) return gone();
  if (m_x_window) poll_bounds();
  return m_bounds.state == "maximized";
}
Result<bool> ShellWindow::is_minimized() {
  if (m_gone) return gone();
  if (m_x_window) poll_bounds();
  return m_bounds.state == "minimized";
}
Result<bool> ShellWindow::is_fullscreen() {
  if (m_gone) return gone();
  if (m_x_window) poll_bounds();
  return m_bounds.state == "fullscreen";
}
Result<bool> ShellWindow::is_decorated() {
  if (m_gone) return gone();
  return m_decorated;
}
Result<bool> ShellWindow::is_visible() {
  if (m_gone) return gone();
  return m_visible;
}

Status ShellWindow::set_position(PhysicalPosition position) {
  if (!knows_its_position()) return m_gone ? gone() : Status{};
  return when_ready([this, position]() { set_geometry(position, std::nullopt); });
}

Status ShellWindow::set_size(PhysicalSize size) {
  return when_ready([this, size]() { set_geometry(std::nullopt, size); });
}

// The window's place and size go to the window manager on the shell's own
// connection once the window is on screen, in order with its maximise and
// its moves; the browser learns them from there. Before that, the browser
// is asked.
void ShellWindow::set_geometry(std::optional<PhysicalPosition> position, std::optional<PhysicalSize> size) {
  if (wait_until_mapped([this, position, size]() { set_geometry(position, size); })) return;
  find_x_window();
  auto state = m_x_window ? m_app.x11().state(m_x_window) : Result<XWindowState>(Error{"not found"});
  if (state && state.value().mapped) {
    if (size && m_app.x11().resize(m_x_window, size->width, size->height)) size.reset();
    if (position && m_app.x11().move(m_x_window, position->x, position->y)) position.reset();
  }
  // The browser's bounds are in its own units.
  const double scale = m_app.device_scale();
  json bounds = json::object();
  if (position) {
    bounds["left"] = std::lround(to_browser_units(position->x, scale));
    bounds["top"] = std::lround(to_browser_units(position->y, scale));
  }
  if (size) {
    bounds["width"] = std::max(1L, std::lround(to_browser_units(size->width, scale)));
    bounds["height"] = std::max(1L, std::lround(to_browser_units(size->height, scale)));
  }
  if (!bounds.empty()) set_bounds(std::move(bounds));
}

// The attributes' inner size (logical: the browser's units) in the screen's pixels.
std::optional<PhysicalSize> ShellWindow::asked_inner_size() const {
  if (!m_attributes.inner_size) return std::nullopt;
  const double scale = m_app.device_scale();
  return PhysicalSize{to_device_size(m_attributes.inner_size->width, scale),
                      to_device_size(m_attributes.inner_size->height, scale)};
}

// The browser's scale is asked once, by the first window, before any
// geometry is worked out from it; a browser that cannot say counts as 1.
void ShellWindow::with_device_scale(std::function<void()> then) {
  if (m_app.knows_device_scale()) {
    then();
    return;
  }
  send("Emulation.getScreenInfos", json::object(), [weak = weak_from_this(), then = std::move(then)](const Reply& reply) {
    auto self = weak.lock();
    if (!self) return;
    if (!self->m_app.knows_device_scale()) {
      const auto scale = reply.ok ? device_scale_of_screens(reply.result) : std::nullopt;
      self->m_app.set_device_scale(scale.value_or(1.0));
    }
    then();
  });
}

Result<std::vector<Monitor>> ShellWindow::available_monitors() {
  if (m_gone) return gone();
  const auto screen = m_app.x11().screen_size();
  if (!screen) return screen.error();
  return std::vector<Monitor>{Monitor{PhysicalPosition{0, 0}, PhysicalSize{screen.value().first, screen.value().second}}};
}

bool ShellWindow::knows_its_position() const { return !m_app.on_wayland(); }


}  // namespace velmoria::shell::chromium
