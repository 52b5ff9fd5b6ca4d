#include "shell/chromium/protocol_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoria::shell::chromium {
namespace {

using json = nlohmann::json;

struct Recorder {
  std::vector<std::string> sent;
  std::vector<std::tuple<std::string, json, std::string>> events;
  ProtocolClient client{[this](std::string bytes) { sent.push_back(std::move(bytes)); }};
  Recorder() {
    client.on_event([this](std::string_view method, const json& params, std::string_view session) {
      events.emplace_back(std::string(method), params, std::string(session));
    });
  }
};

std::string frame(const json& message) { return message.dump() + std::string(1, '\0'); }

TEST(ProtocolClient, CommandsAreNulTerminatedJsonWithIdsAndSessions) {
  Recorder r;
  const auto first = r.client.send("Page.navigate", {{"url", "https://velmoria.com/"}}, "S1");
  const auto second = r.client.send("Browser.getVersion");
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_NE(first, second);
  ASSERT_EQ(r.sent[0].back(), '\0');
  const json a = json::parse(r.sent[0].substr(0, r.sent[0].size() - 1));
  EXPECT_EQ(a["id"], first);
  EXPECT_EQ(a["method"], "Page.navigate");
  EXPECT_EQ(a["sessionId"], "S1");
  EXPECT_EQ(a["params"]["url"], "https://velmoria.com/");
  const json b = json::parse(r.sent[1].substr(0, r.sent[1].size() - 1));
  EXPECT_FALSE(b.contains("sessionId"));
}

TEST(ProtocolClient, RepliesReachTheirCommandOnceInAnyPieces) {
  Recorder r;
  std::vector<Reply> replies;
  const auto id = r.client.send("Target.getTargets", {}, {}, [&](const Reply& reply) { replies.push_back(reply); });
  const std::string bytes = frame({{"id", id}, {"result", {{"targetInfos", json::array()}}}}) +
                            frame({{"id", id}, {"result", json::object()}});
  // One byte at a time: a reply split anywhere is still one reply.
  for (char c : bytes) r.client.feed(std::string_view(&c, 1));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].ok);
  EXPECT_TRUE(replies[0].result.contains("targetInfos"));
  EXPECT_EQ(r.client.pending(), 0u);
  EXPECT_EQ(r.client.dropped(), 1u);  // the second answer to the same id
}

TEST(ProtocolClient, ErrorRepliesCarryTheBrowsersMessage) {
  Recorder r;
  Reply got;
  const auto id = r.client.send("Browser.nope", {}, {}, [&](const Reply& reply) { got = reply; });
  r.client.feed(frame({{"id", id}, {"error", {{"code", -32601}, {"message", "'Browser.nope' wasn't found"}}}}));
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, "'Browser.nope' wasn't found");
}

TEST(ProtocolClient, EventsComeWithTheirSession) {
  Recorder r;
  r.client.feed(frame({{"method", "Page.frameNavigated"}, {"params", {{"frame", {{"id", "F"}}}}}, {"sessionId", "S2"}}) +
                frame({{"method", "Target.targetCreated"}}));
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(std::get<0>(r.events[0]), "Page.frameNavigated");
  EXPECT_EQ(std::get<1>(r.events[0])["frame"]["id"], "F");
  EXPECT_EQ(std::get<2>(r.events[0]), "S2");
  // No params: an empty object, never null.
  EXPECT_TRUE(std::get<1>(r.events[1]).is_object());
  EXPECT_EQ(std::get<2>(r.events[1]), "");
}

// What an untrusted pipe may send: each is dropped, and the message after
// it still arrives.
TEST(ProtocolClient, GarbageIsDroppedAndTheStreamGoesOn) {
  const std::vector<std::string> garbage = {
      "not json",
      "[1,2,3]",
      "42",
      "\"text\"",
      "{\"id\": -1, \"result\": {}}",
      "{\"id\": \"7\", \"result\": {}}",
      "{\"id\": 999999, \"result\": {}}",
      "{\"method\": 12}",
      "{\"params\": {}}",
      "{\"method\": \"X\"",
      std::string("{\"method\": \"\xff\xfe\"}"),
      std::string(200, '[') + std::string(200, ']'),
      "{\"method\":\"Deep\",\"params\":" + std::string(100, '[') + std::string(100, ']') + "}",
      "",
  };
  for (const std::string& bad : garbage) {
    Recorder r;
    r.client.feed(bad + std::string(1, '\0'));
    r.client.feed(frame({{"method", "After"}}));
    ASSERT_EQ(r.events.size(), 1u) << bad.substr(0, 40);
    EXPECT_EQ(std::get<0>(r.events[0]), "After") << bad.substr(0, 40);
  }
}

TEST(ProtocolClient, AMessageOverTheLimitIsSkippedToItsEnd) {
  Recorder r;
  std::string big = "{\"method\":\"Big\",\"params\":{\"x\":\"";
  r.client.feed(big);
  const std::string chunk(1 << 20, 'a');
  for (std::size_t fed = 0; fed <= MAX_MESSAGE_BYTES; fed += chunk.size()) r.client.feed(chunk);
  r.client.feed("\"}}");
  r.client.feed(std::string(1, '\0'));
  r.client.feed(frame({{"method", "After"}}));
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(std::get<0>(r.events[0]), "After");
  EXPECT_EQ(r.client.dropped(), 1u);
}

TEST(ProtocolClient, JsonDeeperThanTheLimitIsRefused) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_FALSE(parse_bounded(nested(MAX_JSON_DEPTH)).is_discarded());
  EXPECT_TRUE(parse_bounded(nested(MAX_JSON_DEPTH + 2)).is_discarded());
  // Far deeper than any stack would take in a recursive parser.
  EXPECT_TRUE(parse_bounded(nested(1'000'000)).is_discarded());
}

TEST(ProtocolClient, ClosingAnswersEveryPendingCommandAndLaterOnesAtOnce) {
  Recorder r;
  int failures = 0;
  r.client.send("A", {}, {}, [&](const Reply& reply) { failures += reply.ok ? 0 : 1; });
  r.client.send("B", {}, {}, [&](const Reply& reply) { failures += reply.ok ? 0 : 1; });
  r.client.close();
  EXPECT_EQ(failures, 2);
  r.client.send("C", {}, {}, [&](const Reply& reply) { failures += reply.ok ? 0 : 1; });
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(r.sent.size(), 2u);  // nothing is written after the end
}

// A handler that fails, or a message that cannot be handled, in the middle
// of one read: that message alone is dropped and told once; the event and
// the reply after it in the same read still reach their handlers.
TEST(ProtocolClient, AMessageThatCannotBeHandledLosesOnlyItself) {
  struct Case {
    const char* name;
    json middle;  // "$id" stands for the pending command the middle one answers
  };
  const std::vector<Case> cases = {
      // The event handler reads a field of an unexpected type (a library
      // exception).
      {"event field of another type", {{"method", "Odd"}, {"params", {{"frame", 12}}}}},
      // The handler throws something that is no std::exception.
      {"event handler throws anything", {{"method", "Throw"}}},
      // The reply handler reads a field of an unexpected type.
      {"reply field of another type", {{"id", "$id"}, {"result", {{"targetId", json::array()}}}}},
      {"no json", "not json"},
  };
  for (const Case& c : cases) {
    ProtocolClient client{[](std::string) {}};
    std::vector<std::string> events;
    std::vector<std::string> logged;
    client.on_drop([&](std::string_view line) { logged.emplace_back(line); });
    client.on_event([&](std::string_view method, const json& params, std::string_view) {
      if (method == "Throw") throw 7;
      if (params.contains("frame")) events.push_back(params["frame"].get<std::string>());
      events.emplace_back(method);
    });
    std::string odd_target;
    const auto odd = client.send("Target.createTarget", {}, {}, [&](const Reply& reply) {
      odd_target = reply.result.at("targetId").get<std::string>();
    });
    std::string later_target;
    const auto later = client.send("Target.createTarget", {}, {}, [&](const Reply& reply) {
      later_target = reply.result.at("targetId").get<std::string>();
    });
    json middle = c.middle;
    if (middle.is_object() && middle.value("id", json()) == "$id") middle["id"] = odd;
    const std::string middle_bytes = middle.is_string() ? middle.get<std::string>() + '\0' : frame(middle);

    client.feed(frame({{"method", "Before"}}) + middle_bytes + frame({{"method", "After"}}) +
                frame({{"id", later}, {"result", {{"targetId", "T2"}}}}));

    EXPECT_EQ(events, (std::vector<std::string>{"Before", "After"})) << c.name;
    EXPECT_EQ(later_target, "T2") << c.name;
    EXPECT_EQ(client.dropped(), 1u) << c.name;
    ASSERT_EQ(logged.size(), 1u) << c.name;
    EXPECT_NE(logged[0].find("dropped"), std::string::npos) << c.name;
    // Answered or still pending, never both: the odd reply took its command.
    EXPECT_EQ(client.pending(), c.middle.contains("id") ? 0u : 1u) << c.name;
  }
}

// Most commands are sent without a handler: their answers are expected,
// neither dropped nor told; a second answer to one is.
TEST(ProtocolClient, AnswersToCommandsWithoutAHandlerAreNoDrops) {
  ProtocolClient client{[](std::string) {}};
  std::vector<std::string> logged;
  client.on_drop([&](std::string_view line) { logged.emplace_back(line); });
  const auto ok = client.send("Page.enable");
  const auto failed = client.send("Page.nope", {}, "S1");
  client.feed(frame({{"id", ok}, {"result", json::object()}}) +
              frame({{"id", failed}, {"error", {{"code", -32601}, {"message", "nope"}}}, {"sessionId", "S1"}}));
  EXPECT_EQ(client.dropped(), 0u);
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(client.pending(), 0u);
  client.feed(frame({{"id", ok}, {"result", json::object()}}));
  EXPECT_EQ(client.dropped(), 1u);
  EXPECT_EQ(logged.size(), 1u);
}

// A browser sending only garbage fills no terminal: the first drops are
// told one line each, then one line that the rest are not; all are counted.
TEST(ProtocolClient, DropsAreToldUpToALimit) {
  ProtocolClient client{[](std::string) {}};
  std::vector<std::string> logged;
  client.on_drop([&](std::string_view line) { logged.emplace_back(line); });
  std::string bytes;
  const std::uint64_t sent = ProtocolClient::MAX_LOGGED_DROPS * 3;
  for (std::uint64_t i = 0; i < sent; ++i) bytes += "garbage" + std::string(1, '\0');
  client.feed(bytes);
  EXPECT_EQ(client.dropped(), sent);
  ASSERT_EQ(logged.size(), ProtocolClient::MAX_LOGGED_DROPS + 1);
  EXPECT_NE(logged.back().find("no longer"), std::string::npos);
}

// A handler may end the connection: nothing after that message is handled.
TEST(ProtocolClient, AHandlerThatClosesStopsTheRead) {
  ProtocolClient client{[](std::string) {}};
  std::vector<std::string> events;
  client.on_event([&](std::string_view method, const json&, std::string_view) {
    events.emplace_back(method);
    if (method == "Target.detachedFromTarget") client.close();
  });
  client.feed(frame({{"method", "Target.detachedFromTarget"}}) + frame({{"method", "After"}}));
  EXPECT_EQ(events, std::vector<std::string>{"Target.detachedFromTarget"});
}

}  // namespace
}  // namespace velmoria::shell::chromium
