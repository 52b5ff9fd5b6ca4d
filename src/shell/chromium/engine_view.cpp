#include "shell/chromium/engine_view.h"

#include <utility>

#include "shell/chromium/shell_window.h"

namespace velmoria::shell::chromium {

using engine::HR_E_FAIL;
using engine::HR_E_INVALIDARG;
using engine::HR_E_POINTER;
using engine::HResult;
using engine::HR_S_OK;

namespace {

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

HResult EngineView::get_CoreWebView2(engine::WebView** web_view) {
  if (!web_view) return HR_E_POINTER;
  if (!m_window) return HR_E_FAIL;
  *web_view = this;
  return HR_S_OK;
}

HResult EngineView::get_Settings(engine::SettingsObject** out) {
  if (!out) return HR_E_POINTER;
  if (!m_window) return HR_E_FAIL;
  *out = this;
  return HR_S_OK;
}

HResult EngineView::add_PermissionRequested(engine::PermissionRequestedHandler handler,
                                            engine::EventRegistrationToken* token) {
  if (!handler) return HR_E_INVALIDARG;
  if (!m_window) return HR_E_FAIL;
  m_permission_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  return HR_S_OK;
}

HResult EngineView::add_NavigationCompleted(engine::NavigationCompletedHandler handler,
                                            engine::EventRegistrationToken* token) {
  if (!handler) return HR_E_INVALIDARG;
  if (!m_window) return HR_E_FAIL;
  m_navigation_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  return HR_S_OK;
}

// The engine cannot ask the program while a menu opens (the page's event is
// decided at once, in the page), so the handlers are asked here, once, for
// each kind of target; the answers go to the page script.
HResult EngineView::add_ContextMenuRequested(engine::ContextMenuRequestedHandler handler,
                                             engine::EventRegistrationToken* token) {
  if (!handler) return HR_E_INVALIDARG;
  if (!m_window) return HR_E_FAIL;
  m_context_menu_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  auto shown = [this](bool editable, bool selection) {
    MenuTarget target{editable, selection};
    MenuArgs args{&target};
    const auto handlers = m_context_menu_handlers;
    for (const auto& h : handlers) {
      (void)call_handler(h, static_cast<engine::WebView*>(this),
                         static_cast<engine::ContextMenuRequestedEventArgs*>(&args));
    }
    return !args.handled();
  };
  m_menu = MenuRule{shown(false, false), shown(true, false), shown(false, true), shown(true, true)};
  m_window->update_adjustments();
  return HR_S_OK;
}

HResult EngineView::Navigate(std::u16string_view uri) {
  if (!m_window) return HR_E_FAIL;
  const std::string text = engine::to_utf8(uri);
  if (text.empty()) return HR_E_INVALIDARG;
  const auto target = url::Url::parse(text);
  if (!target) return HR_E_INVALIDARG;
  if (!m_window->navigate(*target)) return HR_E_FAIL;
  if (m_failing_uri) m_navigated = true;
  return HR_S_OK;
}

HResult EngineView::get_Source(std::u16string* uri) {
  if (!uri) return HR_E_POINTER;
  if (!m_window) return HR_E_FAIL;
  if (m_failing_uri) {
    *uri = engine::to_utf16(*m_failing_uri);
    return HR_S_OK;
  }
  const std::string current = m_window->current_address();
  *uri = engine::to_utf16(current.empty() ? "about:blank" : current);
  return HR_S_OK;
}

HResult EngineView::query_WebView11(engine::WebView11** out) {
  if (!out) return HR_E_POINTER;
  *out = this;
  return HR_S_OK;
}

// Chromium has no switch for its status bubble (the link target shown at
// the bottom corner): accepted, and the bubble stays.
HResult EngineView::put_IsStatusBarEnabled(bool) { return m_window ? HR_S_OK : HR_E_FAIL; }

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
  if (!m_window) return HR_E_FAIL;
  const std::string current = m_window->user_agent();
  if (current.empty()) return HR_E_FAIL;
  *user_agent = engine::to_utf16(current);
  return HR_S_OK;
}

HResult EngineView::put_UserAgent(std::u16string_view user_agent) {
  if (!m_window) return HR_E_FAIL;
  m_window->set_user_agent(engine::to_utf8(user_agent));
  return HR_S_OK;
}

HResult EngineView::put_AreBrowserAcceleratorKeysEnabled(bool enabled) {
  if (!m_window) return HR_E_FAIL;
  m_window->set_browser_keys(enabled);
  return HR_S_OK;
}

// History swipes are off from the browser's start for every window; the
// engine has no switch for one window while it runs. Turning them on is
// the one request it cannot follow.
HResult EngineView::put_IsSwipeNavigationEnabled(bool enabled) {
  if (!m_window) return HR_E_FAIL;
  return enabled ? engine::HR_E_NOTIMPL : HR_S_OK;
}

bool EngineView::permissions_granted(const std::string& address) {
  if (m_permission_handlers.empty() || !m_window) return false;
  PermissionArgs args{address};
  const auto handlers = m_permission_handlers;
  for (const auto& handler : handlers) {
    (void)call_handler(handler, static_cast<engine::WebView*>(this),
                       static_cast<engine::PermissionRequestedEventArgs*>(&args));
  }
  return args.state() == engine::PermissionState::Allow;
}

bool EngineView::navigation_failed(const std::string& failing_uri, engine::WebErrorStatus status) {
  CompletionArgs args{false, status};
  m_failing_uri = &failing_uri;
  m_navigated = false;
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

}  // namespace velmoria::shell::chromium
