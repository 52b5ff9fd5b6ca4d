// url-inspect's line handling: answers, failures and bad lines.
#include "inspect.h"

#include <gtest/gtest.h>

namespace velmoria::url {
namespace {

// Passes single JSON lines to inspect_line and compares the answers as text, so field order
// matters too. A URL that parses gives the API fields, one that does not gives a failure object,
// and an unusable request gives an error object.
TEST(Inspect, AnswersWithTheApiFields) {
  EXPECT_EQ(inspect_line(R"({"input": "HTTPS://u:p@Velmoria.com:8443/a?b#c"})"),
            R"({"href":"https://u:p@velmoria.com:8443/a?b#c","protocol":"https:","username":"u","password":"p",)"
            R"("host":"velmoria.com:8443","hostname":"velmoria.com","port":"8443","pathname":"/a","search":"?b",)"
            R"("hash":"#c"})");
  // The empty query and fragment survive as "?#" in href, yet search and hash are both "".
  EXPECT_EQ(inspect_line(R"({"input": "x?#", "base": "sc://h/p/q"})"),
            R"({"href":"sc://h/p/x?#","protocol":"sc:","username":"","password":"","host":"h","hostname":"h",)"
            R"("port":"","pathname":"/p/x","search":"","hash":""})");
}

TEST(Inspect, Failures) {
  EXPECT_EQ(inspect_line(R"({"input": "https://:80/"})"), R"({"failure":true})");
  EXPECT_EQ(inspect_line(R"({"input": "x", "base": "not a url"})"), R"({"failure":true})");
  // A null base ends in failure, whereas the numeric base in the next test is an error.
  EXPECT_EQ(inspect_line(R"({"input": "x", "base": null})"), R"({"failure":true})");
}

TEST(Inspect, BadLinesGiveAnError) {
  const char* lines[] = {
      "", "nope", "{\"input\": \"x\"", "[]", "{}", R"({"input": 1})", R"({"input": "x", "base": 2})",
      "{\"input\": \"\xFF\"}", "{\"input\": \"\xED\xA0\x80\"}", R"({"input": "\ud800"})",
  };
  for (const char* line : lines) {
    const std::string answer = inspect_line(line);
    // Only the prefix is compared, which leaves the message wording free.
    EXPECT_TRUE(answer.starts_with(R"({"error":")")) << line << " -> " << answer;
  }
}

TEST(Inspect, ToleratesCarriageReturnLineEnds) {
  EXPECT_EQ(inspect_line("{\"input\": \"sc:x\"}\r"), inspect_line("{\"input\": \"sc:x\"}"));
}

}  // namespace
}  // namespace velmoria::url
