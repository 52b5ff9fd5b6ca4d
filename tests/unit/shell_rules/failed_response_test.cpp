/*
 * Pins both borders of the failed range: 500 and 599 are in it, 499 and 600 just outside, so a 404
 * answer still counts as loaded.
 */
#include "shell/failed_response.h"

#include <gtest/gtest.h>

namespace velmoria::shell {
namespace {

TEST(FailedResponse, OnlyServerErrorsAreAFailedLoad) {
  struct Case {
    std::uint32_t status;
    bool failed;
  };
  for (const Case c : {Case{0, false}, Case{200, false}, Case{404, false}, Case{499, false}, Case{500, true},
                       Case{502, true}, Case{503, true}, Case{599, true}, Case{600, false}, Case{999, false}}) {
    EXPECT_EQ(is_failed_load_status(c.status), c.failed) << c.status;
  }
}

}  // namespace
}  // namespace velmoria::shell
