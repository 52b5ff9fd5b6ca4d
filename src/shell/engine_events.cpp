/*
 * Keeps the handlers for permission requests, context menus and finished navigations, and raises
 * each event to them in the order they were added. For each event an argument object is made on
 * the stack, passed to the handlers in turn, and then read for the answer they left in it.
 * Handlers report through HResult values, which the raising side ignores. The argument objects end
 * with the event, so a handler must not keep a pointer to them.
 */
#include "shell/engine_events.h"

#include <utility>

namespace velmoria::shell {

using engine::HR_E_FAIL;
using engine::HR_E_INVALIDARG;
using engine::HR_E_POINTER;
using engine::HR_S_OK;
using engine::HResult;

namespace {

// Handlers' failures are the engine's business; one that throws is
// treated as failed, and the exception stops here.
template <class Handler, class Args>
HResult call_handler(const Handler& handler, engine::WebView* sender, Args* args) noexcept {
  try {
    return handler(sender, args);
  } catch (...) {
    // Needed because the function is noexcept: an exception that left it would end the program.
    return HR_E_FAIL;
  }
}

// Copy: a handler may add another handler.
template <class Handler, class Args>
void raise(const std::vector<Handler>& handlers, engine::WebView* sender, Args* args) {
  // Adding to the vector can move its elements while they are being walked. A handler added during
  // an event is first called for the next one.
  const auto copy = handlers;
  // A failed handler does not keep the later ones from being called.
  for (const auto& handler : copy) (void)call_handler(handler, sender, args);
}

}  // namespace

HResult PermissionArgs::get_Uri(std::u16string* uri) {
  if (!uri) return HR_E_POINTER;
  *uri = engine::to_utf16(m_uri);
  return HR_S_OK;
}

HResult PermissionArgs::put_State(engine::PermissionState state) {
  // There is no default label: a value outside the three falls out of the switch, is refused, and
  // leaves the earlier state in place.
  switch (state) {
    case engine::PermissionState::Default:
    case engine::PermissionState::Allow:
    case engine::PermissionState::Deny:
      m_state = state;
      return HR_S_OK;
  }
  return HR_E_INVALIDARG;
}

HResult MenuTarget::get_IsEditable(bool* editable) {
  if (!editable) return HR_E_POINTER;
  *editable = m_editable;
  return HR_S_OK;
}

HResult MenuTarget::get_HasSelection(bool* has_selection) {
  if (!has_selection) return HR_E_POINTER;
  *has_selection = m_selection;
  return HR_S_OK;
}

HResult MenuArgs::get_ContextMenuTarget(engine::ContextMenuTarget** target) {
  // The target is lent, not handed over: it belongs to context_menu_handled and lasts as long as
  // the event.
  if (!target) return HR_E_POINTER;
  *target = m_target;
  return HR_S_OK;
}

HResult MenuArgs::put_Handled(bool handled) {
  // Each call overwrites the last, so with several handlers the final one to call this decides.
  m_handled = handled;
  return HR_S_OK;
}

HResult CompletionArgs::get_IsSuccess(bool* success) {
  if (!success) return HR_E_POINTER;
  *success = m_success;
  return HR_S_OK;
}

HResult CompletionArgs::get_WebErrorStatus(engine::WebErrorStatus* status) {
  if (!status) return HR_E_POINTER;
  *status = m_status;
  return HR_S_OK;
}

void EngineEvents::add(engine::PermissionRequestedHandler handler, engine::EventRegistrationToken* token) {
  m_permission_handlers.push_back(std::move(handler));
  // The three overloads share one counter, so a token value is not repeated between kinds of
  // event. Without a token to fill, no number is used up.
  if (token) token->value = m_next_token++;
}

void EngineEvents::add(engine::ContextMenuRequestedHandler handler, engine::EventRegistrationToken* token) {
  m_context_menu_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
}

void EngineEvents::add(engine::NavigationCompletedHandler handler, engine::EventRegistrationToken* token) {
  m_navigation_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
}

engine::PermissionState EngineEvents::permission_requested(const std::string& uri) {
  // With nobody to ask, the engine's own default behaviour stands.
  if (m_permission_handlers.empty()) return engine::PermissionState::Default;
  PermissionArgs args{uri};
  raise(m_permission_handlers, m_sender, static_cast<engine::PermissionRequestedEventArgs*>(&args));
  return args.state();
}

bool EngineEvents::context_menu_handled(bool editable, bool selection) {
  // Declared before the arguments, which hold its address, so it outlives them.
  MenuTarget target{editable, selection};
  MenuArgs args{&target};
  raise(m_context_menu_handlers, m_sender, static_cast<engine::ContextMenuRequestedEventArgs*>(&args));
  return args.handled();
}

bool EngineEvents::navigation_failed(const std::string& failing_uri, engine::WebErrorStatus status) {
  CompletionArgs args{false, status};
  // Points at the caller's string only while the handlers run, and is cleared straight after so
  // that it cannot dangle.
  m_failing_uri = &failing_uri;
  // Cleared before the handlers run, so that a true result can only come from this failure and not
  // from an earlier one.
  m_navigated = false;
  raise(m_navigation_handlers, m_sender, static_cast<engine::NavigationCompletedEventArgs*>(&args));
  m_failing_uri = nullptr;
  // Reads the flag and resets it in one step, leaving nothing over for the next failure.
  return std::exchange(m_navigated, false);
}

void EngineEvents::navigation_succeeded() {
  // The status is only a filler here, as the success flag is what tells the handlers how the
  // navigation ended.
  CompletionArgs args{true, engine::WebErrorStatus::Unknown};
  raise(m_navigation_handlers, m_sender, static_cast<engine::NavigationCompletedEventArgs*>(&args));
}

}  // namespace velmoria::shell
