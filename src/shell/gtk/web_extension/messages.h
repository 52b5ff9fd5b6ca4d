// The user messages between the window's web view and the shell's web
// process extension. Shared by both sides; no toolkit types here.
#pragma once

namespace velmoria::shell::gtk::web_extension {

// View to extension, before a navigation is let through to find out which
// frame it is for: (s address, t token), the token naming that navigation.
// The next main-frame request for exactly that address (or for its https
// form, when the engine upgrades an http address) is stopped before it is
// sent, and the view hears of it with TOP_LEVEL_STOPPED_MESSAGE; a
// sub-frame's goes on and ends the hold. A later hold replaces an earlier
// one.
inline constexpr const char* HOLD_TOP_LEVEL_MESSAGE = "velmoria:hold-top-level";
// View to extension, before the view lets through a navigation of its own
// choosing: (). A hold still waiting (its navigation was a sub-frame's that
// the engine never sent) ends, so it cannot catch the later navigation.
inline constexpr const char* RELEASE_TOP_LEVEL_MESSAGE = "velmoria:release-top-level";
// What a stopped main-frame request is sent to instead: an address the
// engine refuses at once (a restricted port on a reserved name), so the
// load fails with nothing sent and the page stays. (Stopping the request
// outright would make the engine commit an empty document in its place.)
inline constexpr const char* STOPPED_REQUEST_ADDRESS = "http://stopped.invalid:1/";
// Extension to view: the held main-frame request was stopped: (t token).
inline constexpr const char* TOP_LEVEL_STOPPED_MESSAGE = "velmoria:top-level-stopped";

// Extension to view: a realm of a frame that is one of the program's own
// asked for something the engine will raise as a request of the view
// (a permission, a new window, a download): (s kind, s frame address). The
// kinds are those of shell/attribution.h; the address is the frame's own,
// or its origin's for a frame without an address of its own.
inline constexpr const char* VOUCH_MESSAGE = "velmoria:vouch";

// Extension to view: a sub-frame of the page has had a person's input, or a
// foreign sub-frame rewrote its document (where such input could no longer
// be seen): (). Until the view's next commit, a main-frame navigation is no
// longer taken for the page's own (the engine does not say which frame
// asked, and a frame that had input may move the top window later).
inline constexpr const char* FRAME_INPUT_MESSAGE = "velmoria:frame-input";

}  // namespace velmoria::shell::gtk::web_extension
