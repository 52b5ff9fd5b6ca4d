/*
 * Parses the text once within the limits, then fills one reading in the order id, command,
 * arguments. The id comes first so that a later failure can still carry it back to the page.
 */
#include "shell/bridge_call.h"

namespace velmoria::shell {

using Json = nlohmann::json;

BridgeCallReading read_bridge_call(std::string_view text) {
  BridgeCallReading reading;
  auto fail = [&reading](std::string message) -> BridgeCallReading& {
    reading.ok = false;
    reading.error.id = reading.call.id;
    reading.error.message = std::move(message);
    return reading;
  };
  LimitedJson parsed = parse_json_within(text, BRIDGE_CALL_LIMITS);
  if (parsed.fault == JsonFault::TooLarge)
    return fail("malformed bridge call: " + json_fault_text(parsed.fault, BRIDGE_CALL_LIMITS));
  const Json& inner = parsed.value;
  if (!inner.is_object()) return fail("malformed bridge call: not a JSON object");
  // An id of another type is not an error: it stays null and the reading goes on.
  if (const auto id = inner.find("id"); id != inner.end() && (id->is_string() || id->is_number()))
    reading.call.id = *id;
  const auto cmd = inner.find("cmd");
  if (cmd == inner.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return fail("malformed bridge call: the command must be a non-empty string");
  reading.call.command = cmd->get<std::string>();
  if (parsed.fault == JsonFault::TooDeep) {
    // Only the arguments can hold what was left out: the id and the command
    // were read whole, or the checks above failed.
    reading.call.args = Json::object();
    // The reading still counts as ok, so a caller has to look at `args_fault` before using the
    // arguments, which are an empty object here, not what the page sent.
    reading.call.args_fault = JsonFault::TooDeep;
    reading.ok = true;
    return reading;
  }
  const auto args = inner.find("args");
  if (args == inner.end() || args->is_null()) {
    reading.call.args = Json::object();
  } else if (args->is_object()) {
    reading.call.args = *args;
  } else {
    return fail("malformed bridge call: the arguments of " + reading.call.command + " must be an object");
  }
  reading.ok = true;
  return reading;
}

}  // namespace velmoria::shell
