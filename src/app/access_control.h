// Which script-bridge commands a page may call: the grants, the table they
// are flattened into, and the check the shell runs before every command.
//
// Two grants open seven window commands, to the main window only: to the
// built-in pages (local) and to the service's https pages on the trusted
// hosts. Nothing else is granted to any page or any window; pop-up windows
// get nothing.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge_dispatcher.h"
#include "shell/builder.h"
#include "url/pattern/url_pattern.h"
#include "url/url.h"

namespace velmoria::app {

// The window commands the grants open, in name order.
inline constexpr std::array<std::string_view, 7> WINDOW_CONTROL_COMMANDS{
    "plugin:window|close",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_maximized",
    "plugin:window|minimize",
    "plugin:window|set_decorations",
    "plugin:window|start_dragging",
    "plugin:window|toggle_maximize",
};

// The frame command, which only the service's grant opens.
inline constexpr std::string_view SET_DECORATIONS_COMMAND = "plugin:window|set_decorations";

inline constexpr std::string_view LOCAL_WINDOW_CONTROLS = "local-window-controls";
inline constexpr std::string_view SERVICE_WINDOW_CONTROLS = "service-window-controls";

// The text a refused call is rejected with ("{}" is the full command name).
using shell::ACL_REJECTION_FORMAT;
using shell::acl_rejection_message;

// A grant: which commands it opens, to which windows or web views (glob
// patterns on their labels), for local pages and for remote pages whose URL
// matches one of its URL patterns (constructor strings of the URL Pattern
// Standard).
struct AccessGrant {
  std::string_view identifier;
  std::vector<std::string> window_labels;
  std::vector<std::string> webview_labels;
  bool local = false;
  std::vector<std::string> remote_urls;
  std::vector<std::string_view> commands;
};

// The grants the program defines: local-window-controls, then
// service-window-controls (remote patterns "https://" + host + "/*" for each
// entry of TRUSTED_HOSTS, in its order).
[[nodiscard]] std::vector<AccessGrant> make_access_grants();

// One entry of the flattened table: a context (local, or remote with one URL
// pattern) and the label patterns of its grant.
struct AccessRule {
  enum class Context : std::uint8_t { Local, Remote };
  Context context = Context::Local;
  std::string url_pattern;                  // Remote: the pattern text
  std::optional<url::UrlPattern> compiled;  // Remote: absent when it failed to compile
  std::string compile_error;                // Remote: why it failed (then it matches nothing)
  std::vector<std::string> window_labels;
  std::vector<std::string> webview_labels;
};

using AllowedCommands = std::map<std::string, std::vector<AccessRule>, std::less<>>;

// Flattens grants: taken in order of identifier; within a grant, for each
// command it grants, the local entry first, then one remote entry per URL
// pattern in order.
[[nodiscard]] AllowedCommands flatten_grants(std::span<const AccessGrant> grants);

// The table of the grants in force (those the configuration record names),
// built once, on first use; the assembly builds it on its configuration
// thread. Thread-safe.
[[nodiscard]] const AllowedCommands& ALLOWED_COMMANDS();

// A small glob on labels: "*" any run (possibly empty), "?" one character,
// anything else itself. "main" matches exactly "main".
[[nodiscard]] bool glob_matches(std::string_view pattern, std::string_view text) noexcept;

// True when `table` has an entry for the command whose context matches the
// calling frame, and one whose context matches the top-level page of its web
// view, each with window patterns that match the window label or web-view
// patterns that match the web-view label. A local entry matches only a local
// page; a remote entry only a remote page whose URL parses and matches the
// entry's pattern.
[[nodiscard]] bool is_call_allowed(const AllowedCommands& table, std::string_view command,
                                   std::string_view window_label, std::string_view webview_label,
                                   const shell::CallContext& context);
// The same against ALLOWED_COMMANDS: the shell's access check.
[[nodiscard]] bool is_call_allowed(std::string_view command, std::string_view window_label,
                                   std::string_view webview_label, const shell::CallContext& context);

// The context of a call from a frame at `frame_url`: local for the built-in
// pages, which the shell serves on its own scheme at the asset host; remote
// for everything else. A page at "http://" + the asset host is not one the
// shell serves here (it would come from whatever answers on loopback), so
// it is remote, and no grant matches it.
[[nodiscard]] shell::CallContext call_context_for(const url::Url& frame_url);

}  // namespace velmoria::app
