/*
 * Presents one WebKitWebView through the engine contract. The same object stands for the web view,
 * its settings and their later versions, so the getters and queries hand out `this` without adding
 * a reference, and those pointers last only as long as the object. Program handlers are kept in
 * m_events, and the permission, menu and navigation methods at the end raise them there. Text is
 * UTF-16 on the contract's side and UTF-8 on WebKit's.
 */
#include "shell/gtk/engine_view.h"

#include <string>
#include <utility>

namespace velmoria::shell::gtk {

using engine::HR_E_FAIL;
using engine::HR_E_INVALIDARG;
using engine::HR_E_POINTER;
using engine::HResult;
using engine::HR_S_OK;

// Null once there is no view; the settings methods turn that into HR_E_FAIL.
WebKitSettings* EngineView::settings() const {
  return m_view ? webkit_web_view_get_settings(m_view) : nullptr;
}

// The out pointer is checked before the view, and on failure it is left unwritten.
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
  // m_events relies on a set handler, so an empty one is refused here, before the view is even
  // looked at.
  if (!handler) return HR_E_INVALIDARG;
  if (!m_view) return HR_E_FAIL;
  m_events.add(std::move(handler), token);
  return HR_S_OK;
}

HResult EngineView::add_NavigationCompleted(engine::NavigationCompletedHandler handler,
                                            engine::EventRegistrationToken* token) {
  if (!handler) return HR_E_INVALIDARG;
  if (!m_view) return HR_E_FAIL;
  m_events.add(std::move(handler), token);
  return HR_S_OK;
}

HResult EngineView::add_ContextMenuRequested(engine::ContextMenuRequestedHandler handler,
                                             engine::EventRegistrationToken* token) {
  if (!handler) return HR_E_INVALIDARG;
  if (!m_view) return HR_E_FAIL;
  m_events.add(std::move(handler), token);
  return HR_S_OK;
}

// HR_S_OK means the load was started, not that it succeeded; the outcome comes later through the
// navigation events.
HResult EngineView::Navigate(std::u16string_view uri) {
  if (!m_view) return HR_E_FAIL;
  std::string text = engine::to_utf8(uri);
  if (text.empty()) return HR_E_INVALIDARG;
  // A navigation that waited for the routines goes in this load's place.
  if (m_start != nullptr) {
    // The empty check comes first, so an empty address fails without asking m_start. When
    // engine_load() gives an address, that one is loaded and the requested one is dropped;
    // otherwise the request stands.
    if (auto instead = m_start->engine_load()) text = instead->href();
  }
  webkit_web_view_load_uri(m_view, text.c_str());
  // Counts only while a failed load is being reported, and then makes navigation_failed return
  // true.
  m_events.navigate_called();
  return HR_S_OK;
}

HResult EngineView::get_Source(std::u16string* uri) {
  if (!uri) return HR_E_POINTER;
  if (!m_view) return HR_E_FAIL;
  if (const std::string* failing = m_events.failing_uri()) {
    *uri = engine::to_utf16(*failing);
    return HR_S_OK;
  }
  // WebKit has no URI before the first load, so the view reports "about:blank" until then.
  const char* current = webkit_web_view_get_uri(m_view);
  *uri = engine::to_utf16(current ? current : "about:blank");
  return HR_S_OK;
}

// Succeeds even without a view, like the settings queries below; methods called through the result
// then report HR_E_FAIL themselves.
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
  // An empty text makes WebKit go back to its default user agent.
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
  // Only `false` changes anything: enabling the keys must not switch the inspector on as a side
  // effect.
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

// Takes an address rather than a request, so that the committed page can be asked about when no
// WebKit request is pending.
engine::PermissionState EngineView::decide_for(const std::string& uri) {
  if (!m_view) return engine::PermissionState::Default;
  return m_events.permission_requested(uri);
}

// Runs the permission handlers on each call. Only Allow counts: Default, which is also the answer
// without handlers, is not a grant.
bool EngineView::committed_page_is_granted() {
  return decide_for(m_committed_page) == engine::PermissionState::Allow;
}

// True means the request has been answered. On false it is untouched, and the caller still has to
// settle it.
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
  if (!m_events.has_context_menu_handlers()) return false;
  // Without a hit result both answers are false. The context is a set of bits, so selected text
  // inside a link still counts as a selection.
  const guint context = hit ? webkit_hit_test_result_get_context(hit) : 0;
  return m_events.context_menu_handled(hit != nullptr && webkit_hit_test_result_context_is_editable(hit) != FALSE,
                                       (context & WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION) != 0);
}

// True when a handler called Navigate during the report, so a new load has already been started in
// place of the failed one.
bool EngineView::navigation_failed(const std::string& failing_uri, engine::WebErrorStatus status) {
  return m_events.navigation_failed(failing_uri, status);
}

void EngineView::navigation_succeeded() { m_events.navigation_succeeded(); }

}  // namespace velmoria::shell::gtk
