/*
 * Feeds made-up times to CrashLoop to check when a run of process ends counts as a loop, then
 * checks which action after_process_end picks for an end. The second function works on the same
 * counter, so its answer depends on the ends before it as well as on the flags of the current one.
 */
#include "shell/crash_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmoria::shell {
namespace {

using namespace std::chrono_literals;
using Clock = CrashLoop::Clock;

struct LoopCase {
  const char* what;
  std::vector<Clock::duration> ends;  // times of the ends from a start
  std::vector<bool> loops;            // process_ended's answers
};

class CrashLoopTable : public ::testing::TestWithParam<LoopCase> {};

TEST_P(CrashLoopTable, TheThirdQuickEndInARowIsALoop) {
  CrashLoop loop;
  const Clock::time_point start{1000h};
  // Both lists are read with the same index below, so a row of unequal lengths must stop here.
  ASSERT_EQ(GetParam().ends.size(), GetParam().loops.size());
  for (std::size_t i = 0; i < GetParam().ends.size(); ++i)
    EXPECT_EQ(loop.process_ended(start + GetParam().ends[i]), GetParam().loops[i]) << "end " << i;
}

// The gap to the previous end decides, not the whole span: 0s, 30s, 60s is a loop although it
// covers a minute. At 31.001s after 1s the gap is 30.001s, so that end counts as the first of a
// new run and the loop is reported at 33s. A reported loop also clears the count, so the next
// report takes three more ends.
INSTANTIATE_TEST_SUITE_P(
    Table, CrashLoopTable,
    ::testing::Values(
        LoopCase{"three at once", {0s, 1s, 2s}, {false, false, true}},
        LoopCase{"count starts again after a loop", {0s, 1s, 2s, 3s, 4s, 5s}, {false, false, true, false, false, true}},
        LoopCase{"exactly the window apart still counts", {0s, 30s, 60s}, {false, false, true}},
        LoopCase{"just over the window starts again", {0s, 1s, 31s + 1ms, 32s, 33s}, {false, false, false, false, true}},
        LoopCase{"slow ends never loop", {0s, 31s, 62s, 93s, 124s}, {false, false, false, false, false}},
        LoopCase{"gap between each pair is what counts", {0s, 29s, 58s}, {false, false, true}}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

struct EndCase {
  const char* what;
  // The flags are filled in by position, so a new order of the fields in ProcessEnd would still
  // compile but change what the rows mean.
  ProcessEnd end;
  ProcessEndAction action;
  int counted;  // quick ends after it
};

class ProcessEndTable : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProcessEndTable, ChoosesTheWindowsAnswer) {
  CrashLoop loop;
  EXPECT_EQ(after_process_end(loop, GetParam().end, Clock::time_point{1h}), GetParam().action);
  EXPECT_EQ(loop.quick_ends(), GetParam().counted);
}

// The first two flags win over the rest: the popup and requested rows have the last two set just
// like the committed row, yet get Nothing and leave the count at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessEndTable,
    ::testing::Values(
        EndCase{"popup", {true, false, true, true}, ProcessEndAction::Nothing, 0},
        EndCase{"requested", {false, true, true, true}, ProcessEndAction::Nothing, 0},
        EndCase{"committed", {false, false, true, true}, ProcessEndAction::Reload, 1},
        EndCase{"first load", {false, false, false, true}, ProcessEndAction::LoadAgain, 1},
        EndCase{"nothing to load", {false, false, false, false}, ProcessEndAction::Reload, 1}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(ProcessEnd, ThePopupsEndsDoNotBreakTheWindowsLoop) {
  CrashLoop loop;
  const ProcessEnd own{false, false, true, true};
  const ProcessEnd popup{true, false, true, true};
  const Clock::time_point t{5h};
  EXPECT_EQ(after_process_end(loop, own, t), ProcessEndAction::Reload);
  // This end neither counts nor resets. Had it counted, the window's end at 2s would already be
  // the third; had it reset the run, the one at 3s would not be.
  EXPECT_EQ(after_process_end(loop, popup, t + 1s), ProcessEndAction::Nothing);
  EXPECT_EQ(after_process_end(loop, own, t + 2s), ProcessEndAction::Reload);
  EXPECT_EQ(after_process_end(loop, own, t + 3s), ProcessEndAction::ReportFailedLoad);
  // Only a second after the loop was reported, this end is again the first of a run, so the answer
  // goes back to Reload.
  EXPECT_EQ(after_process_end(loop, own, t + 4s), ProcessEndAction::Reload);
}

}  // namespace
}  // namespace velmoria::shell
