/*
 * Feeds engine ends to after_engine_end and compares the action it picks. The first table gives
 * each end a fresh CrashLoop, so the flags of that one end decide. The second sends a series of
 * ends through one CrashLoop, whose memory of earlier ends changes the later answers. Times are
 * passed in as arguments, so nothing here waits. The last test sorts the actions into failures and
 * the rest.
 */
#include "shell/engine_restart.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace velmoria::shell {
namespace {

using namespace std::chrono_literals;
using Clock = CrashLoop::Clock;

struct EndCase {
  const char* what;
  // Four flags by position. Going by the rows: the program is ending, a window was shown at some
  // time, this engine had shown its windows, there is something to restore.
  EngineEnd end;
  EngineEndAction action;
  int counted;  // quick ends after it
};

class EngineEndTable : public ::testing::TestWithParam<EndCase> {};

TEST_P(EngineEndTable, ChoosesTheShellsAnswer) {
  CrashLoop loop;
  EXPECT_EQ(after_engine_end(loop, GetParam().end, Clock::time_point{1h}), GetParam().action);
  EXPECT_EQ(loop.quick_ends(), GetParam().counted);
}

// An ending program outranks a missing window: {true, false, false, true} gives Quit, while the
// same flags with false in front give StartFailed. Quit and StartFailed leave the count at 0; a
// Restart raises it to 1.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineEndTable,
    ::testing::Values(
        EndCase{"ending program", {true, true, true, true}, EngineEndAction::Quit, 0},
        EndCase{"ending before any window", {true, false, false, true}, EngineEndAction::Quit, 0},
        EndCase{"never shown a window", {false, false, false, true}, EngineEndAction::StartFailed, 0},
        EndCase{"nothing to restore", {false, true, true, false}, EngineEndAction::Quit, 0},
        EndCase{"mid session", {false, true, true, true}, EngineEndAction::Restart, 1},
        EndCase{"restart that showed nothing", {false, true, false, true}, EngineEndAction::Restart, 1}),
    [](const auto& info) {
      // gtest takes only letters, digits and underscores in a parameter name, so "mid session"
      // becomes mid_session. The cast is needed because isalnum is undefined for a negative char.
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The three vectors run in parallel: index i describes one end, its time, its flag and its
// expected answer.
struct SeriesCase {
  const char* what;
  std::vector<Clock::duration> ends;  // times from a start
  std::vector<bool> back;             // whether that engine had shown its windows
  std::vector<EngineEndAction> actions;
};

class EngineEndSeries : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(EngineEndSeries, QuickEndsAreBoundedByTheCrashLoopRule) {
  const SeriesCase& series = GetParam();
  // Checked before the loop, which indexes all three by the size of ends and would read past a
  // shorter one.
  ASSERT_EQ(series.ends.size(), series.back.size());
  ASSERT_EQ(series.ends.size(), series.actions.size());
  CrashLoop loop;
  const Clock::time_point start{1000h};
  for (std::size_t i = 0; i < series.ends.size(); ++i) {
    // Just the third flag varies, so a series differs from another in timing and in whether the
    // windows came back.
    const EngineEnd end{false, true, series.back[i], true};
    EXPECT_EQ(after_engine_end(loop, end, start + series.ends[i]), series.actions[i]) << "end " << i;
  }
}

using A = EngineEndAction;
// Three ends within seconds reach the limit. With the windows back each time the third gives
// RestartOffline; with the last two not back it gives GiveUp. Ends 31 s apart never add up, even
// four of them.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineEndSeries,
    ::testing::Values(
        SeriesCase{"three quick deaths give the offline page",
                   {0s, 5s, 10s},
                   {true, true, true},
                   {A::Restart, A::Restart, A::RestartOffline}},
        SeriesCase{"restarts that never come back give up",
                   {0s, 1s, 2s},
                   {true, false, false},
                   {A::Restart, A::Restart, A::GiveUp}},
        SeriesCase{"after the offline page the count starts again",
                   {0s, 1s, 2s, 3s, 4s, 5s},
                   {true, true, true, false, false, false},
                   {A::Restart, A::Restart, A::RestartOffline, A::Restart, A::Restart, A::GiveUp}},
        SeriesCase{"deaths far apart always restart",
                   {0s, 31s, 62s, 93s},
                   {true, true, true, true},
                   {A::Restart, A::Restart, A::Restart, A::Restart}}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(EngineEnd, OnlyTheFailuresEndInAFailureStatus) {
  EXPECT_TRUE(ends_in_failure(EngineEndAction::StartFailed));
  EXPECT_TRUE(ends_in_failure(EngineEndAction::GiveUp));
  EXPECT_FALSE(ends_in_failure(EngineEndAction::Quit));
  EXPECT_FALSE(ends_in_failure(EngineEndAction::Restart));
  EXPECT_FALSE(ends_in_failure(EngineEndAction::RestartOffline));
}

}  // namespace
}  // namespace velmoria::shell
