#include "shell/gtk/held_keys.h"

#include <gtest/gtest.h>

namespace velmoria::shell::gtk {
namespace {

TEST(HeldKeys, AutoRepeatOfAHeldKeyIsNoNewPress) {
  HeldKeys keys;
  EXPECT_TRUE(keys.press(38));
  for (int repeat = 0; repeat < 60; ++repeat) EXPECT_FALSE(keys.press(38));
  // Another key while the first is held is a new press; so is the first
  // key once it was released.
  EXPECT_TRUE(keys.press(39));
  keys.release(38);
  EXPECT_TRUE(keys.press(38));
  EXPECT_FALSE(keys.press(39));
}

TEST(HeldKeys, KeysReleasedOutOfSightDoNotStayHeld) {
  HeldKeys keys;
  EXPECT_TRUE(keys.press(38));
  keys.clear();
  EXPECT_TRUE(keys.press(38));
  // More keys than are ever held at once: the oldest gives way.
  for (std::uint32_t key = 100; key < 116; ++key) EXPECT_TRUE(keys.press(key));
  EXPECT_TRUE(keys.press(38));
}

}  // namespace
}  // namespace velmoria::shell::gtk
