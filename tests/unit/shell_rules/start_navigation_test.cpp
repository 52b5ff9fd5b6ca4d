/*
 * Replays the start of a window on a StartNavigation, step by step. While an accepted routine is
 * not yet done, navigate answers false and the address is kept, a later one replacing an earlier
 * one. The kept address comes out once: from engine_load, in place of what the engine was about to
 * load, or from routine_done when the last routine finishes. drop discards it. Each step compares
 * the answer at once, so the order of steps in a case matters.
 */
#include "shell/start_navigation.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmoria::shell {
namespace {

// One step of a window's start, and what the rule must answer to it.
struct Step {
  enum Kind { Accept, Done, Navigate, EngineLoad, Drop } kind;
  const char* address = "";  // Navigate: the target
  // Navigate: "go" or "wait"; Done and EngineLoad: the address to load
  // now, "" for none.
  const char* answer = "";
};

Step accept() { return {Step::Accept}; }
// The argument is the expected answer, not an input, so it goes into the answer field. Left out,
// it means no address may come back.
Step done(const char* loads = "") { return {Step::Done, "", loads}; }
Step navigate(const char* target, const char* answer) { return {Step::Navigate, target, answer}; }
Step engine_load(const char* instead = "") { return {Step::EngineLoad, "", instead}; }
Step drop() { return {Step::Drop}; }

struct StartCase {
  const char* what;
  std::vector<Step> steps;
};
// gtest finds this function by argument lookup and prints the case's words with it in place of the
// raw bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.what; }

// Lets one string comparison cover both outcomes, with "" standing for no address.
std::string href_or_empty(const std::optional<url::Url>& address) { return address ? address->href() : ""; }

class StartNavigationTable : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartNavigationTable, NavigationsWaitForTheRoutinesAndALinkTakesTheStartAddressesPlace) {
  // The table has no name generator, so its tests are just numbered; this puts the case's words
  // into a failure message.
  SCOPED_TRACE(GetParam().what);
  StartNavigation start;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    switch (step.kind) {
      case Step::Accept:
        start.routine_accepted();
        break;
      case Step::Done:
        EXPECT_EQ(href_or_empty(start.routine_done()), step.answer);
        break;
      case Step::Navigate: {
        const auto target = url::Url::parse(step.address);
        // Ends the test on an address that does not parse, as the next line dereferences the
        // result.
        ASSERT_TRUE(target) << step.address;
        // The std::string makes this compare the characters; two char pointers would be compared
        // by address.
        EXPECT_EQ(start.navigate(*target) ? "go" : "wait", std::string(step.answer));
        break;
      }
      case Step::EngineLoad:
        EXPECT_EQ(href_or_empty(start.engine_load()), step.answer);
        break;
      case Step::Drop:
        start.drop();
        break;
    }
  }
  // At the end of each case nothing is left waiting behind finished routines.
  if (start.routines_waiting() == 0) {
    EXPECT_FALSE(start.waiting().has_value());
  }
}

constexpr const char* ROOM = "https://velmoria.com/room/x";
constexpr const char* OTHER = "https://velmoria.com/room/y";

// With two routines accepted, the first done gives nothing back; OTHER then replaces ROOM and
// comes out with the second done. An engine_load that took ROOM leaves nothing for the later done.
// In the last case a done too many must not count below zero: at -1 the next accept would only
// reach 0, and OTHER would go at once.
INSTANTIATE_TEST_SUITE_P(
    Table, StartNavigationTable,
    ::testing::Values(
        StartCase{"without routines a navigation goes at once", {navigate(ROOM, "go"), engine_load()}},
        StartCase{"a link waits and takes the place of the routine's start address",
                  {accept(), navigate(ROOM, "wait"), engine_load(ROOM), done()}},
        StartCase{"a routine that loads nothing lets the waiting link go when it is done",
                  {accept(), navigate(ROOM, "wait"), done(ROOM)}},
        StartCase{"the last link handed over wins",
                  {accept(), navigate(OTHER, "wait"), navigate(ROOM, "wait"), engine_load(ROOM), done()}},
        StartCase{"with nothing waiting the routine's own load stays",
                  {accept(), engine_load(), done(), navigate(ROOM, "go")}},
        StartCase{"a link waits for every routine accepted",
                  {accept(), accept(), navigate(ROOM, "wait"), done(), navigate(OTHER, "wait"), done(OTHER)}},
        StartCase{"a link taken by the first routine's load does not go again",
                  {accept(), accept(), navigate(ROOM, "wait"), engine_load(ROOM), done(), done()}},
        StartCase{"after the routines navigations go at once and engine loads stay",
                  {accept(), done(), navigate(ROOM, "go"), engine_load()}},
        StartCase{"a routine accepted later makes navigations wait again",
                  {accept(), done(), accept(), navigate(ROOM, "wait"), done(ROOM)}},
        StartCase{"routines that never run drop the waiting link",
                  {accept(), navigate(ROOM, "wait"), drop(), engine_load(), navigate(OTHER, "go")}},
        StartCase{"a done without an accepted routine changes nothing",
                  {done(), navigate(ROOM, "go"), accept(), navigate(OTHER, "wait"), done(OTHER)}}));

}  // namespace
}  // namespace velmoria::shell
