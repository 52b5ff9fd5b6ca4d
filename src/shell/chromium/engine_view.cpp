#include "shell/chromium/engine_view.h"

#include <utility>

#include "shell/chromium/shell_window.h"

namespace velmoria::shell::chromium {

using engine::HR_E_FAIL;
using engine::HR_E_INVALIDARG;
using engine::HR_E_POINTER;
using engine::HResult;
using engine::HR_S_OK;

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
  m_events.add(std::move(handler), token);
  return HR_S_OK;
}

HResult EngineView::add_NavigationCompleted(engine::NavigationCompletedHandler handler,
                                            engine::EventRegistrationToken* token) {
  if (!handler) return HR_E_INVALIDARG;
  if (!m_window) return HR_E_FAIL;
  m_events.add(std::move(handler), token);
  return HR_S_OK;
}

// The engine cannot ask the program while a menu opens (the page's event is
// decided at once, in the page), so the handlers are asked here, once, for
// each kind of target; the answers go to the page script.
HResult EngineView::add_ContextMenuRequested(engine::ContextMenuRequestedHandler handler,
                                             engine::EventRegistrationToken* token) {
  if (!handler) return HR_E_INVALIDARG;
  if (!m_window) return HR_E_FAIL;
  m_events.add(std::move(handler), token);
  auto shown = [this](bool editable, bool selection) { return !m_events.context_menu_handled(editable, selection); };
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
  if (!m_window->engine_navigate(*target)) return HR_E_FAIL;
  m_events.navigate_called();
  return HR_S_OK;
}

HResult EngineView::get_Source(std::u16string* uri) {
  if (!uri) return HR_E_POINTER;
  if (!m_window) return HR_E_FAIL;
  if (const std::string* failing = m_events.failing_uri()) {
    *uri = engine::to_utf16(*failing);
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
  if (!m_window) return false;
  return m_events.permission_requested(address) == engine::PermissionState::Allow;
}

bool EngineView::navigation_failed(const std::string& failing_uri, engine::WebErrorStatus status) {
  return m_events.navigation_failed(failing_uri, status);
}

void EngineView::navigation_succeeded() { m_events.navigation_succeeded(); }

}  // namespace velmoria::shell::chromium
