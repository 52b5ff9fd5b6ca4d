/*
 * Checks the text the shell puts into pages: js_string_literal quotes a value for use in a script,
 * and the script builders put such values in place of their placeholders.
 */
#include "shell/page_scripts.h"

#include <gtest/gtest.h>

namespace velmoria::shell {
namespace {

TEST(JsStringLiteral, EscapesWhatCouldEndTheLiteralOrTheScript) {
  struct Case {
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"main", "\"main\""},
      {"popup-0", "\"popup-0\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nbreak\r\t", "\"line\\nbreak\\r\\t\""},
      {"</script>", "\"\\u003C/script\\u003E\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"sep\xE2\x80\xA8" "x\xE2\x80\xA9", "\"sep\\u2028x\\u2029\""},
      {"кириллица", "\"кириллица\""},
  };
  for (const Case& c : cases) EXPECT_EQ(js_string_literal(c.text), c.literal) << c.text;
}

TEST(PageScripts, PlaceholdersAreFilledEverywhere) {
  // The quote in the label must arrive escaped, or it would end the LABEL string early.
  const std::string page = bridge_page_script("velmoriaDesktop", "popup-\"1");
  EXPECT_EQ(page.find("__VELMORIA_"), std::string::npos);
  EXPECT_NE(page.find("const GLOBAL = \"velmoriaDesktop\";"), std::string::npos);
  EXPECT_NE(page.find("const LABEL = \"popup-\\\"1\";"), std::string::npos);
  EXPECT_EQ(opener_links_script("g").find("__VELMORIA_"), std::string::npos);
  const std::string drag = drag_regions_script("g", "main");
  EXPECT_EQ(drag.find("__VELMORIA_"), std::string::npos);
  EXPECT_NE(drag.find("window[\"g\"]"), std::string::npos);
}

}  // namespace
}  // namespace velmoria::shell
