/*
 * Checks how the raw text of a bridge call is turned into an id, a command and JSON arguments, and
 * how the size and depth limits fail in different ways. Text over the size limit makes the whole
 * read fail, while arguments nested too deeply still give a readable call whose fault is recorded
 * beside it, so a caller can still be answered by id.
 */
#include "shell/bridge_call.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoria::shell {
namespace {

using nlohmann::json;

std::string call_with_args(const std::string& args) {
  // The arguments are pasted in as they are, so a test can place text here that a JSON library
  // would not produce.
  return R"({"id":"p-1","cmd":"plugin:window|close","args":)" + args + "}";
}

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadBridgeCall, ReadsIdCommandAndArguments) {
  const BridgeCallReading read = read_bridge_call(call_with_args(R"({"label":"main","v":[[1]]})"));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.call.id, "p-1");
  EXPECT_EQ(read.call.command, "plugin:window|close");
  EXPECT_EQ(read.call.args, (json{{"label", "main"}, {"v", json::array({json::array({1})})}}));
  EXPECT_EQ(read.call.args_fault, JsonFault::None);
}

// The call is depth 1, its arguments' object depth 2: six more levels fit.
TEST(ReadBridgeCall, ArgumentsPastTheDepthKeepTheIdAndCommandAndNothingElse) {
  const BridgeCallReading within = read_bridge_call(call_with_args(R"({"x":)" + arrays(6) + "}"));
  ASSERT_TRUE(within.ok);
  EXPECT_EQ(within.call.args_fault, JsonFault::None);

  for (std::size_t depth : {7u, 1000000u}) {
    const BridgeCallReading deep = read_bridge_call(call_with_args(R"({"x":)" + arrays(depth) + "}"));
    if (depth > 10000) {
      // A million levels is also past the size limit: nothing is read.
      ASSERT_FALSE(deep.ok);
      EXPECT_EQ(deep.error.message, "malformed bridge call: larger than 65536 bytes");
      EXPECT_EQ(deep.error.id, nullptr);
      continue;
    }
    ASSERT_TRUE(deep.ok) << depth;
    EXPECT_EQ(deep.call.args_fault, JsonFault::TooDeep) << depth;
    EXPECT_EQ(deep.call.id, "p-1");
    EXPECT_EQ(deep.call.command, "plugin:window|close");
    EXPECT_EQ(deep.call.args, json::object());
  }
  // 30,000 levels within the size limit.
  const BridgeCallReading deep = read_bridge_call(call_with_args(arrays(30000)));
  // The 60,000 brackets stay below 65,536 bytes, so here the depth rule answers and not the size
  // rule.
  ASSERT_TRUE(deep.ok);
  EXPECT_EQ(deep.call.args_fault, JsonFault::TooDeep);
}

TEST(ReadBridgeCall, SizeBoundary) {
  std::string text = call_with_args(R"({"label":"main"})");
  // Spaces before the closing brace change the size but not the JSON value, which brings the text
  // to exactly max_bytes.
  text.insert(text.size() - 1, std::string(BRIDGE_CALL_LIMITS.max_bytes - text.size(), ' '));
  EXPECT_TRUE(read_bridge_call(text).ok);
  text.insert(text.size() - 1, " ");
  const BridgeCallReading read = read_bridge_call(text);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error.message, "malformed bridge call: larger than 65536 bytes");
}

}  // namespace
}  // namespace velmoria::shell
