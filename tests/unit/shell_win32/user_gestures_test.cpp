// The gestures of flagged requests: one for a burst, a new one after a gap.
#include "shell/win32/user_gestures.h"

#include <gtest/gtest.h>

namespace velmoria::shell::win32 {
namespace {

using namespace std::chrono_literals;

TEST(EngineGestures, ABurstAfterOneClickSharesOneGestureAndAPauseMakesANewOne) {
  EngineGestures gestures;
  const auto t0 = EngineGestures::Clock::time_point{} + 1h;
  EXPECT_EQ(gestures.gesture_for(false, t0), 0u);
  const auto first = gestures.gesture_for(true, t0);
  EXPECT_NE(first, 0u);
  // Flagged requests close behind each other: the same input, also when the
  // burst goes on longer than the gap as a whole.
  EXPECT_EQ(gestures.gesture_for(true, t0 + 400ms), first);
  EXPECT_EQ(gestures.gesture_for(true, t0 + 1300ms), first);
  EXPECT_EQ(gestures.gesture_for(false, t0 + 1400ms), 0u);
  // After a pause, a new input.
  const auto second = gestures.gesture_for(true, t0 + 1300ms + GESTURE_GAP + 1ms);
  EXPECT_GT(second, first);
  EXPECT_EQ(gestures.gesture_for(true, t0 + 1300ms + GESTURE_GAP + 500ms), second);
}

}  // namespace
}  // namespace velmoria::shell::win32
