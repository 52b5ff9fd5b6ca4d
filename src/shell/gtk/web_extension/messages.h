// The user messages between the window's web view and the shell's web
// process extension. Shared by both sides; no toolkit types here.
#pragma once

namespace velmoria::shell::gtk::web_extension {

// Extension to view, when a sub-frame gets a document: (s address, b trusted).
inline constexpr const char* SUBFRAME_MESSAGE = "velmoria:subframe";
// View to extension, before a navigation is let through to find out which
// frame it is for: (s address). A main-frame request for that address is
// stopped before it is sent (the view hears of it as a failed load);
// a sub-frame's goes on.
inline constexpr const char* HOLD_TOP_LEVEL_MESSAGE = "velmoria:hold-top-level";

}  // namespace velmoria::shell::gtk::web_extension
