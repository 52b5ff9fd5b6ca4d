// The one-time engine configuration of the main window's web view and its
// permission and context-menu handlers.
#pragma once

#include <string_view>

#include "engine/engine.h"
#include "url/url.h"

namespace velmoria::app {

// Appended, after one space, to the engine's own user agent.
inline constexpr std::string_view USER_AGENT_TOKEN = "VelmoriaDesktop/1.1.0";

// Status bubble, browser shortcuts and swipe navigation off, the user agent
// token, the context-menu, permission and navigation-completed handlers, then
// the start URL. Stops at the first failing required step and writes one line
// to standard error: "WebView2 setup failed: 0xXXXXXXXX <message>".
void configure_main_webview(engine::Controller& controller, url::Url start_url);

// Grants every permission that a trusted page asks for; leaves every other
// request to the engine. Never denies.
[[nodiscard]] engine::HResult on_permission_requested(engine::WebView* sender,
                                                      engine::PermissionRequestedEventArgs* args);

// Lets the engine's menu open over editable content or a selection, and no
// menu anywhere else.
[[nodiscard]] engine::HResult on_context_menu_requested(
    engine::WebView* sender, engine::ContextMenuRequestedEventArgs* args);

}  // namespace velmoria::app
