#include "shell/dialog_gate.h"

#include <gtest/gtest.h>

namespace velmoria::shell {
namespace {

TEST(DialogGate, AHiddenWindowNeverShowsOne) {
  DialogGate gate;
  for (std::uint64_t input = 0; input < 3; ++input) EXPECT_FALSE(gate.allow(false, input));
}

TEST(DialogGate, OnePerInputOfThePerson) {
  DialogGate gate;
  EXPECT_TRUE(gate.allow(true, 0));   // the page's first dialog, before any input
  EXPECT_FALSE(gate.allow(true, 0));  // a loop: refused
  EXPECT_FALSE(gate.allow(true, 0));
  EXPECT_TRUE(gate.allow(true, 1));   // after a click in the page
  EXPECT_FALSE(gate.allow(true, 1));
  EXPECT_TRUE(gate.allow(true, 5));
  // A refusal in a hidden window spends nothing.
  EXPECT_FALSE(gate.allow(false, 6));
  EXPECT_TRUE(gate.allow(true, 6));
}

}  // namespace
}  // namespace velmoria::shell
