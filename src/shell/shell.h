// The window shell as the program's routines see it: the application, its
// windows by label, each window's web view, application events, and the
// components (single-instance, deep-link, opener, window-state).
//
// Every operation here is called on the UI thread and returns at once; none
// blocks on the engine. Backends: src/shell/gtk (GTK 3 + WebKitGTK) and the
// in-memory fake under tests/.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "url/url.h"

namespace velmoria::engine {
class Controller;
}

namespace velmoria::shell {

class Application;
class Window;

struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A monitor's full area in physical pixels of the virtual screen.
struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
};

// The engine environment of a web view. A new web view created in it shares
// the requester's engine process and session, so the requesting page can
// script it (window.open). Opaque to the routines; the backend fills it in.
struct EngineEnvironment {
  std::shared_ptr<void> handle;
};

// Who asked for a navigation or a new window, as far as the engine tells.
struct RequestOrigin {
  // The page that asked: the web view's committed page when the engine shows
  // that its own frames started the request (not a frame of another origin
  // inside it); for a pop-up, the page of the window that opened it (a
  // pop-up acts for its opener). Absent while no page has committed, and
  // whenever the engine does not show who asked: such a request acts for
  // no page.
  std::optional<url::Url> page;
  // Non-zero when the engine says a person asked (a click or a key press):
  // the number of that input event, the same for every request it causes.
  std::uint64_t gesture = 0;
};

// What a page asked for with a new-window request.
struct NewWindowFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  EngineEnvironment environment;
  RequestOrigin origin;
};

// The answer to a new-window request. There is no third answer: the engine
// never opens a window of its own.
struct NewWindowDecision {
  enum class Kind { Refuse, UseWindow };
  Kind kind = Kind::Refuse;
  std::shared_ptr<Window> window;  // set for UseWindow

  static NewWindowDecision refuse() { return {}; }
  static NewWindowDecision use(std::shared_ptr<Window> window) {
    return {Kind::UseWindow, std::move(window)};
  }
};

enum class PageLoadPhase { Started, Finished };

// Called before every top-level navigation of the window's web view, the
// loads the program starts itself included. True lets it go on; false
// cancels it and the web view stays on its page. Targets that do not parse
// are cancelled by the shell without asking. Navigations of sub-frames never
// reach it: those to web schemes (https, http, data, blob, about) follow the
// engine's own rules, those to any other scheme are cancelled quietly.
using NavigationHandler = std::function<bool(const url::Url& target, const RequestOrigin& origin)>;
// Called for every new-window request of the web view. An empty requested URL
// arrives as about:blank; one that does not parse is refused without asking.
// A window without this handler refuses every request.
using NewWindowHandler =
    std::function<NewWindowDecision(const url::Url& requested, NewWindowFeatures features)>;
// Called when the web view starts to load new content and when the load has
// finished, with the web view's current URL (not reported when it does not
// parse).
using PageLoadHandler =
    std::function<void(Window& window, const url::Url& current, PageLoadPhase phase)>;

// A download that a page of the window's web view started, as the shell
// knows it when the engine reports it.
struct DownloadRequest {
  // What is downloaded: the download request's URL (absent when it does not
  // parse).
  std::optional<url::Url> source;
  // The Referer the engine sent with the request: the document that started
  // the download. Absent when there was none (blob: and data: downloads, a
  // page that withholds it) or it does not parse.
  std::optional<url::Url> referrer;
  // The page the web view had committed when the download started (not a
  // provisional address); absent before the first commit.
  std::optional<url::Url> page;
  // The frame that started the download, as far as there is proof of it: the
  // engine's own report of the frame, or the voucher of a frame of the
  // program's own (its page followed a link, or pointed a frame somewhere,
  // just before; see shell/attribution.h). Absent without proof: then it is
  // taken as a foreign frame's.
  std::optional<url::Url> requester;
};

enum class DownloadDecision { Cancel, Save };

// Called when a page of the window's web view starts a download. Save writes
// it into the user's download folder under a name that replaces no existing
// file and never with an execute bit; Cancel stops it. A window without this
// handler cancels every download, as does the shell for a download no window
// of its own started.
using DownloadHandler = std::function<DownloadDecision(const DownloadRequest& request)>;

// Where a new window's web view starts.
struct WebViewUrl {
  enum class Kind { App, External };
  Kind kind = Kind::App;
  // App: a path of the built-in pages ("index.html"), served from the asset
  // host. External: an absolute URL ("about:blank").
  std::string value;

  static WebViewUrl app(std::string path) { return {Kind::App, std::move(path)}; }
  static WebViewUrl external(std::string url) { return {Kind::External, std::move(url)}; }
};

// Attributes of a window built by create_window. Anything not set keeps the
// shell's default: resizable, decorated, shown and focused, not maximised,
// not full screen, shown in the task bar, centred only when asked.
struct WindowAttributes {
  std::string label;
  WebViewUrl url = WebViewUrl::app("index.html");
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;
  bool center = false;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true;
  bool visible = true;
  bool focused = true;
  std::optional<Rgba> background_color;  // window and web view alike
  // Scripts run in the main frame of every page before the page's own.
  std::vector<std::string> main_frame_init_scripts;
  // The engine environment to create the web view in (pop-ups); empty for
  // a web view of its own.
  EngineEnvironment environment;
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  PageLoadHandler on_page_load;
  DownloadHandler on_download;
};

// Events of one window, for the window-state component.
struct WindowEvent {
  enum class Kind { Resized, Moved, CloseRequested, Destroyed };
  Kind kind;
  PhysicalSize size;          // Resized: the new inner size
  PhysicalPosition position;  // Moved: the new outer position
};
using WindowEventHandler = std::function<void(Window& window, const WindowEvent& event)>;

// Raised by the shell when the user clicks a notification that a page of a
// window showed; the payload is the window's label as a JSON string. The
// click has already reached the page.
inline constexpr std::string_view NOTIFICATION_CLICKED_EVENT = "notification://clicked";

class Window {
 public:
  virtual ~Window() = default;

  [[nodiscard]] virtual const std::string& label() const = 0;

  // Asks the window to close as the user's close button would.
  virtual Status close() = 0;
  // Turns the native frame (title bar and borders) on or off.
  virtual Status set_decorations(bool decorations) = 0;
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  // Gives the window the focus. Does nothing when it already has it, is
  // hidden or is minimised.
  virtual Status set_focus() = 0;
  virtual Status minimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status toggle_maximize() = 0;
  virtual Status set_fullscreen(bool fullscreen) = 0;
  virtual Status set_title(std::string_view title) = 0;
  // A system move of the window that follows the pressed mouse button.
  virtual Status start_dragging() = 0;

  [[nodiscard]] virtual Result<PhysicalSize> inner_size() = 0;
  [[nodiscard]] virtual Result<PhysicalPosition> outer_position() = 0;
  [[nodiscard]] virtual Result<bool> is_maximized() = 0;
  [[nodiscard]] virtual Result<bool> is_minimized() = 0;
  [[nodiscard]] virtual Result<bool> is_fullscreen() = 0;
  [[nodiscard]] virtual Result<bool> is_decorated() = 0;
  [[nodiscard]] virtual Result<bool> is_visible() = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status set_size(PhysicalSize inner_size) = 0;
  // The monitors in the order the system lists them.
  [[nodiscard]] virtual Result<std::vector<Monitor>> available_monitors() = 0;
  // False where the display lets no program know or choose where its window
  // is (a Wayland session): outer_position() then tells nothing true and
  // set_position() is not carried out, the place is the compositor's.
  [[nodiscard]] virtual bool knows_its_position() const { return true; }

  // Navigates the window's web view (through its navigation handler).
  virtual Status navigate(const url::Url& target) = 0;
  // Runs `routine` with the web view's engine controller on the UI thread,
  // later, from the event loop. Fails when the request cannot be accepted
  // (the window is gone, the loop is ending).
  virtual Status with_webview(std::function<void(engine::Controller&)> routine) = 0;

  // Listens to this window's events for its whole life.
  virtual void on_window_event(WindowEventHandler handler) = 0;
};

// The `deep-link` component: its current links and its command-line handling.
class DeepLink {
 public:
  virtual ~DeepLink() = default;
  // The links accepted so far: absent until one is accepted.
  [[nodiscard]] virtual Result<std::optional<std::vector<url::Url>>> get_current() = 0;
  // Applies the acceptance rules to a command line (program path first).
  virtual void handle_cli(const std::vector<std::string>& args) = 0;
};

// The `opener` component.
class Opener {
 public:
  virtual ~Opener() = default;
  // Opens the URL text with the desktop's default handler for its scheme.
  virtual Status open_url(std::string_view url) = 0;
};

using EventHandler = std::function<void(std::string_view json_payload)>;

class Application {
 public:
  virtual ~Application() = default;

  // The open window of that label, or null.
  [[nodiscard]] virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  // Builds a window with its web view. Labels are unique among open windows.
  [[nodiscard]] virtual Result<std::shared_ptr<Window>> create_window(WindowAttributes attributes) = 0;
  // Every open window, in creation order.
  [[nodiscard]] virtual std::vector<std::shared_ptr<Window>> windows() = 0;

  // Raises an application event; listeners of any target get the payload
  // (JSON text) later on the UI thread, in the order raised.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Listens to an application event for any target, for the program's life.
  virtual void listen_any(std::string event, EventHandler handler) = 0;

  // Components; null when not registered.
  [[nodiscard]] virtual DeepLink* deep_link() = 0;
  [[nodiscard]] virtual Opener* opener() = 0;

  // Ends the event loop in the orderly way (components finish their work).
  virtual void exit(int status) = 0;
  // Runs `task` on the UI thread, later, from the event loop. The only
  // operation that may be called from any thread.
  virtual void post(std::function<void()> task) = 0;
  // The launcher's activation identity that came with a second start (a
  // startup-notification id or an activation token): the next raise of a
  // window presents it with this identity. A shell without such a notion
  // drops it.
  virtual void set_activation_token(std::string /*token*/) {}
  // Runs `task` once on the UI thread, from the event loop, when `delay` has
  // passed. Fails when the loop is ending; a task still waiting when the
  // application ends never runs.
  virtual Status run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

}  // namespace velmoria::shell
