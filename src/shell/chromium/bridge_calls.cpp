/*
 * Turns a relay's text payload into one typed message and builds the JSON texts that answer a
 * call. The "kind" field picks the branch, and a branch checks that its fields exist and have the
 * right type before it reads them; a payload that fails becomes NotAMessage. A page's call travels
 * as JSON text inside the message, so it is parsed a second time, and the id found there is what
 * the replies carry.
 */
#include "shell/chromium/bridge_calls.h"

#include <cmath>

#include "shell/bridge_call.h"
#include "shell/chromium/protocol_client.h"

namespace velmoria::shell::chromium {

using json = nlohmann::json;

RelayMessage parse_relay_message(std::string_view payload) {
  const json message = parse_bounded(payload);
  if (!message.is_object()) return NotAMessage{};
  const auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return NotAMessage{};
  if (*kind == "input") return InputNote{};
  if (*kind == "leave-fullscreen") return LeaveFullScreen{};
  if (*kind == "print") return PrintRequest{};
  if (*kind == "edit") {
    const auto op = message.find("op");
    if (op == message.end() || !op->is_string()) return NotAMessage{};
    // EditCommand gets the word from this list, so its op can hold no other text.
    for (const char* known : {"cut", "copy", "paste", "selectAll"})
      if (*op == known) return EditCommand{known};
    return NotAMessage{};
  }
  if (*kind == "scale") {
    const auto ratio = message.find("ratio");
    if (ratio == message.end() || !ratio->is_number()) return NotAMessage{};
    const double value = ratio->get<double>();
    if (!std::isfinite(value) || value <= 0) return NotAMessage{};
    return PageScale{value};
  }
  if (*kind == "page-fullscreen") {
    const auto on = message.find("on");
    if (on == message.end() || !on->is_boolean()) return NotAMessage{};
    return PageFullScreen{on->get<bool>()};
  }
  if (*kind == "notification") {
    const auto op = message.find("op");
    const auto id = message.find("id");
    // The page script's ids count up from 1.
    if (op == message.end() || !op->is_string() || id == message.end() || !id->is_number_integer())
      return NotAMessage{};
    // The integer check also accepts unsigned values too large for int64: 18446744073709551615
    // turns into -1 here and is refused by the test below.
    const std::int64_t number = id->get<std::int64_t>();
    if (number < 1) return NotAMessage{};
    // A close needs only the id, so it returns before title and body are required.
    if (*op == "close") return NotificationClose{number};
    if (*op != "show") return NotAMessage{};
    const auto title = message.find("title");
    const auto body = message.find("body");
    if (title == message.end() || !title->is_string() || body == message.end() || !body->is_string())
      return NotAMessage{};
    return NotificationShow{number, title->get<std::string>(), body->get<std::string>()};
  }
  if (*kind != "call") return NotAMessage{};
  const auto text = message.find("call");
  if (text == message.end() || !text->is_string()) return NotAMessage{};

  // The page's call, read within the bridge's limits (shell/bridge_call.h).
  BridgeCallReading reading = read_bridge_call(text->get_ref<const std::string&>());
  // An unreadable call keeps its id and message, apart from NotAMessage, so an error can be
  // reported for it.
  if (!reading.ok) return PageCallError{std::move(reading.error.id), std::move(reading.error.message)};
  return PageCall{std::move(reading.call.id), std::move(reading.call.command), std::move(reading.call.args),
                  reading.call.args_fault};
}

// Invalid UTF-8 in a value is written as the replacement character; the library's default, strict
// handling would throw from dump.
std::string reply_value(const json& id, const json& value) {
  return json{{"id", id}, {"ok", true}, {"value", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string reply_error(const json& id, std::string_view message) {
  return json{{"id", id}, {"ok", false}, {"error", std::string(message)}}.dump(-1, ' ', false,
                                                                             json::error_handler_t::replace);
}

}  // namespace velmoria::shell::chromium
