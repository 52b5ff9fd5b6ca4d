// The native end of the script bridge's channel: what the isolated relay
// script of a frame sends, the context of the call decided from the frame's
// own address, and the reply texts the relay hands back to the page.
// No toolkit types here.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/builder.h"
#include "shell/json_limits.h"
#include "shell/result.h"

namespace velmoria::shell::gtk {

// One call as the relay reports it.
struct RelayedCall {
  std::string frame_url;  // location.href of the frame that dispatched it
  bool top_frame = false;
  bool opened_window = false;  // the frame's top window was opened by page script
  nlohmann::json id;      // the page's call id, echoed in the reply (null if unreadable)
  std::string command;
  nlohmann::json args;    // always an object
  JsonFault args_fault = JsonFault::None;  // past the bridge's limits: refused, `args` empty
};

// The relay's message: a few flat members and the page's call text, which
// BRIDGE_CALL_LIMITS bounds in turn (the rest is the frame's address).
inline constexpr JsonLimits RELAY_MESSAGE_LIMITS{4 * 1024 * 1024, 1};

// Reads a relay message. A message that the relay itself did not form is
// an error; a well-formed message with a malformed call inside (not JSON,
// too large, no command, arguments that are not an object) is an error too,
// with the call's id when it could be read, so the page's promise is
// rejected. Arguments nested too deeply give a call with `args_fault`.
struct RelayParseError {
  nlohmann::json id;
  std::string message;
};
[[nodiscard]] std::variant<RelayedCall, RelayParseError> parse_relayed_call(std::string_view message);

// Local when the frame is a built-in page: the shell's own scheme on the
// asset host, as the configuration record gives them (`shell_context`). Any
// other frame is remote with its own address (serialized as parsed; as it
// came when it does not parse, which no pattern matches).
[[nodiscard]] CallContext call_context_for_frame(std::string_view frame_url, const Context& shell_context);

// The context of a relayed call: its frame's, within the top-level page of
// the web view. A top frame is its own top page; a sub-frame's top page is
// `top_page_uri`, the web view's committed document (none when empty, which
// no grant matches).
[[nodiscard]] CallContext call_context_for_call(const RelayedCall& call, std::string_view top_page_uri,
                                                const Context& shell_context);

// Reply texts: {"id":…,"ok":true,"value":…} and {"id":…,"ok":false,"error":"…"}.
[[nodiscard]] std::string bridge_reply_value(const nlohmann::json& id, const nlohmann::json& value);
[[nodiscard]] std::string bridge_reply_error(const nlohmann::json& id, std::string_view message);

}  // namespace velmoria::shell::gtk
