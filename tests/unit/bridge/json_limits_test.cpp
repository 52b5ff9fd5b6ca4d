#include "shell/json_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoria::shell {
namespace {

using nlohmann::json;

constexpr JsonLimits SMALL{64, 3};

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJsonWithin, ReadsWhatLiesWithinTheLimitsAsTheFullReaderWould) {
  for (const char* text : {R"({"a":[1,{"b":null}],"c":"x"})", "[[[]]]", "true", R"("s")", "-0", "[]",
                           R"({"a":1,"a":2})", " {}\n"}) {
    const LimitedJson read = parse_json_within(text, SMALL);
    EXPECT_EQ(read.fault, JsonFault::None) << text;
    EXPECT_EQ(read.value, json::parse(text)) << text;
  }
}

TEST(ParseJsonWithin, DepthBoundary) {
  EXPECT_EQ(parse_json_within(arrays(3), SMALL).fault, JsonFault::None);
  EXPECT_EQ(parse_json_within(arrays(4), SMALL).fault, JsonFault::TooDeep);
  EXPECT_EQ(parse_json_within(R"({"a":{"b":{"c":1}}})", SMALL).fault, JsonFault::None);
  EXPECT_EQ(parse_json_within(R"({"a":{"b":{"c":{}}}})", SMALL).fault, JsonFault::TooDeep);
}

TEST(ParseJsonWithin, LeavesOutWhatLiesPastTheDepthAndKeepsTheRest) {
  const LimitedJson read = parse_json_within(R"({"id":7,"deep":[[[[[1]]]],2],"after":"x"})", SMALL);
  EXPECT_EQ(read.fault, JsonFault::TooDeep);
  EXPECT_EQ(read.value, (json{{"id", 7}, {"deep", json::array({json::array(), 2})}, {"after", "x"}}));
}

// A million levels: one linear pass, nothing deeper than the limit built,
// so copying, serialising and destroying the result cannot run out of stack.
TEST(ParseJsonWithin, AMillionLevelsCostNothing) {
  const JsonLimits limits{16 * 1024 * 1024, 8};
  std::string objects;
  for (int i = 0; i < 1000000; ++i) objects += R"({"a":)";
  objects += "1" + std::string(1000000, '}');
  for (const std::string& text : {arrays(1000000), objects}) {
    const LimitedJson read = parse_json_within(text, limits);
    ASSERT_EQ(read.fault, JsonFault::TooDeep);
    const json copy = read.value;
    EXPECT_LT(copy.dump().size(), 64u);
  }
  // Unbalanced: not JSON, however deep.
  EXPECT_EQ(parse_json_within(std::string(1000000, '['), limits).fault, JsonFault::NotJson);
}

TEST(ParseJsonWithin, SizeBoundary) {
  std::string text = "[" + std::string(SMALL.max_bytes - 2, ' ') + "]";
  ASSERT_EQ(text.size(), SMALL.max_bytes);
  EXPECT_EQ(parse_json_within(text, SMALL).fault, JsonFault::None);
  text.push_back(' ');
  const LimitedJson read = parse_json_within(text, SMALL);
  EXPECT_EQ(read.fault, JsonFault::TooLarge);
  EXPECT_TRUE(read.value.is_discarded());
}

TEST(ParseJsonWithin, NotJson) {
  for (const std::string& text : {std::string(""), std::string("{"), std::string("[1,]"), std::string("{} {}"),
                                 std::string("{}x"), std::string("{}\0{", 4), std::string("[\"a\0\"]", 6),
                                 std::string("\"\xFF\""), std::string("[1] // c")}) {
    const LimitedJson read = parse_json_within(text, SMALL);
    EXPECT_EQ(read.fault, JsonFault::NotJson) << text;
    EXPECT_TRUE(read.value.is_discarded()) << text;
  }
}

TEST(JsonFaultText, NamesTheLimit) {
  EXPECT_EQ(json_fault_text(JsonFault::TooLarge, SMALL), "larger than 64 bytes");
  EXPECT_EQ(json_fault_text(JsonFault::TooDeep, SMALL), "nested too deeply");
  EXPECT_EQ(json_fault_text(JsonFault::NotJson, SMALL), "not JSON");
}

}  // namespace
}  // namespace velmoria::shell
