/*
 * Feeds made-up facts about the user's setting and the render nodes to wants_non_dmabuf_path, so
 * the decision is checked without a real device. A second test goes through choose_rendering_path
 * and the process environment instead.
 */
#include "shell/gtk/rendering_path.h"

#include <gtest/gtest.h>

#include <set>

namespace velmoria::shell::gtk {
namespace {

struct PathCase {
  const char* what;
  std::optional<std::string> user_setting;
  std::vector<std::string> nodes;
  std::set<std::string> openable;
  // True only in the rows with neither a user setting nor a node that opens.
  bool non_dmabuf;
};

TEST(RenderingPath, NonDmabufOnlyWithoutAUsableRenderNodeAndWithoutAUserSetting) {
  const PathCase cases[] = {
      {"no render node", std::nullopt, {}, {}, true},
      {"render node the user cannot open", std::nullopt, {"/dev/dri/renderD128"}, {}, true},
      {"render node the user can open", std::nullopt, {"/dev/dri/renderD128"}, {"/dev/dri/renderD128"}, false},
      {"second node usable", std::nullopt, {"/dev/dri/renderD128", "/dev/dri/renderD129"},
       {"/dev/dri/renderD129"}, false},
      {"user asked for the default path", std::string("0"), {}, {}, false},
      {"user switched it off already", std::string("1"), {}, {}, false},
      {"user set it empty", std::string(""), {}, {}, false},
  };
  for (const PathCase& c : cases) {
    RenderingFacts facts;
    facts.user_setting = c.user_setting;
    facts.render_nodes = c.nodes;
    // A node opens only if the row lists it. With renderD128 and renderD129 present and just the
    // second openable, a failure on the first must not settle the answer.
    facts.can_open = [&c](const std::string& node) { return c.openable.count(node) != 0; };
    EXPECT_EQ(wants_non_dmabuf_path(facts), c.non_dmabuf) << c.what;
  }
}

TEST(RenderingPath, ChoosingNeverReplacesTheUsersValue) {
  ::setenv(DISABLE_DMABUF_VARIABLE, "0", 1);
  EXPECT_FALSE(choose_rendering_path());
  EXPECT_STREQ(std::getenv(DISABLE_DMABUF_VARIABLE), "0");
  ::unsetenv(DISABLE_DMABUF_VARIABLE);
}

}  // namespace
}  // namespace velmoria::shell::gtk
