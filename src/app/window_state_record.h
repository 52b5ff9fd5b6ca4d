// The saved geometry of one window, the tracking bits and the state file's
// name. Plain values: no shell, no file system.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace velmoria::app {

// Aspects of a window that the window-state component reads and applies.
inline constexpr std::uint32_t TRACK_SIZE = 1;
inline constexpr std::uint32_t TRACK_POSITION = 2;
inline constexpr std::uint32_t TRACK_MAXIMIZED = 4;
inline constexpr std::uint32_t TRACK_VISIBLE = 8;
inline constexpr std::uint32_t TRACK_DECORATIONS = 16;
inline constexpr std::uint32_t TRACK_FULLSCREEN = 32;

// The program's set: size, position, maximised and full screen. Visibility
// and the native frame are neither saved nor restored.
inline constexpr std::uint32_t WINDOW_STATE_TRACKING =
    TRACK_SIZE | TRACK_POSITION | TRACK_MAXIMIZED | TRACK_FULLSCREEN;
static_assert(WINDOW_STATE_TRACKING == 39);

inline constexpr std::string_view WINDOW_STATE_FILE_NAME = ".window-state.json";

// The place a record holds for a window whose place could not be known (one
// first seen in a Wayland session): far off every monitor, so a restore
// leaves the place to the system, as for a monitor that is gone, instead of
// putting the window at 0,0.
inline constexpr std::int32_t NO_KNOWN_POSITION = INT32_MIN;

// One window's record. The default means "nothing saved".
struct SavedWindowState {
  std::uint32_t width = 0;   // inner (client-area) size, physical pixels
  std::uint32_t height = 0;
  std::int32_t x = 0;        // outer frame's top-left corner, virtual screen
  std::int32_t y = 0;
  std::int32_t prev_x = 0;   // x and y before the window's last move
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  friend bool operator==(const SavedWindowState&, const SavedWindowState&) = default;
};

// Records by window label.
using WindowStateMap = std::map<std::string, SavedWindowState, std::less<>>;

}  // namespace velmoria::app
