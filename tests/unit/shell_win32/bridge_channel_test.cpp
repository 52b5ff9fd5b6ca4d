// The bridge's native end on WebView2: calls as the relay posts them, the
// context from the engine's report of the sender, and the marked replies.
#include "shell/win32/bridge_channel.h"

#include <gtest/gtest.h>

namespace velmoria::shell::win32 {
namespace {

Context pages() {
  Context context;
  context.asset_scheme = "http";
  context.asset_host = "velmoria.localhost";
  return context;
}

TEST(BridgeCall, ReadsIdCommandAndArguments) {
  auto parsed = parse_bridge_call(R"({"id":"a-1","cmd":"plugin:window|minimize","args":{"label":"main"}})");
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(parsed));
  const auto& call = std::get<BridgeCall>(parsed);
  EXPECT_EQ(call.id, "a-1");
  EXPECT_EQ(call.command, "plugin:window|minimize");
  EXPECT_EQ(call.args, (nlohmann::json{{"label", "main"}}));
  auto no_args = parse_bridge_call(R"({"id":7,"cmd":"plugin:window|close"})");
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(no_args));
  EXPECT_EQ(std::get<BridgeCall>(no_args).args, nlohmann::json::object());
}

TEST(BridgeCall, AMalformedCallIsRejectedWithItsIdWhenThereIsOne) {
  struct Case {
    const char* message;
    nlohmann::json id;
  };
  const Case cases[] = {
      {"not json", nullptr},
      {"[1,2]", nullptr},
      {R"({"id":"x"})", "x"},
      {R"({"id":"x","cmd":""})", "x"},
      {R"({"id":"x","cmd":"plugin:window|close","args":[1]})", "x"},
      {R"({"id":{"no":1},"cmd":5})", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_bridge_call(c.message);
    ASSERT_TRUE(std::holds_alternative<BridgeCallError>(parsed)) << c.message;
    EXPECT_EQ(std::get<BridgeCallError>(parsed).id, c.id) << c.message;
  }
}

TEST(BridgeContext, ComesFromTheSenderTheEngineReports) {
  using Kind = CallContext::Kind;
  // Top frames: their own page.
  auto local = call_context_for_sender("http://velmoria.localhost/offline.html?to=x", true, "", pages());
  EXPECT_EQ(local.kind, Kind::Local);
  EXPECT_EQ(local.top.kind, Kind::Local);
  auto service = call_context_for_sender("https://velmoria.com/room", true, "", pages());
  EXPECT_EQ(service.kind, Kind::Remote);
  EXPECT_EQ(service.url, "https://velmoria.com/room");
  // A local server under the asset host's name is not the shell's.
  auto server = call_context_for_sender("http://velmoria.localhost:8080/", true, "", pages());
  EXPECT_EQ(server.kind, Kind::Remote);

  // A service page framed by a foreign page acts within it.
  auto framed = call_context_for_sender("https://velmoria.com/room", false, "https://evil.example/", pages());
  EXPECT_EQ(framed.url, "https://velmoria.com/room");
  EXPECT_EQ(framed.top.kind, Kind::Remote);
  EXPECT_EQ(framed.top.url, "https://evil.example/");
  // A foreign frame of a service page is itself.
  auto foreign = call_context_for_sender("https://evil.example/ad", false, "https://velmoria.com/room", pages());
  EXPECT_EQ(foreign.url, "https://evil.example/ad");
  EXPECT_EQ(foreign.top.url, "https://velmoria.com/room");
}

TEST(BridgeReply, IsMarkedAsTheBridgesAndCarriesTheId) {
  EXPECT_EQ(nlohmann::json::parse(bridge_reply_value("a-1", true)),
            (nlohmann::json{{"velmoriaBridgeReply", true}, {"reply", {{"id", "a-1"}, {"ok", true}, {"value", true}}}}));
  EXPECT_EQ(nlohmann::json::parse(bridge_reply_error(3, "Command plugin:opener|open_url not allowed by ACL")),
            (nlohmann::json{{"velmoriaBridgeReply", true},
                            {"reply",
                             {{"id", 3}, {"ok", false}, {"error", "Command plugin:opener|open_url not allowed by ACL"}}}}));
}

}  // namespace
}  // namespace velmoria::shell::win32
