// A bridge call as a page sends it, {"id": …, "cmd": "…", "args": {…}}, read
// within the bridge's limits before any of it is copied or checked. Every
// backend reads its page's call text with this.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/json_limits.h"

namespace velmoria::shell {

// A call's whole text, and how deep its values may nest (the call object is
// depth 1, its arguments' object depth 2): far more than any command takes.
inline constexpr JsonLimits BRIDGE_CALL_LIMITS{64 * 1024, 8};
// The same bound for the arguments' text on its own (their object depth 1).
inline constexpr JsonLimits BRIDGE_ARGS_LIMITS{BRIDGE_CALL_LIMITS.max_bytes, BRIDGE_CALL_LIMITS.max_depth - 1};

struct BridgeCall {
  nlohmann::json id;  // the page's call id, echoed in the reply (null if unreadable)
  std::string command;
  nlohmann::json args = nlohmann::json::object();  // an object unless `args_fault` is set
  // Arguments too large or nested too deeply: the call is refused (after the
  // access check, see BridgeDispatcher::refuse_arguments) and nothing of
  // its arguments is kept.
  JsonFault args_fault = JsonFault::None;
};

struct BridgeCallError {
  nlohmann::json id;  // when it could be read, so the page's promise is rejected
  std::string message;
};

// Reads one call. The text must be a JSON object with a non-empty string
// command and, when present and not null, an object of arguments. A call
// larger than the limit has no readable id or command and is an error; a
// call whose arguments pass the depth limit keeps its id and command and
// gets `args_fault`.
struct BridgeCallReading {
  bool ok = false;
  BridgeCall call;
  BridgeCallError error;
};
[[nodiscard]] BridgeCallReading read_bridge_call(std::string_view text);

}  // namespace velmoria::shell
