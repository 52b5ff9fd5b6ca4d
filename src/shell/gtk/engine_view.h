// The engine contract over one WebKitWebView: the controller, the web view,
// its settings object with the optional capabilities, and the three events
// (permission requested, context menu requested, navigation completed).
#pragma once

#include <string>

#include "engine/engine.h"
#include "shell/engine_events.h"
#include "shell/gtk/compat.h"
#include "shell/start_navigation.h"
#include "url/url.h"

namespace velmoria::shell::gtk {

class EngineView final : public engine::Controller,
                         public engine::WebView,
                         public engine::WebView11,
                         public engine::SettingsObject,
                         public engine::Settings2,
                         public engine::Settings3,
                         public engine::Settings6 {
 public:
  // `view` stays alive as long as this object (the window owns both), and
  // so does `start`, the window's navigations that wait for its routines
  // (null: none wait).
  explicit EngineView(WebKitWebView* view, StartNavigation* start = nullptr)
      : m_view(view), m_start(start), m_events(this) {}
  EngineView(const EngineView&) = delete;
  EngineView& operator=(const EngineView&) = delete;
  ~EngineView() = default;

  // The web view is being destroyed: every later call fails.
  void detach() { m_view = nullptr; }

  // engine::Controller
  engine::HResult get_CoreWebView2(engine::WebView** web_view) override;
  // engine::WebView
  engine::HResult get_Settings(engine::SettingsObject** settings) override;
  engine::HResult add_PermissionRequested(engine::PermissionRequestedHandler handler,
                                          engine::EventRegistrationToken* token) override;
  engine::HResult add_NavigationCompleted(engine::NavigationCompletedHandler handler,
                                          engine::EventRegistrationToken* token) override;
  engine::HResult Navigate(std::u16string_view uri) override;
  engine::HResult get_Source(std::u16string* uri) override;
  engine::HResult query_WebView11(engine::WebView11** out) override;
  // engine::WebView11
  engine::HResult add_ContextMenuRequested(engine::ContextMenuRequestedHandler handler,
                                           engine::EventRegistrationToken* token) override;
  // engine::SettingsObject and its capabilities
  engine::HResult put_IsStatusBarEnabled(bool enabled) override;
  engine::HResult query_Settings2(engine::Settings2** out) override;
  engine::HResult query_Settings3(engine::Settings3** out) override;
  engine::HResult query_Settings6(engine::Settings6** out) override;
  engine::HResult get_UserAgent(std::u16string* user_agent) override;
  engine::HResult put_UserAgent(std::u16string_view user_agent) override;
  engine::HResult put_AreBrowserAcceleratorKeysEnabled(bool enabled) override;
  engine::HResult put_IsSwipeNavigationEnabled(bool enabled) override;

  // Signal handlers of the window call these. Each returns true when the
  // event was decided here (the engine's default does not apply).
  // A permission request is decided for the frame that vouched for it (the
  // handlers read its address as the request's URI): WebKitGTK does not say
  // which frame asks, and a request nobody vouched for never gets here.
  bool permission_requested(WebKitPermissionRequest* request, const url::Url& requester);
  // True when the permission handlers grant the committed page what it asks
  // (a permission the engine decides without a request: notifications and
  // the screen wake lock). False without handlers (pop-up windows).
  [[nodiscard]] bool committed_page_is_granted();
  // The main frame committed a new document at this address.
  void page_committed(std::string address) { m_committed_page = std::move(address); }
  bool context_menu_requested(WebKitHitTestResult* hit);
  // A main-frame load failed: `failing_uri` is what get_Source reports while
  // the handlers run. True when a handler started another load.
  bool navigation_failed(const std::string& failing_uri, engine::WebErrorStatus status);
  void navigation_succeeded();

 private:
  WebKitSettings* settings() const;
  // What the permission handlers answer for a request of the page at `uri`.
  [[nodiscard]] engine::PermissionState decide_for(const std::string& uri);

  WebKitWebView* m_view;
  StartNavigation* m_start;
  std::string m_committed_page;
  EngineEvents m_events;
};

}  // namespace velmoria::shell::gtk
