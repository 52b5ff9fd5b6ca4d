/*
 * Converts between the browser's units and the screen's pixels, and decides when a page's zoom
 * should be put back. The scale is read from the browser's screen list; the conversions then
 * multiply or divide by it, and the integer results are rounded and limited to their type's range.
 * The zoom check compares reported ratios with that same scale and keeps a count from one call to
 * the next.
 */
#include "shell/chromium/device_scale.h"

#include <algorithm>
#include <cmath>

namespace velmoria::shell::chromium {

namespace {

constexpr double MIN_SCALE = 0.25;
constexpr double MAX_SCALE = 16.0;

std::optional<double> usable_ratio(const nlohmann::json& screen) {
  if (!screen.is_object() || !screen.contains("devicePixelRatio") || !screen["devicePixelRatio"].is_number())
    return std::nullopt;
  const double ratio = screen["devicePixelRatio"].get<double>();
  if (!std::isfinite(ratio) || ratio < MIN_SCALE || ratio > MAX_SCALE) return std::nullopt;
  return ratio;
}

}  // namespace

std::optional<double> device_scale_of_screens(const nlohmann::json& result) {
  if (!result.is_object() || !result.contains("screenInfos") || !result["screenInfos"].is_array()) return std::nullopt;
  const auto& screens = result["screenInfos"];
  for (const auto& screen : screens) {
    // The primary screen settles the answer: if its ratio is unusable, no other screen is tried.
    if (screen.is_object() && screen.value("isPrimary", false) == true) return usable_ratio(screen);
  }
  if (screens.empty()) return std::nullopt;
  return usable_ratio(screens.front());
}

std::uint32_t to_device_size(double length, double scale) {
  const double device = std::round(length * scale);
  // Written as a negation so that NaN, which fails every comparison, also gives 0 and never
  // reaches the cast.
  if (!(device > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(device, 4294967295.0));
}

std::int32_t to_device_place(double place, double scale) {
  const double device = std::round(place * scale);
  if (!std::isfinite(device)) return 0;
  // Places may be negative: -100 at scale 1.5 gives -150. The clamp comes before the cast, which
  // is undefined for values out of range.
  return static_cast<std::int32_t>(std::clamp(device, -2147483648.0, 2147483647.0));
}

double to_browser_units(double device, double scale) { return scale > 0 ? device / scale : device; }

nlohmann::json device_bounds(const nlohmann::json& bounds, double scale) {
  if (!bounds.is_object()) return bounds;
  // Starts from a copy, so the state and other keys pass through unchanged.
  nlohmann::json out = bounds;
  for (const char* key : {"left", "top"}) {
    if (bounds.contains(key) && bounds[key].is_number()) out[key] = to_device_place(bounds[key].get<double>(), scale);
  }
  for (const char* key : {"width", "height"}) {
    if (bounds.contains(key) && bounds[key].is_number()) out[key] = to_device_size(bounds[key].get<double>(), scale);
  }
  return out;
}

bool ZoomWatch::should_reset(double ratio, double scale) {
  if (!std::isfinite(ratio) || ratio <= 0 || !std::isfinite(scale) || scale <= 0) return false;
  // The page reads the ratio as a float: a hair off is no zoom (the
  // browser's smallest step is 10 %).
  constexpr double SAME = 0.01;
  // The difference is relative: ratio 1.65 at scale 1.5 is 0.1 off and counts as a zoom. A match
  // clears the count, so the next zoom has all its resets again.
  if (std::abs(ratio / scale - 1) < SAME) {
    m_resets = 0;
    return false;
  }
  if (m_resets >= MAX_RESETS) return false;
  ++m_resets;
  return true;
}

}  // namespace velmoria::shell::chromium
