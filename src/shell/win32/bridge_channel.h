// The native end of the script bridge on WebView2: a call as the relay
// posts it (the page global's own text: id, command, arguments), the call's
// context from the sender the engine reports (the document that posted it,
// and the top-level page for a sub-frame), and the reply the relay takes
// back. No engine types here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/builder.h"

namespace velmoria::shell::win32 {

struct BridgeCall {
  nlohmann::json id;  // the page's call id, echoed in the reply (null if unreadable)
  std::string command;
  nlohmann::json args;  // always an object
};

// A message that is no call (not JSON, no command, arguments that are not
// an object): rejected, with the call's id when it could be read.
struct BridgeCallError {
  nlohmann::json id;
  std::string message;
};

[[nodiscard]] std::variant<BridgeCall, BridgeCallError> parse_bridge_call(std::string_view message);

// The context of a call from the document at `sender` (the engine's report
// of the message's source): for the top frame, its own; for a sub-frame,
// within `top_page`, the web view's current top-level document (none when
// empty, which no grant matches).
[[nodiscard]] CallContext call_context_for_sender(std::string_view sender, bool top_frame,
                                                  std::string_view top_page, const Context& shell_context);

// The message posted back to the relay (as JSON): the reply marked as the
// bridge's, {"velmoriaBridgeReply":true,"reply":{"id":…,"ok":…,"value"|"error":…}}.
[[nodiscard]] std::string bridge_reply_value(const nlohmann::json& id, const nlohmann::json& value);
[[nodiscard]] std::string bridge_reply_error(const nlohmann::json& id, std::string_view message);

}  // namespace velmoria::shell::win32
