// What loads inside the client's windows and what goes to the desktop's
// default handler: the main window's navigation, new-window and page-load
// handlers, and the handler of each hidden pop-up window.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "shell/shell.h"
#include "url/url.h"

namespace velmoria::app {

// Numbers the pop-up windows of a run: 0 for the first, never reset. Each
// new-window request for an "about" URL takes its number with one
// fetch-and-add, so a number is spent even when building the window fails.
extern std::atomic<std::uint64_t> POPUP_COUNTER;

// Prefix of pop-up window labels ("popup-0", "popup-1", ...).
inline constexpr std::string_view POPUP_LABEL_PREFIX = "popup-";

// What one pop-up's navigation handler holds.
struct PopupNavigationContext {
  shell::Application* app = nullptr;
  std::string label;
};

// Hands the URL's serialization to the opener component (the desktop's
// default handler for its scheme). The result is ignored.
void open_externally(shell::Application& app, const url::Url& url);

// The gesture that last led to a launch for a page that is not the
// program's own: each gesture buys one launch at most.
extern std::atomic<std::uint64_t> LAST_LAUNCH_GESTURE;

// Whether a request may start the desktop's default handler: always for the
// program's own pages (and the pop-ups they opened, which act for them);
// for any other page only when a person asked for it, once per gesture.
// A launch it allows spends the gesture.
[[nodiscard]] bool may_launch(const shell::RequestOrigin& origin);

// Main window, before every top-level navigation: true loads it in place
// (trusted; data and blob; any https; about), false cancels it after handing
// it to the default handler when may_launch allows.
[[nodiscard]] bool on_main_navigation(shell::Application& app, const url::Url& target,
                                      const shell::RequestOrigin& origin);

// Main window, for every new-window request: anything but "about" is opened
// externally (when may_launch allows) and refused; "about" gets a hidden pop-up on about:blank in the
// requester's engine environment, or a refusal when it cannot be built.
[[nodiscard]] shell::NewWindowDecision on_new_window_requested(shell::Application& app,
                                                               const url::Url& requested,
                                                               shell::NewWindowFeatures features);

// Each pop-up, before every top-level navigation: "about" stays; anything
// else is opened externally, the pop-up is closed and the navigation
// cancelled.
[[nodiscard]] bool on_popup_navigation(const PopupNavigationContext& context,
                                       const url::Url& target, const shell::RequestOrigin& origin);

// Main window, when content starts to load and when it has finished: an
// untrusted page that starts to load gets the native frame back.
void on_main_page_load(shell::Window& window, const url::Url& current, shell::PageLoadPhase phase);

// The attributes of the pop-up window built for a new-window request.
[[nodiscard]] shell::WindowAttributes popup_window_attributes(shell::Application& app,
                                                              std::string label,
                                                              shell::NewWindowFeatures features);

}  // namespace velmoria::app
