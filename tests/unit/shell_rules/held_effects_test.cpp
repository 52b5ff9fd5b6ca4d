/*
 * Covers three ways to treat effects: run_effects runs a list at once, EffectCollector moves
 * effects into a list while a scope is open, and HeldEffects keeps lists under a key until they
 * are settled, dropped or cleared. Effects here write a name into a log or add to a counter, so
 * the tests see which ran and in what order. The table replays hold, settle and clear steps on one
 * HeldEffects per case.
 */
#include "shell/held_effects.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velmoria::shell {
namespace {

// Effects that write their name into a log.
Effects logging(std::vector<std::string>& log, std::initializer_list<const char*> names) {
  Effects effects;
  // The log is captured by reference and must outlive the effects; the name is a copied pointer,
  // which holds because callers pass string literals.
  for (const char* name : names) effects.push_back([&log, name] { log.emplace_back(name); });
  return effects;
}

// A throwing effect and a null one stand between "a" and "b". Both must be passed over, or "b"
// would be missing from the log.
TEST(RunEffects, AThrowingEffectIsDroppedAndTheRestRun) {
  std::vector<std::string> log;
  Effects effects = logging(log, {"a"});
  effects.push_back([] { throw std::runtime_error("x"); });
  effects.push_back(nullptr);
  effects.push_back([&log] { log.emplace_back("b"); });
  run_effects(effects);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST(EffectCollector, KeepsEffectsOnlyWhileAScopeHoldsThem) {
  EffectCollector collector;
  int ran = 0;
  Effect effect = [&ran] { ++ran; };
  EXPECT_FALSE(collector.collecting());
  // defer answers whether it took the effect. On false the effect stays intact with the caller,
  // who still has to run it.
  EXPECT_FALSE(collector.defer(effect));
  EXPECT_TRUE(static_cast<bool>(effect));  // left for the caller to run

  Effects outer;
  {
    EffectCollector::Scope scope(collector, &outer);
    Effect first = [&ran] { ++ran; };
    EXPECT_TRUE(collector.defer(first));
    {
      // A scope that holds nothing: effects run at once.
      EffectCollector::Scope none(collector, nullptr);
      Effect now = [&ran] { ++ran; };
      EXPECT_FALSE(collector.defer(now));
    }
    Effects inner;
    {
      // A nested scope redirects effects to its own list, and its end brings back the list of the
      // scope around it.
      EffectCollector::Scope nested(collector, &inner);
      Effect second = [&ran] { ++ran; };
      EXPECT_TRUE(collector.defer(second));
    }
    EXPECT_EQ(inner.size(), 1u);
    Effect third = [&ran] { ++ran; };
    EXPECT_TRUE(collector.defer(third));  // the outer scope holds again
  }
  // The outer list holds first and third. The second went to inner, and the one offered under the
  // null scope was refused.
  EXPECT_EQ(outer.size(), 2u);
  EXPECT_FALSE(collector.collecting());
  EXPECT_EQ(ran, 0);  // nothing kept has run
}

// A table of hold and settle steps: what runs at each settle.
struct Step {
  enum Kind { Hold, Settle, Clear } kind;
  const char* key;
  const char* effect;  // Hold: the name its one effect logs
  bool settled;        // Settle: expected answer
  const char* ran;     // Settle: what the log holds after it ("" for none)
};
// These builders fill the fields their kind does not use with neutral values, so a table row reads
// like a list of calls.
Step hold(const char* key, const char* effect) { return {Step::Hold, key, effect, false, ""}; }
Step settle(const char* key, bool settled, const char* ran) { return {Step::Settle, key, "", settled, ran}; }
Step clear() { return {Step::Clear, "", "", false, ""}; }

struct HeldCase {
  const char* what;
  std::vector<Step> steps;
};

class HeldEffectsTable : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldEffectsTable, SettlesOnlyWhatIsHeldUnderTheKey) {
  HeldEffects held;
  std::vector<std::string> log;
  for (const Step& step : GetParam().steps) {
    switch (step.kind) {
      case Step::Hold:
        held.hold(step.key, logging(log, {step.effect}));
        break;
      case Step::Settle: {
        // Emptied before each settle, so the comparison sees what this settle ran and nothing from
        // earlier steps.
        log.clear();
        EXPECT_EQ(held.settle(step.key), step.settled) << step.key;
        std::string ran;
        // Names are joined without a separator: a settle that ran two entries at once would show
        // "ab" where "a" is expected.
        for (const auto& name : log) ran += name;
        EXPECT_EQ(ran, step.ran) << step.key;
        break;
      }
      case Step::Clear:
        held.clear();
        break;
    }
  }
}

// Entries under one key stay separate, and each settle takes one. The last case shows the limit of
// eight: the ninth hold, "8", pushes out "0", so settling "0" finds nothing while "1" and "8"
// still run.
INSTANTIATE_TEST_SUITE_P(
    Table, HeldEffectsTable,
    ::testing::Values(
        HeldCase{"one", {hold("k", "a"), settle("k", true, "a"), settle("k", false, "")}},
        HeldCase{"other key", {hold("k", "a"), settle("j", false, ""), settle("k", true, "a")}},
        HeldCase{"same key twice: oldest first",
                 {hold("k", "a"), hold("k", "b"), settle("k", true, "a"),
                  settle("k", true, "b")}},
        HeldCase{"clear runs nothing",
                 {hold("k", "a"), clear(), settle("k", false, "")}},
        HeldCase{"the oldest gives way",
                 {hold("0", "a"), hold("1", "b"), hold("2", "c"), hold("3", "d"),
                  hold("4", "e"), hold("5", "f"), hold("6", "g"), hold("7", "h"),
                  hold("8", "i"), settle("0", false, ""), settle("1", true, "b"),
                  settle("8", true, "i")}}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(HeldEffects, ADroppedEntryNeverRuns) {
  HeldEffects held;
  int ran = 0;
  // The amounts 1 and 10 tell the entries apart in the sum: 1 would mean the older ran, 11 both.
  held.hold("k", Effects{[&ran] { ran += 1; }});
  held.hold("k", Effects{[&ran] { ran += 10; }});
  EXPECT_TRUE(held.drop("k"));
  EXPECT_FALSE(held.drop("other"));
  EXPECT_TRUE(held.settle("k"));
  EXPECT_EQ(ran, 10);  // the oldest was dropped, the newer ran
  EXPECT_FALSE(held.drop("k"));
}

// The entry added during the first settle must wait for the next one. The count goes 0, 1, 11; a
// settle that went on until the key was empty would reach 11 at once, and one that then removed
// everything under the key would lose the new entry.
TEST(HeldEffects, AnEffectMayHoldAgainWhileItRuns) {
  HeldEffects held;
  int ran = 0;
  Effects effects;
  effects.push_back([&] {
    ++ran;
    held.hold("k", Effects{[&ran] { ran += 10; }});
  });
  held.hold("k", std::move(effects));
  EXPECT_TRUE(held.settle("k"));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(held.holds("k"));
  EXPECT_TRUE(held.settle("k"));
  EXPECT_EQ(ran, 11);
  EXPECT_EQ(held.size(), 0u);
}

}  // namespace
}  // namespace velmoria::shell
