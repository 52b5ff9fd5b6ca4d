#include "shell/chromium/device_scale.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velmoria::shell::chromium {
namespace {

using nlohmann::json;

TEST(DeviceScale, TheBrowsersPrimaryScreenGivesTheScale) {
  struct Case {
    const char* reply;
    std::optional<double> scale;
  };
  const Case cases[] = {
      {R"({"screenInfos":[{"devicePixelRatio":2,"isPrimary":true}]})", 2.0},
      {R"({"screenInfos":[{"devicePixelRatio":1,"isPrimary":false},{"devicePixelRatio":1.5,"isPrimary":true}]})",
       1.5},
      // No primary screen named: the first.
      {R"({"screenInfos":[{"devicePixelRatio":1.25},{"devicePixelRatio":2}]})", 1.25},
      {R"({"screenInfos":[]})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"screenInfos":{"devicePixelRatio":2}})", std::nullopt},
      {R"({"screenInfos":[{"devicePixelRatio":"2","isPrimary":true}]})", std::nullopt},
      {R"({"screenInfos":[{"devicePixelRatio":0,"isPrimary":true}]})", std::nullopt},
      {R"({"screenInfos":[{"devicePixelRatio":-2}]})", std::nullopt},
      {R"({"screenInfos":[{"devicePixelRatio":1e300}]})", std::nullopt},
      {R"({"screenInfos":[{"isPrimary":true}]})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(device_scale_of_screens(json::parse(c.reply)), c.scale) << c.reply;
}

TEST(DeviceScale, LengthsGoToScreenPixelsAndBack) {
  EXPECT_EQ(to_device_size(1280, 2), 2560u);
  EXPECT_EQ(to_device_size(800, 1.5), 1200u);
  EXPECT_EQ(to_device_size(853, 1.5), 1280u);  // 1279.5 rounds up
  EXPECT_EQ(to_device_size(-5, 2), 0u);
  EXPECT_EQ(to_device_size(1e12, 16), 4294967295u);
  EXPECT_EQ(to_device_place(-100, 2), -200);
  EXPECT_EQ(to_device_place(1e12, 2), 2147483647);
  EXPECT_EQ(to_device_place(-1e12, 2), -2147483647 - 1);
  EXPECT_DOUBLE_EQ(to_browser_units(2560, 2), 1280);
  EXPECT_DOUBLE_EQ(to_browser_units(300, 1.5), 200);
  EXPECT_DOUBLE_EQ(to_browser_units(300, 0), 300);
}

TEST(DeviceScale, TheBrowsersBoundsInScreenPixels) {
  const json bounds = json::parse(R"({"left":10,"top":-20,"width":640,"height":400,"windowState":"normal"})");
  EXPECT_EQ(device_bounds(bounds, 2),
            json::parse(R"({"left":20,"top":-40,"width":1280,"height":800,"windowState":"normal"})"));
  // Only the state (a minimised window): nothing to scale.
  EXPECT_EQ(device_bounds(json{{"windowState", "minimized"}}, 2), (json{{"windowState", "minimized"}}));
  // A member of the wrong type stays as it came; the reader ignores it.
  EXPECT_EQ(device_bounds(json{{"width", "wide"}}, 2), (json{{"width", "wide"}}));
  EXPECT_EQ(device_bounds(json(7), 2), json(7));
}

// Each step is a ratio the top frame reports and whether the shell puts the
// zoom back then; one watch goes through the whole table.
TEST(ZoomWatch, AZoomIsPutBackAFewTimesAtMost) {
  static_assert(ZoomWatch::MAX_RESETS == 3);
  struct Step {
    double ratio;
    double scale;
    bool reset;
  };
  const Step steps[] = {
      {1, 1, false},
      {1.1f, 1, true},  // as the page reads it, a float
      {1.1, 1, true},   // still zoomed after the reset (a zoom key came after it)
      {1.25, 1, true},
      {1.25, 1, false},  // the reset does not take: asked no more
      {1.1, 1, false},
      {1.0000001, 1, false},  // back at the screen's: the zoom has ended
      {1.25, 1, true},        // so a zoom coming again is put back again
      {0.9f, 1, true},        // zoomed out
      {2, 2, false},          // a screen of scale 2 at no zoom
      {2.5, 2, true},
      {2, 2, false},
      {std::nan(""), 1, false},  // nothing to judge by
      {1.5, 0, false},
      {-1.5, 1, false},
      {std::numeric_limits<double>::infinity(), 1, false},
      {1.5, 1, true},
  };
  ZoomWatch watch;
  int index = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(watch.should_reset(s.ratio, s.scale), s.reset) << "step " << index << ": " << s.ratio << " at " << s.scale;
    ++index;
  }
}

}  // namespace
}  // namespace velmoria::shell::chromium
