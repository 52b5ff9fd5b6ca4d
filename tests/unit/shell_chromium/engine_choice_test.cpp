/*
 * Checks which Linux engine is chosen from the build's default, the requested name and whether
 * Chromium is installed, and when that choice carries a notice. The notice stays empty when the
 * default runs as wanted; a fallback, another engine or an unknown name fills it.
 */
#include "shell/engine_choice.h"

#include <gtest/gtest.h>

namespace velmoria::shell {
namespace {

TEST(EngineChoice, TheDefaultRunsSilentlyAndEveryOtherEngineSaysSo) {
  using E = LinuxEngine;
  struct Case {
    E build_default;
    const char* requested;
    bool installed;
    E engine;
    bool notice;
  };
  // A null request and an empty one count alike as no request. In the last row the default runs,
  // yet there is a notice because the Chromium asked for is missing.
  const Case cases[] = {
      {E::Chromium, nullptr, true, E::Chromium, false},
      {E::Chromium, "", true, E::Chromium, false},
      {E::Chromium, "chromium", true, E::Chromium, false},
      {E::Chromium, nullptr, false, E::WebKitGtk, true},  // never a silent fallback
      {E::Chromium, "gtk", true, E::WebKitGtk, true},
      {E::Chromium, "webkitgtk", true, E::WebKitGtk, true},
      {E::Chromium, "firefox", true, E::Chromium, true},  // a name of no engine is said
      {E::WebKitGtk, nullptr, true, E::WebKitGtk, false},
      {E::WebKitGtk, "gtk", true, E::WebKitGtk, false},
      {E::WebKitGtk, "chromium", true, E::Chromium, true},
      {E::WebKitGtk, "chromium", false, E::WebKitGtk, true},
  };
  for (const Case& c : cases) {
    const EngineChoice choice = choose_linux_engine(c.build_default, c.requested, c.installed, "/usr/bin/chromium");
    // A null request must be replaced first, since std::string cannot be built from a null
    // pointer.
    const std::string what = std::string(c.requested ? c.requested : "(unset)") + (c.installed ? " installed" : " missing");
    EXPECT_EQ(choice.engine, c.engine) << what;
    EXPECT_EQ(!choice.notice.empty(), c.notice) << what << ": " << choice.notice;
    if (c.notice) {
      // The notice names the engine that runs, not the one requested, and stays on one line.
      EXPECT_NE(choice.notice.find(engine_name(choice.engine)), std::string::npos) << choice.notice;
      EXPECT_EQ(choice.notice.find('\n'), std::string::npos);
    }
  }
  const EngineChoice missing = choose_linux_engine(E::Chromium, nullptr, false, "/usr/bin/chromium");
  EXPECT_NE(missing.notice.find("/usr/bin/chromium"), std::string::npos) << missing.notice;
}

}  // namespace
}  // namespace velmoria::shell
