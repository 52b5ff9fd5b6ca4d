// Fuzzes the script bridge: a call's command text, JSON arguments and the
// calling frame's address (and that of its top-level page), from a window
// and web view picked by the first byte, through the dispatcher with the
// program's own access check, over a fake shell with the main window and a
// pop-up. Input: one selector byte, then command, arguments, frame URL and
// top-level page URL separated by zero bytes. Checks:
// - what may run is decided here from the grants as written (the seven
//   window commands, for the main window whatever its web view's label
//   (the grants name windows, not web views), from frames that
//   are built-in pages or service pages -- https on a trusted host, no
//   port -- within a top-level page of either kind), and the access check
//   agrees with it on every call;
// - every refused call is answered with exactly "Command <name> not allowed
//   by ACL" and nothing of it runs (the fake shell records no operation);
// - an allowed call never gets that answer, and acts on the main window
//   only (nothing else of the shell is asked for or driven);
// - arguments larger than the bridge's limit, or nested deeper (counted
//   here over the text itself), are refused and nothing of the call runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/access_control.h"
#include "app/trusted_origins.h"
#include "fake/fake_shell.h"
#include "shell/bridge_call.h"
#include "shell/bridge_dispatcher.h"
#include "url/url.h"

namespace {

using namespace velmoria;
using shell::CallContext;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bridge_dispatch_fuzz invariant broken: %s\n", what);
  std::abort();
}

std::string_view next_piece(std::string_view& rest) {
  const std::size_t at = rest.find('\0');
  const std::string_view piece = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
  return piece;
}

bool is_service_page(std::string_view address) {
  const auto url = url::Url::parse(address);
  if (!url || url->scheme() != "https" || url->port()) return false;
  for (std::string_view host : app::TRUSTED_HOSTS) {
    if (url->host() == std::optional<std::string_view>{host}) return true;
  }
  return false;
}

// How deep brackets nest in the text, outside strings (whatever the text
// is; for JSON, the depth of its containers).
std::size_t nesting(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return deepest;
}

bool may_call(CallContext::Kind kind, std::string_view address) {
  return kind == CallContext::Kind::Local || is_service_page(address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view WINDOWS[] = {"main", "popup-0", "popup-1", ""};
  const std::uint8_t selector = data[0];
  const std::string_view window = WINDOWS[selector & 3];
  const std::string_view webview = (selector & 4) ? WINDOWS[(selector >> 5) & 3] : window;
  const auto frame_kind = (selector & 8) ? CallContext::Kind::Local : CallContext::Kind::Remote;
  const auto top_kind = (selector & 16) ? CallContext::Kind::Local : CallContext::Kind::Remote;

  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view command = next_piece(rest);
  const std::string_view args = next_piece(rest);
  const std::string_view frame_url = next_piece(rest);
  const std::string_view top_url = next_piece(rest);

  CallContext context;
  context.kind = frame_kind;
  context.url = frame_kind == CallContext::Kind::Remote ? std::string(frame_url) : std::string();
  context.top = CallContext::Page{top_kind, top_kind == CallContext::Kind::Remote ? std::string(top_url) : ""};

  const bool granted =
      std::find(app::WINDOW_CONTROL_COMMANDS.begin(), app::WINDOW_CONTROL_COMMANDS.end(), command) !=
          app::WINDOW_CONTROL_COMMANDS.end() &&
      window == "main" && may_call(frame_kind, context.url) &&
      may_call(top_kind, context.top.url);
  if (app::is_call_allowed(command, window, webview, context) != granted) {
    fail("the access check and the grants disagree");
  }

  fake::FakeApplication application;
  application.add_window("main");
  application.add_window("popup-0");
  const std::size_t before = application.log().entries().size();
  shell::BridgeDispatcher dispatcher(application, [](std::string_view c, std::string_view w,
                                                     std::string_view v, const CallContext& x) {
    return app::is_call_allowed(c, w, v, x);
  });
  const shell::BridgeReply reply = dispatcher.dispatch(window, webview, context, command, args);
  const auto& log = application.log().entries();
  const std::string rejection = shell::acl_rejection_message(command);

  if (!granted) {
    if (reply != shell::BridgeReply::error(rejection)) fail("a refusal without the exact rejection text");
    if (log.size() != before) fail("a refused call ran an operation");
    return 0;
  }
  if (!reply.ok && reply.json == rejection) fail("an allowed call got the rejection text");
  if (args.size() > shell::BRIDGE_ARGS_LIMITS.max_bytes || nesting(args) > shell::BRIDGE_ARGS_LIMITS.max_depth) {
    if (reply.ok) fail("arguments past the limits were taken");
    if (log.size() != before) fail("a call with arguments past the limits ran an operation");
  }
  for (std::size_t i = before; i < log.size(); ++i) {
    const std::string_view entry = log[i];
    if (entry != "get_window(main)" && !entry.starts_with("main.")) {
      fail("an allowed call reached another window or the shell");
    }
  }
  return 0;
}
