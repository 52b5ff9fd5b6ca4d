#include "shell/chromium/bridge_calls.h"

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
  if (*kind != "call") return NotAMessage{};
  const auto text = message.find("call");
  if (text == message.end() || !text->is_string()) return NotAMessage{};

  const json call = parse_bounded(text->get_ref<const std::string&>());
  if (!call.is_object()) return PageCallError{nullptr, "malformed bridge call: not a JSON object"};
  json id = call.contains("id") ? call["id"] : json(nullptr);
  if (!id.is_string() && !id.is_number()) id = nullptr;
  const auto command = call.find("cmd");
  if (command == call.end() || !command->is_string() || command->get_ref<const std::string&>().empty())
    return PageCallError{id, "malformed bridge call: no command"};
  PageCall out{id, command->get<std::string>(), json::object()};
  if (const auto args = call.find("args"); args != call.end()) {
    if (!args->is_object())
      return PageCallError{id, "malformed bridge call: the arguments of " + out.command + " must be an object"};
    out.args = *args;
  }
  return out;
}

std::string reply_value(const json& id, const json& value) {
  return json{{"id", id}, {"ok", true}, {"value", value}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string reply_error(const json& id, std::string_view message) {
  return json{{"id", id}, {"ok", false}, {"error", std::string(message)}}.dump(-1, ' ', false,
                                                                             json::error_handler_t::replace);
}

}  // namespace velmoria::shell::chromium
