/*
 * Checks the ordered list of candidate paths for the client module: each row of the table gives a
 * program path and an installed folder, and the one test body compares the whole result with the
 * row's list.
 */
#include "app/client_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoria::app {
namespace {

struct CandidatesCase {
  // Becomes the end of the test's name, so GoogleTest needs it unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  const char* executable;
  // A relative folder is joined to the program's folder, an absolute one is used as it is, and an
  // empty one adds no second path.
  const char* installed_dir;
  std::vector<std::string> expected;
};

class CandidatesTest : public ::testing::TestWithParam<CandidatesCase> {};

TEST_P(CandidatesTest, BesideTheProgramThenTheInstalledFolder) {
  const CandidatesCase& c = GetParam();
  // Vector equality makes order and count matter too, and ".." must stay unresolved in the text.
  EXPECT_EQ(client_module_candidates(c.executable, c.installed_dir, "libvelmoria-client.so"),
            c.expected);
}

// Two rows guard the slashes: "/velmoria" with "lib" gives "/lib/...", not "//lib/...", and a
// trailing slash is not doubled.
INSTANTIATE_TEST_SUITE_P(
    Paths, CandidatesTest,
    ::testing::Values(
        CandidatesCase{"installed",
                       "/usr/bin/velmoria",
                       "../lib/x86_64-linux-gnu/velmoria",
                       {"/usr/bin/libvelmoria-client.so",
                        "/usr/bin/../lib/x86_64-linux-gnu/velmoria/libvelmoria-client.so"}},
        CandidatesCase{"build_tree",
                       "/work/main/build/perf/src/velmoria",
                       "../lib/velmoria",
                       {"/work/main/build/perf/src/libvelmoria-client.so",
                        "/work/main/build/perf/src/../lib/velmoria/libvelmoria-client.so"}},
        CandidatesCase{"trailing_slash_in_dir",
                       "/opt/v/bin/velmoria",
                       "../lib/velmoria/",
                       {"/opt/v/bin/libvelmoria-client.so",
                        "/opt/v/bin/../lib/velmoria/libvelmoria-client.so"}},
        CandidatesCase{"absolute_installed_dir",
                       "/usr/bin/velmoria",
                       "/usr/lib/velmoria",
                       {"/usr/bin/libvelmoria-client.so", "/usr/lib/velmoria/libvelmoria-client.so"}},
        CandidatesCase{"program_in_the_root",
                       "/velmoria",
                       "lib",
                       {"/libvelmoria-client.so", "/lib/libvelmoria-client.so"}},
        CandidatesCase{"no_installed_dir", "/usr/bin/velmoria", "", {"/usr/bin/libvelmoria-client.so"}}),
    [](const auto& info) { return std::string{info.param.name}; });

}  // namespace
}  // namespace velmoria::app
