/*
 * Turns a posted script message into a checked BridgeCall or a BridgeCallError, derives the
 * CallContext from the addresses of the sender and its top page, and wraps results as JSON text.
 * The page's call id runs through all of it: it is read from the message, carried by either
 * outcome and put into the reply.
 */
#include "shell/win32/bridge_channel.h"

#include "shell/bridge_dispatcher.h"
#include "url/url.h"

namespace velmoria::shell::win32 {

using nlohmann::json;

namespace {

CallContext context_of(std::string_view address, const Context& shell_context) {
  const auto parsed = url::Url::parse(address);
  if (!parsed) return CallContext::remote(std::string(address));
  return call_context_for(*parsed, shell_context.asset_scheme, shell_context.asset_host);
}

std::string reply(json body) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw from dump. The -1 keeps the text on one line.
  return json{{"velmoriaBridgeReply", true}, {"reply", std::move(body)}}.dump(-1, ' ', false,
                                                                             json::error_handler_t::replace);
}

}  // namespace

std::variant<BridgeCall, BridgeCallError> parse_bridge_call(std::string_view message) {
  // With exceptions off, broken text yields a discarded value, which is no object either, so the
  // next check covers both bad syntax and valid JSON such as [1].
  const json call = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!call.is_object()) return BridgeCallError{nullptr, "malformed bridge call: not a JSON object"};
  BridgeCall parsed;
  // Read before the command is checked so that the later errors can carry it. An id of another
  // type, such as true, stays null.
  if (call.contains("id") && (call["id"].is_string() || call["id"].is_number())) parsed.id = call["id"];
  if (!call.contains("cmd") || !call["cmd"].is_string() || call["cmd"].get_ref<const std::string&>().empty())
    return BridgeCallError{parsed.id, "malformed bridge call: the command must be a non-empty string"};
  parsed.command = call["cmd"].get<std::string>();
  // Absent and null arguments both become {}, while an array or a plain value is refused.
  if (!call.contains("args") || call["args"].is_null()) {
    parsed.args = json::object();
  } else if (call["args"].is_object()) {
    parsed.args = call["args"];
  } else {
    return BridgeCallError{parsed.id,
                           "malformed bridge call: the arguments of " + parsed.command + " must be an object"};
  }
  return parsed;
}

CallContext call_context_for_sender(std::string_view sender, bool top_frame, std::string_view top_page,
                                    const Context& shell_context) {
  CallContext context = context_of(sender, shell_context);
  if (top_frame) return context;
  return context.within(context_of(top_page, shell_context));
}

std::string bridge_reply_value(const json& id, const json& value) {
  return reply(json{{"id", id}, {"ok", true}, {"value", value}});
}

std::string bridge_reply_error(const json& id, std::string_view message) {
  return reply(json{{"id", id}, {"ok", false}, {"error", std::string(message)}});
}

}  // namespace velmoria::shell::win32
