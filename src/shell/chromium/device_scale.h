// The browser's device scale: how many of the screen's pixels one of its own
// (the page's CSS pixel at no zoom, the unit of its window bounds) covers.
// The browser takes it from the desktop (GDK_SCALE, Xft.dpi); a window's
// logical sizes are in the browser's units, and what the window reports and
// the window state keeps are the screen's pixels, as on the other engines.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace velmoria::shell::chromium {

// The primary screen's device pixel ratio in an Emulation.getScreenInfos
// reply (the first screen's when none is primary), or nothing when the reply
// holds no usable one (missing, not a number, not between 0.25 and 16).
[[nodiscard]] std::optional<double> device_scale_of_screens(const nlohmann::json& result);

// A length of the browser's units in the screen's pixels, and back (rounded,
// never negative for a size).
[[nodiscard]] std::uint32_t to_device_size(double length, double scale);
[[nodiscard]] std::int32_t to_device_place(double place, double scale);
[[nodiscard]] double to_browser_units(double device, double scale);

// Window bounds of the browser's (Browser.getWindowBounds: left, top, width,
// height in its units, and a state) in the screen's pixels.
[[nodiscard]] nlohmann::json device_bounds(const nlohmann::json& bounds, double scale);

// Whether a window's page is zoomed by the browser, from the device pixel
// ratios its top frame reports: a ratio other than the screen's scale is a
// zoom (the page's CSS pixel at zoom z covers scale * z of the screen's).
// While the page stays zoomed it answers yes a few times at most, so that a
// reset the browser does not carry out (the page's own script took the
// key) is not asked again and again; a ratio back at the screen's scale
// ends that zoom.
class ZoomWatch {
 public:
  // Resets asked for while the page stays zoomed: enough for a person's
  // zoom keys that come between the shell's resets.
  static constexpr int MAX_RESETS = 3;

  // Whether to put the zoom back now, on the top frame's `ratio`.
  [[nodiscard]] bool should_reset(double ratio, double scale);

 private:
  int m_resets = 0;
};

}  // namespace velmoria::shell::chromium
