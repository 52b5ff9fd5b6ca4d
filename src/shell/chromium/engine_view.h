// The engine contract over one window of this engine, so the program's
// engine configuration runs unchanged. What Chromium lets an embedder that
// drives it over the DevTools protocol change, and how (see the README's
// list of what it cannot honour):
// - status bubble: no switch; accepted and left as the engine shows it;
// - browser keys: swallowed by the shell's isolated page script;
// - swipe navigation: off from the browser's start (a start-up switch);
// - user agent: the engine's own, replaced for this window's targets;
// - context menu: the program's rule asked ahead of time for each kind of
//   target and applied by the isolated page script;
// - permissions: decided per origin before a document of it loads, granted
//   or denied without a prompt;
// - navigation completed: from the main frame's network events.
#pragma once

#include <optional>
#include <string>

#include "engine/engine.h"
#include "shell/chromium/page_scripts.h"
#include "shell/engine_events.h"

namespace velmoria::shell::chromium {

class ShellWindow;

class EngineView final : public engine::Controller,
                         public engine::WebView,
                         public engine::WebView11,
                         public engine::SettingsObject,
                         public engine::Settings2,
                         public engine::Settings3,
                         public engine::Settings6 {
 public:
  explicit EngineView(ShellWindow& window) : m_window(&window), m_events(this) {}
  EngineView(const EngineView&) = delete;
  EngineView& operator=(const EngineView&) = delete;

  void detach() { m_window = nullptr; }

  engine::HResult get_CoreWebView2(engine::WebView** web_view) override;
  engine::HResult get_Settings(engine::SettingsObject** settings) override;
  engine::HResult add_PermissionRequested(engine::PermissionRequestedHandler handler,
                                          engine::EventRegistrationToken* token) override;
  engine::HResult add_NavigationCompleted(engine::NavigationCompletedHandler handler,
                                          engine::EventRegistrationToken* token) override;
  engine::HResult Navigate(std::u16string_view uri) override;
  engine::HResult get_Source(std::u16string* uri) override;
  engine::HResult query_WebView11(engine::WebView11** out) override;
  engine::HResult add_ContextMenuRequested(engine::ContextMenuRequestedHandler handler,
                                           engine::EventRegistrationToken* token) override;
  engine::HResult put_IsStatusBarEnabled(bool enabled) override;
  engine::HResult query_Settings2(engine::Settings2** out) override;
  engine::HResult query_Settings3(engine::Settings3** out) override;
  engine::HResult query_Settings6(engine::Settings6** out) override;
  engine::HResult get_UserAgent(std::u16string* user_agent) override;
  engine::HResult put_UserAgent(std::u16string_view user_agent) override;
  engine::HResult put_AreBrowserAcceleratorKeysEnabled(bool enabled) override;
  engine::HResult put_IsSwipeNavigationEnabled(bool enabled) override;

  // Whether the permission handlers grant a page at this (program) address
  // everything it asks for. False without handlers.
  [[nodiscard]] bool permissions_granted(const std::string& address);
  [[nodiscard]] bool has_permission_handlers() const { return m_events.has_permission_handlers(); }
  // The context-menu rule, once a handler has been added.
  [[nodiscard]] const std::optional<MenuRule>& menu_rule() const { return m_menu; }
  // A main-frame load failed at `failing_uri` (the program's address).
  // True when a handler started another load.
  bool navigation_failed(const std::string& failing_uri, engine::WebErrorStatus status);
  void navigation_succeeded();

 private:
  ShellWindow* m_window;
  EngineEvents m_events;
  std::optional<MenuRule> m_menu;
};

}  // namespace velmoria::shell::chromium
