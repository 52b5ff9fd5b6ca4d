/*
 * Checks the choice of the configuration folder in two ways. The table passes the three candidate
 * folders to user_config_folder_from as arguments, so it needs no change to the environment. The
 * tests after it call window_state_folder, which depends on the real environment of the process.
 */
#include "app/window_state_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmoria::app {
namespace {

// std::nullopt stands for a value that is not set and "" for one that is set but empty; the table
// covers both.
struct FolderCase {
  const char* name;
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::optional<std::string> passwd;
  std::optional<std::filesystem::path> expected;
};

class ConfigFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(ConfigFolder, FollowsTheXdgRule) {
  const auto& c = GetParam();
  EXPECT_EQ(user_config_folder_from(c.xdg, c.home, c.passwd), c.expected);
}

const auto none = std::nullopt;

// An absolute xdg is used as it is, without ".config". A relative or empty one is passed over for
// home, then passwd, each with ".config" added: "rel" with no home and "/pw" gives "/pw/.config".
INSTANTIATE_TEST_SUITE_P(
    Rule, ConfigFolder,
    testing::Values(FolderCase{"xdg_absolute", "/x/conf", "/home/u", "/pw", "/x/conf"},
                    FolderCase{"xdg_relative_ignored", "conf", "/home/u", "/pw", "/home/u/.config"},
                    FolderCase{"xdg_empty_ignored", "", "/home/u", "/pw", "/home/u/.config"},
                    FolderCase{"home_when_no_xdg", none, "/home/u", "/pw", "/home/u/.config"},
                    FolderCase{"passwd_when_home_empty", none, "", "/pw", "/pw/.config"},
                    FolderCase{"passwd_when_no_home", "rel", none, "/pw", "/pw/.config"},
                    FolderCase{"nothing_known", none, none, none, none}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

#ifdef _WIN32
// The roaming application-data folder, which the system also gives the
// process as APPDATA.
TEST(WindowStateFolder, IsTheApplicationFolderUnderRoamingAppData) {
  const char* appdata = std::getenv("APPDATA");
  // Building a path from a null pointer is undefined, so the test has to stop here when the
  // variable is missing.
  ASSERT_NE(appdata, nullptr);
  ASSERT_TRUE(user_state_folder().has_value());
  EXPECT_EQ(*user_state_folder(), std::filesystem::path(appdata));
  EXPECT_EQ(window_state_folder(), std::filesystem::path(appdata) / "com.velmoria.desktop");
  EXPECT_EQ(window_state_folder()->filename(), "com.velmoria.desktop");
}
#else
TEST(WindowStateFolder, IsTheApplicationFolderUnderXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copies the text before setenv, which may invalidate the pointer getenv returned.
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
  // EXPECT rather than ASSERT: a failure must still reach the restoring code below, or later tests
  // would see the changed variable.
  EXPECT_EQ(window_state_folder(), std::filesystem::path("/tmp/xdg-test/com.velmoria.desktop"));
  if (previous) {
    ::setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}
#endif

}  // namespace
}  // namespace velmoria::app
