// What loads inside the client's windows and what goes to the desktop's
// default handler: the main window's navigation, new-window and page-load
// handlers, and the handler of each hidden pop-up window.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "shell/shell.h"
#include "url/url.h"

namespace velmoria::app {

// Numbers the pop-up windows of a run: 0 for the first, never reset. Each
// new-window request for an "about" URL that may have a pop-up takes its
// number with one fetch-and-add, so a number is spent even when building the
// window fails. A request refused because MAX_HIDDEN_POPUPS are open spends
// none: no window is tried for it.
extern std::atomic<std::uint64_t> POPUP_COUNTER;

// At most this many hidden pop-ups are open at a time; a new-window request
// beyond that is refused.
inline constexpr std::size_t MAX_HIDDEN_POPUPS = 4;

// A hidden pop-up still open this long after it was built (it is still on
// about content: it never passed a real address on) is closed.
inline constexpr std::chrono::milliseconds POPUP_BLANK_LIFETIME{30'000};

// Once the main window has gone, the hidden pop-ups are no one's to close:
// those still open this long after it (they did not pass a real address on
// in that time) are closed, so the program ends.
inline constexpr std::chrono::milliseconds POPUP_GRACE_AFTER_MAIN{5'000};

// Schemes whose URLs the engine reads from the local disk. Such a URL is
// never handed to the desktop's default handler, whoever asks.
inline constexpr std::array<std::string_view, 2> LOCAL_FILE_SCHEMES{"file", "resource"};

// Prefix of pop-up window labels ("popup-0", "popup-1", ...).
inline constexpr std::string_view POPUP_LABEL_PREFIX = "popup-";

// What one pop-up's navigation handler holds.
struct PopupNavigationContext {
  shell::Application* app = nullptr;
  std::string label;
};

// True for a URL of a LOCAL_FILE_SCHEMES scheme.
[[nodiscard]] bool is_local_file_url(const url::Url& url) noexcept;

// Hands the URL's serialization to the opener component (the desktop's
// default handler for its scheme). The result is ignored. A local file URL
// (is_local_file_url) is dropped without a word: the desktop would open
// whatever file it names with that file's default application.
void open_externally(shell::Application& app, const url::Url& url);

// The gesture that last led to a launch: each gesture buys one launch at
// most, whichever page asks.
extern std::atomic<std::uint64_t> LAST_LAUNCH_GESTURE;

// Whether a request may start the desktop's default handler. When a person
// asked (a gesture): once per gesture, whoever asks; a launch it allows
// spends the gesture, also for the program's own pages. When nobody did:
// only for a request the backend shows one of the program's own pages made
// (RequestOrigin::page; a pop-up acts for the page that opened it).
[[nodiscard]] bool may_launch(const shell::RequestOrigin& origin);

// Main window, before every top-level navigation: true loads it in place
// (trusted; data and blob; any https; about), false cancels it after handing
// it to the default handler when may_launch allows (a local file URL is
// cancelled and goes nowhere). The offline page loads only at an address
// the offline fallback sent the window to (OFFLINE_ADDRESSES); any other
// navigation to it is cancelled and handed to no one.
[[nodiscard]] bool on_main_navigation(shell::Application& app, const url::Url& target,
                                      const shell::RequestOrigin& origin);

// Main window, for every new-window request: anything but "about" is opened
// externally (when may_launch allows; never a local file URL) and refused;
// "about" gets a hidden pop-up on about:blank in the requester's engine
// environment, or a refusal when MAX_HIDDEN_POPUPS are open or it cannot be
// built. Each pop-up is closed after POPUP_BLANK_LIFETIME unless it has gone
// before.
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

// The number of open hidden pop-ups (windows labelled POPUP_LABEL_PREFIX...).
[[nodiscard]] std::size_t open_hidden_popups(shell::Application& app);

// When a pop-up's POPUP_BLANK_LIFETIME is over: the pop-up of that label, if
// still open, is closed (a failure is ignored).
void on_popup_lifetime_over(shell::Application& app, std::string_view label);

// When the main window has been destroyed: after POPUP_GRACE_AFTER_MAIN the
// hidden pop-ups still open are closed (failures are ignored).
void on_main_window_destroyed(shell::Application& app);

// Closes every hidden pop-up that is open now (failures are ignored).
void close_hidden_popups(shell::Application& app);

// Main window, when one of its pages starts a download: saved only when the
// web view's committed page is trusted, a trusted frame vouched for the
// download (the request's requester), and what is downloaded is on a trusted
// host itself (a blob: URL by the origin it names, which only that origin's
// pages can mint); a Referer, when there is one, must be trusted too, but
// proves nothing by itself. Any other download, and one whose page, source
// or requester is unknown, is cancelled.
[[nodiscard]] shell::DownloadDecision on_main_download(const shell::DownloadRequest& request);

// The attributes of the pop-up window built for a new-window request.
[[nodiscard]] shell::WindowAttributes popup_window_attributes(shell::Application& app,
                                                              std::string label,
                                                              shell::NewWindowFeatures features);

}  // namespace velmoria::app
