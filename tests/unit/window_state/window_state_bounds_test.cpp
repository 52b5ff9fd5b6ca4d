#include "app/window_state_bounds.h"

#include <gtest/gtest.h>

#include <string>

#include "app/window_state_file.h"
#include "app/window_state_io.h"

namespace velmoria::app {
namespace {

SavedWindowState rec(std::uint32_t w) { return {w, 600, 10, 20, 0, 0, false, true, true, false}; }

WindowStateMap with_popups(std::size_t count) {
  WindowStateMap states{{"main", rec(1280)}};
  for (std::size_t i = 0; i < count; ++i) states.emplace("popup-" + std::to_string(i), rec(300));
  return states;
}

TEST(BoundedWindowStates, KeepsEveryOtherRecordAndTheLowestNumberedPopUps) {
  WindowStateMap states = with_popups(200);
  states.emplace("settings", rec(640));
  states.emplace("popup-x", rec(1));  // not a number: after every numbered one
  const WindowStateMap kept = bounded_window_states(states);
  EXPECT_EQ(kept.size(), MAX_POPUP_RECORDS + 2);
  EXPECT_EQ(kept.at("main"), rec(1280));
  EXPECT_EQ(kept.at("settings"), rec(640));
  for (std::size_t i = 0; i < MAX_POPUP_RECORDS; ++i) EXPECT_TRUE(kept.contains("popup-" + std::to_string(i))) << i;
  // Numeric, not text order: popup-100 sorts before popup-11 as text.
  EXPECT_FALSE(kept.contains("popup-100"));
  EXPECT_FALSE(kept.contains("popup-64"));
  EXPECT_FALSE(kept.contains("popup-x"));
  // Within the bound nothing goes.
  EXPECT_EQ(bounded_window_states(with_popups(MAX_POPUP_RECORDS)).size(), MAX_POPUP_RECORDS + 1);
}

// The churn of 4000 pop-ups: the file written is one the reader takes, and
// it holds the main window's record.
TEST(StateFileContent, ManyPopUpsNeverPassTheReadersLimit) {
  const auto text = state_file_content(with_popups(4000), MAX_STATE_FILE_SIZE);
  ASSERT_TRUE(text.has_value());
  EXPECT_LE(text->size(), MAX_STATE_FILE_SIZE);
  const auto read = parse_window_states(*text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->at("main"), rec(1280));
  EXPECT_EQ(read->size(), MAX_POPUP_RECORDS + 1);
}

TEST(StateFileContent, UnderASmallerLimitPopUpsGoFromTheHighestNumberThenOthers) {
  WindowStateMap states = with_popups(3);
  states.emplace("settings", rec(640));
  const std::size_t one = serialize_window_states({{"main", rec(1280)}}).size();
  const std::size_t all = serialize_window_states(states).size();
  EXPECT_EQ(state_file_content(states, all), serialize_window_states(states));

  WindowStateMap without_last = states;
  without_last.erase("popup-2");
  EXPECT_EQ(state_file_content(states, all - 1), serialize_window_states(without_last));

  // No pop-up left and still too large: the main window's record alone.
  EXPECT_EQ(state_file_content(states, one), serialize_window_states({{"main", rec(1280)}}));
  // Not even that: nothing to write.
  EXPECT_EQ(state_file_content(states, one - 1), std::nullopt);
  EXPECT_EQ(state_file_content({}, 2), "{}");
}

}  // namespace
}  // namespace velmoria::app
