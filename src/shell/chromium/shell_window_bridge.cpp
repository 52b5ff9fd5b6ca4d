// The window's side of the bridge: the relay's calls through the binding
// in the shell's script world, the replies and messages handed back to the
// page scripts, the execution contexts they run in, and the person's input
// the relay tells of.
#include <glib.h>

#include <variant>

#include "shell/chromium/asset_origin.h"
#include "shell/chromium/bridge_calls.h"
#include "shell/chromium/notifications.h"
#include "shell/chromium/page_scripts.h"
#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"

namespace velmoria::shell::chromium {

using json = nlohmann::json;

namespace {

// A person's press or key counts for the navigations and windows that
// follow it this long (the engine's own user-activation span).
constexpr std::int64_t INPUT_SPAN_US = 5 * G_USEC_PER_SEC;
// How long the relay's note of a key the shell pressed itself may take.
constexpr std::int64_t OWN_KEY_SPAN_US = G_USEC_PER_SEC;

}  // namespace

bool ShellWindow::recent_input() const {
  return m_last_input_us != 0 && g_get_monotonic_time() - m_last_input_us <= INPUT_SPAN_US;
}

void ShellWindow::on_binding_called(const json& params, const std::string& session) {
  if (params.value("name", "") != BRIDGE_BINDING_NAME) return;
  if (!params.contains("executionContextId") || !params["executionContextId"].is_number_integer()) return;
  const int context_id = params["executionContextId"].get<int>();
  auto found = m_contexts.find({session, context_id});
  // Only the relay's world has the binding; the browser names the context.
  if (found == m_contexts.end() || !found->second.relay_world) return;
  const std::string frame_id = found->second.frame;
  const RelayMessage message = parse_relay_message(params.value("payload", ""));
  if (std::holds_alternative<InputNote>(message)) {
    if (m_own_key_until_us != 0 && session == m_session && g_get_monotonic_time() < m_own_key_until_us) {
      m_own_key_until_us = 0;
      return;
    }
    (void)m_app.gestures().note_input();
    m_last_input_us = g_get_monotonic_time();
    return;
  }
  if (const auto* page = std::get_if<PageFullScreen>(&message)) {
    if (session == m_session && frame_id == m_target_id) {
      // The window may have gone full screen before the page's word came:
      // it reports what it had before.
      if (page->on && !m_page_fullscreen && m_bounds.state == "fullscreen" && m_have_before_fullscreen)
        m_bounds = m_before_fullscreen;
      m_page_fullscreen = page->on;
      if (!page->on) poll_bounds();
    }
    return;
  }
  if (std::holds_alternative<LeaveFullScreen>(message)) {
    // Only the window's top frame, in the shell's world, says so.
    if (session == m_session && frame_id == m_target_id && m_bounds.state == "fullscreen") (void)set_fullscreen(false);
    return;
  }
  if (const auto* scale = std::get_if<PageScale>(&message)) {
    // Only the window's top frame, in the shell's world, says so.
    if (session == m_session && frame_id == m_target_id) on_page_scale(scale->ratio);
    return;
  }
  if (std::holds_alternative<PrintRequest>(message)) {
    print_frame(session, context_id);
    return;
  }
  if (const auto* edit = std::get_if<EditCommand>(&message)) {
    edit_in_frame(session, edit->op);
    return;
  }
  if (const auto* show = std::get_if<NotificationShow>(&message)) {
    PageNotification page{m_label, session, context_id, show->id};
    if (notifications_granted(session, frame_id))
      m_app.notifications().show(std::move(page), show->title, show->body);
    else
      notification_event(session, context_id, json{{"id", show->id}, {"type", "error"}}.dump());
    return;
  }
  if (const auto* closed = std::get_if<NotificationClose>(&message)) {
    m_app.notifications().close(PageNotification{m_label, session, context_id, closed->id});
    return;
  }
  if (const auto* error = std::get_if<PageCallError>(&message)) {
    reply_to_call(session, context_id, reply_error(error->id, error->message));
    return;
  }
  const auto* call = std::get_if<PageCall>(&message);
  if (!call) return;

  const shell::Context& shell_context = m_app.context();
  auto frame = m_frames.find(frame_id);
  auto context_of = [&](const std::string& engine_address) {
    const auto parsed = program_url(engine_address, shell_context);
    if (!parsed) return CallContext::remote(engine_address);
    return call_context_for(*parsed, shell_context.asset_scheme, shell_context.asset_host);
  };
  // A frame the browser has not told us about yet gets no context any grant
  // matches.
  CallContext context = CallContext::remote(std::string());
  if (frame != m_frames.end()) {
    context = context_of(frame->second);
    const bool top = session == m_session && frame_id == m_target_id;
    if (!top) {
      auto top_frame = m_frames.find(m_target_id);
      context = context.within(top_frame != m_frames.end() ? context_of(top_frame->second) : CallContext::remote(""));
    }
  }
  const BridgeReply reply =
      call->args_fault != JsonFault::None
          ? m_app.dispatcher().refuse_arguments(m_label, m_label, context, call->command, call->args_fault)
          : m_app.dispatcher().dispatch(m_label, m_label, context, call->command, call->args.dump());
  if (m_gone) return;
  if (!reply.ok) {
    reply_to_call(session, context_id, reply_error(call->id, reply.json));
    return;
  }
  json value = parse_bounded(reply.json);
  if (value.is_discarded()) value = nullptr;
  reply_to_call(session, context_id, reply_value(call->id, value));
}

void ShellWindow::reply_to_call(const std::string& session, int context_id, const std::string& reply) {
  deliver(session, context_id, BRIDGE_DELIVER_NAME, reply);
}

// Hands `message` to the page script's receiver `receiver` in the script
// world `context_id`.
void ShellWindow::deliver(const std::string& session, int context_id, std::string_view receiver,
                          const std::string& message) {
  if (m_gone) return;
  send_on(session, "Runtime.evaluate",
          {{"expression", "globalThis[" + js_string_literal(receiver) + "](" + js_string_literal(message) + ")"},
           {"contextId", context_id},
           {"silent", true}});
}

std::optional<std::pair<std::string, int>> ShellWindow::frame_context(const std::string& frame, bool relay) const {
  std::optional<std::pair<std::string, int>> found;
  if (frame.empty()) return found;
  for (const auto& [key, context] : m_contexts) {
    if (context.frame != frame || (relay ? !context.relay_world : !context.page_world)) continue;
    if (!found || (found->first == key.first && found->second < key.second)) found = key;
  }
  return found;
}

// The protocol has no command that sets the browser's zoom, but Ctrl+0 is
// the browser's own key for 100 %: pressed on the page, which leaves that key
// alone (page_adjustments.js), it goes on to the browser.
void ShellWindow::on_page_scale(double ratio) {
  if (m_browser_keys || !m_app.knows_device_scale()) return;
  if (!m_zoom.should_reset(ratio, m_app.device_scale())) return;
  constexpr int CTRL = 2;
  constexpr int DIGIT_0 = 48;
  json press{{"type", "rawKeyDown"}, {"modifiers", CTRL},           {"key", "0"},
             {"code", "Digit0"},     {"windowsVirtualKeyCode", DIGIT_0}, {"nativeVirtualKeyCode", DIGIT_0}};
  m_own_key_until_us = g_get_monotonic_time() + OWN_KEY_SPAN_US;
  send_on(m_session, "Input.dispatchKeyEvent", press);
  press["type"] = "keyUp";
  send_on(m_session, "Input.dispatchKeyEvent", std::move(press));
}

}  // namespace velmoria::shell::chromium
