// Putting the shell together: the context the assembly hands over, the
// components, the setup routine and the builder that makes the application.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "shell/shell.h"

namespace velmoria::shell {

// Where a script-bridge call comes from: a built-in page (local) or any
// other page, identified by the URL of the frame that really sent the call;
// and the same for the top-level page of the web view that frame is in. A
// call is judged on both, so a page framed by a foreign page does not act
// for it.
struct CallContext {
  enum class Kind { Local, Remote };
  struct Page {
    Kind kind = Kind::Remote;
    std::string url;  // Remote: the page's URL
  };
  Kind kind = Kind::Remote;
  std::string url;  // Remote: the calling frame's URL
  Page top;         // the top-level page; the frame itself for a top frame

  // A call from a top frame: the frame is its own top-level page.
  static CallContext local() { return {Kind::Local, {}, Page{Kind::Local, {}}}; }
  static CallContext remote(std::string url) {
    Page top{Kind::Remote, url};
    return {Kind::Remote, std::move(url), std::move(top)};
  }
  // The same frame as a sub-frame of `top_page` (a top-frame context).
  [[nodiscard]] CallContext within(const CallContext& top_page) const {
    CallContext framed = *this;
    framed.top = Page{top_page.kind, top_page.url};
    return framed;
  }
};

// Decides whether a bridge command may run for a call; checked before every
// command.
using AccessCheck = std::function<bool(std::string_view command, std::string_view window_label,
                                       std::string_view webview_label, const CallContext& context)>;

// A built-in page as the asset host serves it. There are no other headers:
// in particular no Content-Security-Policy.
struct AssetResponse {
  std::string body;
  std::string content_type;
};
using AssetServer = std::function<AssetResponse(std::string_view path)>;

// Everything the shell takes from the program's configuration record.
struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  // The page global of the script bridge, installed in every page of every
  // window before the page's own scripts.
  std::string bridge_global = "velmoriaDesktop";
  bool bridge_global_in_pages = true;
  std::vector<std::string> deep_link_schemes;
  // Where the built-in pages live: the shell's own URL scheme and the asset
  // host, asset_scheme "://" asset_host "/<path>". Frames there are the
  // shell's local pages.
  std::string asset_scheme;
  std::string asset_host;
  AccessCheck access_check;
  AssetServer serve_asset;
  // Whether a page is one of the program's own (its one trust rule). A
  // backend whose engine tells which frame asks for a permission refuses
  // the requests of sub-frames that are not; empty: none is.
  std::function<bool(const url::Url& page)> is_own_page;
  // Default icon of every window: PNG bytes (may be empty).
  std::string window_icon_png;
  // Hosts whose name lookup the engine may start while the first window is
  // being set up (the service's host), so the first load does not wait.
  std::vector<std::string> warm_up_hosts;
  // Origins ("https://host") whose pages hold the notification and screen
  // wake lock permissions from the start, without a request.
  std::vector<std::string> granted_origins;
  // The desktop entry's name without ".desktop", for the notifications.
  std::string desktop_entry;
};

class Component {
 public:
  virtual ~Component() = default;
  [[nodiscard]] virtual std::string_view name() const = 0;
  // Runs while the application is built, in registration order, with the
  // program's command line (program path first). A failure stops the build.
  virtual Status initialize(Application& app, const Context& context,
                            const std::vector<std::string>& argv) = 0;
  // Right after a window and its web view have been created.
  virtual void on_window_created(Application& /*app*/, Window& /*window*/) {}
  // On the orderly way out, after the event loop has ended, in registration
  // order.
  virtual void on_exit(Application& /*app*/) {}
};

using SetupRoutine = std::function<Status(Application& app)>;

class RunningApplication {
 public:
  virtual ~RunningApplication() = default;
  [[nodiscard]] virtual Application& app() = 0;
  // Runs the event loop; the setup routine runs once when it is ready. Returns
  // the exit status when the last window has closed (or exit was asked),
  // after the components finished.
  virtual int run() = 0;
};

class Builder {
 public:
  virtual ~Builder() = default;
  virtual void add_component(std::unique_ptr<Component> component) = 0;
  virtual void setup(SetupRoutine routine) = 0;
  // Creates the event loop and initialises the components in registration
  // order. A backend may open the display only after the first component
  // (single-instance) has initialised, so a second copy never touches it.
  [[nodiscard]] virtual Result<std::unique_ptr<RunningApplication>> build(
      Context context, std::vector<std::string> argv) = 0;
};

// The platform's builder with its default settings (on Linux, that of the
// engine whose client module is loaded).
[[nodiscard]] std::unique_ptr<Builder> make_default_builder();
// The platform's `opener` component (the desktop's default handlers).
[[nodiscard]] std::unique_ptr<Component> make_opener_component();
// The program's own command line as the platform reports it, program path
// first (on Linux from /proc/self/cmdline).
[[nodiscard]] std::vector<std::string> process_command_line();

}  // namespace velmoria::shell
