/*
 * Checks what prepare_profile leaves in the Default/Preferences file of a browser profile. Each
 * test gets its own temporary profile root; the fixture writes a text there, runs prepare_profile
 * on the root and parses the file again for the test to inspect. One test starts from valid
 * preferences with entries to drop and entries to keep, the other from damaged texts that must
 * still end as a usable object.
 */
#include "shell/chromium/browser_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace velmoria::shell::chromium {
namespace {

using nlohmann::json;

class ProfilePreferences : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so this must be a writable array, and m_root is
    // taken from it only after the call.
    char pattern[] = "/tmp/velmoria-profile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    ASSERT_EQ(mkdir((m_root + "/Default").c_str(), 0700), 0);
  }
  void TearDown() override {
    // rmdir removes only empty directories, hence the order: file, then Default, then the root.
    std::remove(file().c_str());
    rmdir((m_root + "/Default").c_str());
    rmdir(m_root.c_str());
  }
  std::string file() const { return m_root + "/Default/Preferences"; }
  void write(const std::string& text) {
    // Truncating lets one test call this repeatedly. The stream is flushed and closed on return,
    // before prepare_profile reads the file.
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  json prepared(const std::string& text) {
    write(text);
    // An ASSERT would not compile here, since it needs a function returning void.
    EXPECT_TRUE(static_cast<bool>(prepare_profile(m_root)));
    std::ifstream in(file(), std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    // With exceptions off, unparsable text gives a discarded value, which fails the callers'
    // is_object() check instead of throwing.
    return json::parse(read.str(), nullptr, false);
  }
  std::string m_root;
};

// What the browser saves of a zoom: per host, and as its default, each
// under the storage partition's key.
constexpr const char* SAVED_ZOOM = R"({
  "partition": {
    "default_zoom_level": {"x": 2.0},
    "per_host_zoom_levels": {"x": {"velmoria.com": {"last_modified": "13370000000000000", "zoom_level": 3.0}}},
    "other": 1
  },
  "browser": {"window_placement": {"left": 5}, "app_window_placement": {"a": {}}, "kept": "yes"},
  "extensions": {"kept": true}
})";

TEST_F(ProfilePreferences, SavedZoomAndPlacementAreDroppedTheRestKept) {
  const json prefs = prepared(SAVED_ZOOM);
  ASSERT_TRUE(prefs.is_object());
  EXPECT_FALSE(prefs["partition"].contains("per_host_zoom_levels"));
  EXPECT_FALSE(prefs["partition"].contains("default_zoom_level"));
  EXPECT_EQ(prefs["partition"]["other"], 1);
  EXPECT_FALSE(prefs["browser"].contains("window_placement"));
  EXPECT_FALSE(prefs["browser"].contains("app_window_placement"));
  EXPECT_EQ(prefs["browser"]["kept"], "yes");
  EXPECT_EQ(prefs["browser"]["custom_chrome_frame"], false);
  EXPECT_EQ(prefs["extensions"]["kept"], true);
  EXPECT_EQ(prefs["profile"]["exit_type"], "Normal");
}

TEST_F(ProfilePreferences, DamagedFilesGiveThePreferencesTheShellNeeds) {
  const char* cases[] = {
      "",                                                        // empty
      "not json",                                                // no JSON
      "[1, 2]",                                                  // no object
      R"({"partition": 7, "browser": "x", "translate": [], "profile": null})",  // sections of other types
      R"({"partition": {"per_host_zoom_levels": "x", "default_zoom_level": 1}})",
  };
  for (const char* text : cases) {
    const json prefs = prepared(text);
    ASSERT_TRUE(prefs.is_object()) << text;
    EXPECT_EQ(prefs["browser"]["custom_chrome_frame"], false) << text;
    EXPECT_EQ(prefs["translate"]["enabled"], false) << text;
    EXPECT_EQ(prefs["profile"]["exited_cleanly"], true) << text;
    // A missing partition section, or one that is no object, can hold no saved zoom, so either
    // outcome is accepted.
    if (prefs.contains("partition") && prefs["partition"].is_object()) {
      EXPECT_FALSE(prefs["partition"].contains("per_host_zoom_levels")) << text;
      EXPECT_FALSE(prefs["partition"].contains("default_zoom_level")) << text;
    }
  }
}

}  // namespace
}  // namespace velmoria::shell::chromium
