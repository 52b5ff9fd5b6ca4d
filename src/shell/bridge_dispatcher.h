// The script bridge's native side, as every backend runs it: a page invoked
// a named command with a JSON object of arguments; the backend says which
// window and web view the call came from and the context of the frame that
// really sent it; the dispatcher checks, validates, runs and answers.
//
// Order of a call, and why:
//   1. The access check, on the command name and the caller's window,
//      web view and context (the calling frame and the top-level page it
//      is shown in) -- all of which the backend decided, none of
//      which the page supplies. A refused call is answered with
//      "Command <name> not allowed by ACL" and nothing else: the arguments
//      are not even parsed, so a refused page learns nothing (not whether
//      the command exists, nor what its arguments are) and nothing runs.
//   2. The command must be one the dispatcher knows.
//   3. The arguments must be a JSON object with exactly the command's
//      arguments, each of its type, read within BRIDGE_CALL_LIMITS.
//      Missing, extra or mistyped arguments, text that is not JSON, JSON
//      that is not an object, too large or nested too deeply: rejected with
//      a message that names the problem; nothing runs.
//   4. Window commands act on the window named by `label`, which must be
//      the calling window's own label. The grants say which windows may
//      call a command, so a command that reached here was granted to the
//      caller's window -- not to whichever window the page names. A page
//      in "main" therefore cannot drive a pop-up (or any other window) by
//      passing its label; every other label gets the same answer whether
//      or not such a window exists.
//   5. The command runs on the UI thread (the caller's thread); its result
//      is the reply.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/builder.h"
#include "shell/json_limits.h"
#include "shell/shell.h"

namespace velmoria::shell {

// The text of a refused call; "{}" stands for the full command name.
inline constexpr std::string_view ACL_REJECTION_FORMAT = "Command {} not allowed by ACL";

// The context of a call from a top frame at `frame_url` (its own top-level
// page): local for a built-in page (`asset_scheme` on `asset_host` without
// a port, from the configuration record: Context), remote with the URL for every other
// page. The one rule; backends and the access tables use it, and a
// sub-frame's call takes the context of its frame within that of its top
// page (CallContext::within).
[[nodiscard]] CallContext call_context_for(const url::Url& frame_url, std::string_view asset_scheme,
                                           std::string_view asset_host);

// ACL_REJECTION_FORMAT with the command name in place of "{}".
[[nodiscard]] inline std::string acl_rejection_message(std::string_view command) {
  constexpr std::string_view placeholder = "{}";
  const std::size_t at = ACL_REJECTION_FORMAT.find(placeholder);
  std::string text{ACL_REJECTION_FORMAT.substr(0, at)};
  text += command;
  text += ACL_REJECTION_FORMAT.substr(at + placeholder.size());
  return text;
}

// The answer to a bridge call. ok: `json` is the result as JSON text
// ("null" for commands without a result, "true"/"false" for the queries);
// otherwise `json` is the error message text the promise is rejected with.
struct BridgeReply {
  bool ok = false;
  std::string json;

  [[nodiscard]] static BridgeReply result(std::string json_text) { return {true, std::move(json_text)}; }
  [[nodiscard]] static BridgeReply error(std::string message) { return {false, std::move(message)}; }
  friend bool operator==(const BridgeReply&, const BridgeReply&) = default;
};

class BridgeDispatcher {
 public:
  // An empty access check refuses every call.
  BridgeDispatcher(Application& app, AccessCheck access_check)
      : m_app(app), m_access_check(std::move(access_check)) {}

  // Handles one bridge call; see the order above. Never throws.
  [[nodiscard]] BridgeReply dispatch(std::string_view window_label, std::string_view webview_label,
                                     const CallContext& context, std::string_view command,
                                     std::string_view args_json) noexcept;

  // The answer to a call whose arguments a backend found past the bridge's
  // limits while reading the call (read_bridge_call): the access check
  // first, as for any call, then "invalid arguments for <name>: <fault>".
  // Nothing runs. Never throws.
  [[nodiscard]] BridgeReply refuse_arguments(std::string_view window_label, std::string_view webview_label,
                                             const CallContext& context, std::string_view command,
                                             JsonFault fault) noexcept;

  // Every command the dispatcher knows, in a fixed order: the window
  // commands ("plugin:window|..."), then those of the deep-link, opener and
  // window-state components.
  [[nodiscard]] static std::span<const std::string_view> known_commands() noexcept;

 private:
  Application& m_app;
  AccessCheck m_access_check;
};

}  // namespace velmoria::shell
