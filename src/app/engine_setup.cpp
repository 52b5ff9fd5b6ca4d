/*
 * Applies settings and handlers to the main window's web view, then sends it to the start URL.
 * configure_main_webview runs apply_configuration, which walks from the controller to the web view
 * and its settings and returns the first failing HRESULT; that failure ends as a line on standard
 * error, not as a result for the caller. Navigation comes last, so a failing required step leaves
 * the start URL unloaded. The two handlers defined here keep no state and answer through their
 * arguments.
 */
#include "app/engine_setup.h"

#include <cstdio>
#include <string>

#include "app/offline_fallback.h"
#include "app/trusted_origins.h"

namespace velmoria::app {

namespace {

using engine::HR_E_POINTER;
using engine::failed;
using engine::HResult;
using engine::HR_S_OK;

// A query that succeeds without an object fails with HR_E_POINTER. Call it after
// the query, never with the query as an argument: the object would be read
// before the query has written it.
template <class T>
HResult required_object(HResult hr, T* object) {
  // The query's own failure wins over the null check.
  if (failed(hr)) return hr;
  return object == nullptr ? HR_E_POINTER : hr;
}

// Returns from the enclosing function on failure, so that function must return an HResult; expr is
// evaluated once, so a setter passed here runs once.
#define VELMORIA_REQUIRE(expr)        \
  do {                                \
    const HResult required_hr = (expr); \
    if (failed(required_hr)) return required_hr; \
  } while (false)

HResult apply_configuration(engine::Controller& controller, const url::Url& start_url) {
  engine::WebView* web_view = nullptr;
  const HResult got_web_view = controller.get_CoreWebView2(&web_view);
  VELMORIA_REQUIRE(required_object(got_web_view, web_view));

  engine::SettingsObject* settings = nullptr;
  const HResult got_settings = web_view->get_Settings(&settings);
  VELMORIA_REQUIRE(required_object(got_settings, settings));

  VELMORIA_REQUIRE(settings->put_IsStatusBarEnabled(false));

  engine::Settings3* settings3 = nullptr;
  const HResult got_settings3 = settings->query_Settings3(&settings3);
  VELMORIA_REQUIRE(required_object(got_settings3, settings3));
  VELMORIA_REQUIRE(settings3->put_AreBrowserAcceleratorKeysEnabled(false));

  engine::Settings6* settings6 = nullptr;
  // Settings6, like WebView11 below, is optional: a failed query or a null object skips the step,
  // but once the object is there, a failing call on it ends the setup.
  if (!failed(settings->query_Settings6(&settings6)) && settings6 != nullptr) {
    VELMORIA_REQUIRE(settings6->put_IsSwipeNavigationEnabled(false));
  }

  engine::Settings2* settings2 = nullptr;
  const HResult got_settings2 = settings->query_Settings2(&settings2);
  VELMORIA_REQUIRE(required_object(got_settings2, settings2));
  std::u16string user_agent;
  VELMORIA_REQUIRE(settings2->get_UserAgent(&user_agent));
  user_agent += u' ';
  user_agent += engine::to_utf16(USER_AGENT_TOKEN);
  VELMORIA_REQUIRE(settings2->put_UserAgent(user_agent));

  engine::EventRegistrationToken token;  // not kept: handlers stay for the web view's life
  engine::WebView11* web_view11 = nullptr;
  if (!failed(web_view->query_WebView11(&web_view11)) && web_view11 != nullptr) {
    VELMORIA_REQUIRE(web_view11->add_ContextMenuRequested(on_context_menu_requested, &token));
  }
  VELMORIA_REQUIRE(web_view->add_PermissionRequested(on_permission_requested, &token));
  VELMORIA_REQUIRE(web_view->add_NavigationCompleted(on_navigation_completed, &token));

  // The handlers are registered before this, so the first page's permission requests and
  // navigation result reach them.
  VELMORIA_REQUIRE(web_view->Navigate(engine::to_utf16(start_url.href())));
  return HR_S_OK;
}

#undef VELMORIA_REQUIRE

}  // namespace

void configure_main_webview(engine::Controller& controller, url::Url start_url) {
  const HResult hr = apply_configuration(controller, start_url);
  if (!failed(hr)) return;
  const std::string line = "WebView2 setup failed: " + engine::hresult_hex(hr) + " " +
                           engine::hresult_message(hr) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

HResult on_permission_requested(engine::WebView* /*sender*/,
                                engine::PermissionRequestedEventArgs* args) {
  if (args == nullptr) return HR_S_OK;
  std::u16string uri;
  if (const HResult hr = args->get_Uri(&uri); failed(hr)) return hr;
  const auto requester = url::Url::parse(engine::to_utf8(uri));
  // Success without put_State leaves the decision to the engine; a URI that does not parse counts
  // as untrusted.
  if (!requester || !is_trusted_url(*requester)) return HR_S_OK;
  return args->put_State(engine::COREWEBVIEW2_PERMISSION_STATE_ALLOW);
}

HResult on_context_menu_requested(engine::WebView* /*sender*/,
                                  engine::ContextMenuRequestedEventArgs* args) {
  if (args == nullptr) return HR_S_OK;
  engine::ContextMenuTarget* target = nullptr;
  const HResult got_target = args->get_ContextMenuTarget(&target);
  if (const HResult hr = required_object(got_target, target); failed(hr)) return hr;
  bool editable = false;
  if (const HResult hr = target->get_IsEditable(&editable); failed(hr)) return hr;
  bool has_selection = false;
  if (const HResult hr = target->get_HasSelection(&has_selection); failed(hr)) return hr;
  // Selected read-only text gives false and true and keeps the menu; plain background gives false
  // and false and reaches put_Handled(true), which suppresses it.
  if (editable || has_selection) return HR_S_OK;
  return args->put_Handled(true);
}

}  // namespace velmoria::app
