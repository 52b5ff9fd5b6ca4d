// The user messages between the window's web view and the shell's web
// process extension. Shared by both sides; no toolkit types here.
#pragma once

namespace velmoria::shell::gtk::web_extension {

// View to extension, before a navigation is let through to find out which
// frame it is for: (s address). A main-frame request for that address is
// stopped before it is sent, and the view hears of it with
// TOP_LEVEL_STOPPED_MESSAGE; a sub-frame's goes on.
inline constexpr const char* HOLD_TOP_LEVEL_MESSAGE = "velmoria:hold-top-level";
// What a stopped main-frame request is sent to instead: an address the
// engine refuses at once (a restricted port on a reserved name), so the
// load fails with nothing sent and the page stays. (Stopping the request
// outright would make the engine commit an empty document in its place.)
inline constexpr const char* STOPPED_REQUEST_ADDRESS = "http://stopped.invalid:1/";
// Extension to view: the held main-frame request was stopped: (s address).
inline constexpr const char* TOP_LEVEL_STOPPED_MESSAGE = "velmoria:top-level-stopped";

}  // namespace velmoria::shell::gtk::web_extension
