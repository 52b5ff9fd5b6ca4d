// The script bridge's messages in this engine: what the relay of a frame
// sends through the binding (a page's call, or a note of a person's input),
// and the reply texts the relay hands back to the page. The calling frame is
// never read from a message: the browser says which context called.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/json_limits.h"

namespace velmoria::shell::chromium {

struct PageCall {
  nlohmann::json id;  // the page's call id, echoed in the reply (null if unreadable)
  std::string command;
  nlohmann::json args;  // always an object
  // Arguments past the bridge's limits: refused after the access check
  // (BridgeDispatcher::refuse_arguments), `args` left empty.
  JsonFault args_fault = JsonFault::None;
};
struct PageCallError {
  nlohmann::json id;
  std::string message;
};
struct InputNote {};
// Esc or F11 pressed in the top frame while no page holds full screen.
struct LeaveFullScreen {};
// The top frame's document entered (on) or left a page's full screen.
struct PageFullScreen {
  bool on = false;
};
// A page's notification to show, or one it closed (page_notifications.js);
// `id` is the page script's own number for it.
struct NotificationShow {
  std::int64_t id = 0;
  std::string title;
  std::string body;
};
struct NotificationClose {
  std::int64_t id = 0;
};
// A frame's print(): the shell shows the dialog for that frame when the
// window's dialog rule allows one now.
struct PrintRequest {};
// An editing command chosen from the shell's context menu: one of "cut",
// "copy", "paste", "selectAll".
struct EditCommand {
  std::string op;
};
// The top frame's device pixel ratio, as its document starts and as it
// changes (finite, above 0).
struct PageScale {
  double ratio = 1.0;
};
// A message that the relay did not form.
struct NotAMessage {};

using RelayMessage = std::variant<PageCall, PageCallError, InputNote, LeaveFullScreen, PageFullScreen,
                                  NotificationShow, NotificationClose, PrintRequest, EditCommand, PageScale, NotAMessage>;

[[nodiscard]] RelayMessage parse_relay_message(std::string_view payload);

[[nodiscard]] std::string reply_value(const nlohmann::json& id, const nlohmann::json& value);
[[nodiscard]] std::string reply_error(const nlohmann::json& id, std::string_view message);

}  // namespace velmoria::shell::chromium
