#include "shell/gtk/engine_view.h"

#include <string>
#include <utility>

namespace velmoria::shell::gtk {

using engine::HR_E_FAIL;
using engine::HR_E_INVALIDARG;
using engine::HR_E_POINTER;
using engine::HResult;
using engine::HR_S_OK;

namespace {

// Handlers' failures are the engine's business; one that throws is
// treated as failed, and the exception stops here.
template <class Handler, class... Args>
HResult call_handler(const Handler& handler, Args... args) noexcept {
  try {
    return handler(args...);
  } catch (...) {
    return HR_E_FAIL;
  }
}

class PermissionArgs final : public engine::PermissionRequestedEventArgs {
 public:
  explicit PermissionArgs(std::string uri) : m_uri(std::move(uri)) {}
  HResult get_Uri(std::u16string* uri) override {
    if (!uri) return HR_E_POINTER;
    *uri = engine::to_utf16(m_uri);
    return HR_S_OK;
  }
  HResult put_State(engine::PermissionState state) override {
    switch (state) {
      case engine::PermissionState::Default:
      case engine::PermissionState::Allow:
      case engine::PermissionState::Deny:
        m_state = state;
        return HR_S_OK;
    }
    return HR_E_INVALIDARG;
  }
  [[nodiscard]] engine::PermissionState state() const { return m_state; }

 private:
  std::string m_uri;
  engine::PermissionState m_state = engine::PermissionState::Default;
};

class MenuTarget final : public engine::ContextMenuTarget {
 public:
  MenuTarget(bool editable, bool selection) : m_editable(editable), m_selection(selection) {}
  HResult get_IsEditable(bool* editable) override {
    if (!editable) return HR_E_POINTER;
    *editable = m_editable;
    return HR_S_OK;
  }
  HResult get_HasSelection(bool* has_selection) override {
    if (!has_selection) return HR_E_POINTER;
    *has_selection = m_selection;
    return HR_S_OK;
  }

 private:
  bool m_editable;
  bool m_selection;
};

class MenuArgs final : public engine::ContextMenuRequestedEventArgs {
 public:
  explicit MenuArgs(MenuTarget* target) : m_target(target) {}
  HResult get_ContextMenuTarget(engine::ContextMenuTarget** target) override {
    if (!target) return HR_E_POINTER;
    *target = m_target;
    return HR_S_OK;
  }
  HResult put_Handled(bool handled) override {
    m_handled = handled;
    return HR_S_OK;
  }
  [[nodiscard]] bool handled() const { return m_handled; }

 private:
  MenuTarget* m_target;
  bool m_handled = false;
};

class CompletionArgs final : public engine::NavigationCompletedEventArgs {
 public:
  CompletionArgs(bool success, engine::WebErrorStatus status) : m_success(success), m_status(status) {}
  HResult get_IsSuccess(bool* success) override {
    if (!success) return HR_E_POINTER;
    *success = m_success;
    return HR_S_OK;
  }
  HResult get_WebErrorStatus(engine::WebErrorStatus* status) override {
    if (!status) return HR_E_POINTER;
    *status = m_status;
    return HR_S_OK;
  }

 private:
  bool m_success;
  engine::WebErrorStatus m_status;
};

}  // namespace

WebKitSettings* EngineView::settings() const {
  return m_view ? webkit_web_view_get_settings(m_view) : nullptr;
}

HResult EngineView::get_CoreWebView2(engine::WebView** web_view) {
  if (!web_view) return HR_E_POINTER;
  if (!m_view) return HR_E_FAIL;
  *web_view = this;
  return HR_S_OK;
}

HResult EngineView::get_Settings(engine::SettingsObject** out) {
  if (!out) return HR_E_POINTER;
  if (!m_view) return HR_E_FAIL;
  *out = this;
  return HR_S_OK;
}

HResult EngineView::add_PermissionRequested(engine::PermissionRequestedHandler handler,
                                            engine::EventRegistrationToken* token) {
  if (!handler) return HR_E_INVALIDARG;
  if (!m_view) return HR_E_FAIL;
  m_permission_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  return HR_S_OK;
}

HResult EngineView::add_NavigationCompleted(engine::NavigationCompletedHandler handler,
                                            engine::EventRegistrationToken* token) {
  if (!handler) return HR_E_INVALIDARG;
  if (!m_view) return HR_E_FAIL;
  m_navigation_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  return HR_S_OK;
}

HResult EngineView::add_ContextMenuRequested(engine::ContextMenuRequestedHandler handler,
                                             engine::EventRegistrationToken* token) {
  if (!handler) return HR_E_INVALIDARG;
  if (!m_view) return HR_E_FAIL;
  m_context_menu_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  return HR_S_OK;
}

HResult EngineView::Navigate(std::u16string_view uri) {
  if (!m_view) return HR_E_FAIL;
  const std::string text = engine::to_utf8(uri);
  if (text.empty()) return HR_E_INVALIDARG;
  webkit_web_view_load_uri(m_view, text.c_str());
  if (m_failing_uri) m_navigated = true;
  return HR_S_OK;
}

HResult EngineView::get_Source(std::u16string* uri) {
  if (!uri) return HR_E_POINTER;
  if (!m_view) return HR_E_FAIL;
  if (m_failing_uri) {
    *uri = engine::to_utf16(*m_failing_uri);
    return HR_S_OK;
  }
  const char* current = webkit_web_view_get_uri(m_view);
  *uri = engine::to_utf16(current ? current : "about:blank");
  return HR_S_OK;
}

HResult EngineView::query_WebView11(engine::WebView11** out) {
  if (!out) return HR_E_POINTER;
  *out = this;
  return HR_S_OK;
}

// WebKitGTK shows no status bubble for links: nothing to switch off.
HResult EngineView::put_IsStatusBarEnabled(bool) { return m_view ? HR_S_OK : HR_E_FAIL; }

HResult EngineView::query_Settings2(engine::Settings2** out) {
  if (!out) return HR_E_POINTER;
  *out = this;
  return HR_S_OK;
}
HResult EngineView::query_Settings3(engine::Settings3** out) {
  if (!out) return HR_E_POINTER;
  *out = this;
  return HR_S_OK;
}
HResult EngineView::query_Settings6(engine::Settings6** out) {
  if (!out) return HR_E_POINTER;
  *out = this;
  return HR_S_OK;
}

HResult EngineView::get_UserAgent(std::u16string* user_agent) {
  if (!user_agent) return HR_E_POINTER;
  WebKitSettings* s = settings();
  if (!s) return HR_E_FAIL;
  const char* current = webkit_settings_get_user_agent(s);
  *user_agent = engine::to_utf16(current ? current : "");
  return HR_S_OK;
}

HResult EngineView::put_UserAgent(std::u16string_view user_agent) {
  WebKitSettings* s = settings();
  if (!s) return HR_E_FAIL;
  const std::string text = engine::to_utf8(user_agent);
  webkit_settings_set_user_agent(s, text.c_str());
  return HR_S_OK;
}

// WebKitGTK binds no browser shortcuts of its own (no find bar, print or
// zoom keys); the one it could offer, the inspector, stays off, except in a
// build made for debugging (VELMORIA_WEB_INSPECTOR), where Ctrl+Shift+I
// opens it.
HResult EngineView::put_AreBrowserAcceleratorKeysEnabled(bool enabled) {
  WebKitSettings* s = settings();
  if (!s) return HR_E_FAIL;
#ifdef VELMORIA_WEB_INSPECTOR
  (void)enabled;
  webkit_settings_set_enable_developer_extras(s, TRUE);
#else
  if (!enabled) webkit_settings_set_enable_developer_extras(s, FALSE);
#endif
  return HR_S_OK;
}

HResult EngineView::put_IsSwipeNavigationEnabled(bool enabled) {
  WebKitSettings* s = settings();
  if (!s) return HR_E_FAIL;
  webkit_settings_set_enable_back_forward_navigation_gestures(s, enabled ? TRUE : FALSE);
  return HR_S_OK;
}

engine::PermissionState EngineView::decide_for(const std::string& uri) {
  if (m_permission_handlers.empty() || !m_view) return engine::PermissionState::Default;
  PermissionArgs args{uri};
  const auto handlers = m_permission_handlers;
  for (const auto& handler : handlers) {
    (void)call_handler(handler, static_cast<engine::WebView*>(this),
                       static_cast<engine::PermissionRequestedEventArgs*>(&args));
  }
  return args.state();
}

bool EngineView::committed_page_is_granted() {
  return decide_for(m_committed_page) == engine::PermissionState::Allow;
}

bool EngineView::permission_requested(WebKitPermissionRequest* request, const url::Url& requester) {
  switch (decide_for(requester.href())) {
    case engine::PermissionState::Allow:
      webkit_permission_request_allow(request);
      return true;
    case engine::PermissionState::Deny:
      webkit_permission_request_deny(request);
      return true;
    case engine::PermissionState::Default:
      break;
  }
  return false;
}

bool EngineView::context_menu_requested(WebKitHitTestResult* hit) {
  if (m_context_menu_handlers.empty()) return false;
  const guint context = hit ? webkit_hit_test_result_get_context(hit) : 0;
  MenuTarget target{hit != nullptr && webkit_hit_test_result_context_is_editable(hit) != FALSE,
                    (context & WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION) != 0};
  MenuArgs args{&target};
  const auto handlers = m_context_menu_handlers;
  for (const auto& handler : handlers) {
    (void)call_handler(handler, static_cast<engine::WebView*>(this),
                       static_cast<engine::ContextMenuRequestedEventArgs*>(&args));
  }
  return args.handled();
}

bool EngineView::navigation_failed(const std::string& failing_uri, engine::WebErrorStatus status) {
  CompletionArgs args{false, status};
  m_failing_uri = &failing_uri;
  m_navigated = false;
  // Copy: a handler may add another handler.
  const auto handlers = m_navigation_handlers;
  for (const auto& handler : handlers) {
    (void)call_handler(handler, static_cast<engine::WebView*>(this),
                       static_cast<engine::NavigationCompletedEventArgs*>(&args));
  }
  m_failing_uri = nullptr;
  return std::exchange(m_navigated, false);
}

void EngineView::navigation_succeeded() {
  CompletionArgs args{true, engine::WebErrorStatus::Unknown};
  const auto handlers = m_navigation_handlers;
  for (const auto& handler : handlers) {
    (void)call_handler(handler, static_cast<engine::WebView*>(this),
                       static_cast<engine::NavigationCompletedEventArgs*>(&args));
  }
}

}  // namespace velmoria::shell::gtk
