/*
 * Runs startup_id_time over a table of startup ids and checks the number it reads after the last
 * _TIME, with 0 as the answer for an id that yields none.
 */
#include "shell/gtk/startup_id.h"

#include <gtest/gtest.h>

namespace velmoria::shell::gtk {
namespace {

struct IdCase {
  const char* name;
  const char* id;
  // 4294967295 still fits and is read; 4294967296 gives 0 instead of wrapping. Length counts too:
  // eleven digits give 0 even where their value is 1.
  guint32 time;
};

class StartupIdTime : public ::testing::TestWithParam<IdCase> {};

TEST_P(StartupIdTime, IsTheNumberAfterTheLastTimeMark) {
  EXPECT_EQ(startup_id_time(GetParam().id), GetParam().time);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, StartupIdTime,
    ::testing::Values(IdCase{"launcher_id", "host-1234-launcher-7_TIME56789", 56789u},
                      IdCase{"time_only", "_TIME42", 42u},
                      IdCase{"last_mark_counts", "a_TIME1_TIME2", 2u},
                      IdCase{"largest", "x_TIME4294967295", 4294967295u},
                      IdCase{"too_large", "x_TIME4294967296", 0u},
                      IdCase{"too_many_digits", "x_TIME00000000001", 0u},
                      IdCase{"no_mark", "e2e-activation-2", 0u},
                      IdCase{"no_digits", "x_TIME", 0u},
                      IdCase{"not_digits_after", "x_TIME12ab", 0u},
                      IdCase{"sign", "x_TIME-5", 0u},
                      IdCase{"empty", "", 0u}),
    [](const auto& info) { return std::string{info.param.name}; });

}  // namespace
}  // namespace velmoria::shell::gtk
