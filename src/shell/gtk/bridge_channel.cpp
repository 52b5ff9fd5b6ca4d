/*
 * Reads a relay message into a call, decides the context the call runs in, and writes the reply
 * text. The page's own call stays a string inside the relay's envelope until read_bridge_call
 * reads it, so the frame address and the flags come from the envelope and not from the page's
 * text.
 */
#include "shell/gtk/bridge_channel.h"

#include "shell/bridge_call.h"
#include "shell/bridge_dispatcher.h"
#include "url/url.h"

namespace velmoria::shell::gtk {

using nlohmann::json;

std::variant<RelayedCall, RelayParseError> parse_relayed_call(std::string_view message) {
  // The relay's own message: flat, its one long member the page's call.
  const LimitedJson parsed = parse_json_within(message, RELAY_MESSAGE_LIMITS);
  const json& outer = parsed.value;
  // The order matters: looking up a missing key in a const json object is undefined, so each
  // contains() comes before its [].
  if (parsed.fault != JsonFault::None || !outer.is_object() || !outer.contains("frame") ||
      !outer["frame"].is_string() || !outer.contains("call") || !outer["call"].is_string()) {
    return RelayParseError{nullptr, "malformed bridge message"};
  }
  RelayedCall call;
  call.frame_url = outer["frame"].get<std::string>();
  // A missing or non-boolean flag reads as false. For "top" that means the call is treated as a
  // sub-frame's and also bound by the top page.
  call.top_frame = outer.contains("top") && outer["top"].is_boolean() && outer["top"].get<bool>();
  call.opened_window = outer.contains("opened") && outer["opened"].is_boolean() && outer["opened"].get<bool>();

  BridgeCallReading reading = read_bridge_call(outer["call"].get_ref<const std::string&>());
  if (!reading.ok) return RelayParseError{std::move(reading.error.id), std::move(reading.error.message)};
  call.id = std::move(reading.call.id);
  call.command = std::move(reading.call.command);
  call.args = std::move(reading.call.args);
  // Arguments past the limits are no parse error here, so the caller must look at args_fault
  // before it runs the command.
  call.args_fault = reading.call.args_fault;
  return call;
}

CallContext call_context_for_frame(std::string_view frame_url, const Context& shell_context) {
  const auto parsed = url::Url::parse(frame_url);
  if (!parsed) return CallContext::remote(std::string(frame_url));
  return call_context_for(*parsed, shell_context.asset_scheme, shell_context.asset_host);
}

CallContext call_context_for_call(const RelayedCall& call, std::string_view top_page_uri,
                                  const Context& shell_context) {
  CallContext context = call_context_for_frame(call.frame_url, shell_context);
  if (call.top_frame) return context;
  return context.within(call_context_for_frame(top_page_uri, shell_context));
}

std::string bridge_reply_value(const json& id, const json& value) {
  // With the default handler dump() throws on invalid UTF-8; replacing the bad bytes still gives
  // the page a reply.
  return json{{"id", id}, {"ok", true}, {"value", value}}.dump(-1, ' ', false,
                                                                  json::error_handler_t::replace);
}

std::string bridge_reply_error(const json& id, std::string_view message) {
  return json{{"id", id}, {"ok", false}, {"error", std::string(message)}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

}  // namespace velmoria::shell::gtk
