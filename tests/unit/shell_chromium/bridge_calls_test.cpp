/*
 * Checks how text relayed from a page becomes one typed message, and how the answers to page calls
 * are written. parse_relay_message reads a JSON envelope whose kind selects the alternative of a
 * variant, and gives NotAMessage when the envelope fits none. A page call is JSON text inside that
 * envelope, so a bad inner call can still come back as PageCallError with whatever id was
 * readable. reply_value and reply_error then build the JSON answer around such an id.
 */
#include "shell/chromium/bridge_calls.h"

#include <gtest/gtest.h>

namespace velmoria::shell::chromium {
namespace {

using json = nlohmann::json;

// Dumps twice on purpose: the inner call travels as a string, not as a nested object. {"id":"a"}
// becomes {"call":"{\"id\":\"a\"}","kind":"call"}.
std::string call(const json& page_call) { return json{{"kind", "call"}, {"call", page_call.dump()}}.dump(); }

TEST(BridgeCalls, APageCallIsReadWithItsIdCommandAndArguments) {
  const auto message = parse_relay_message(call({{"id", "p-1"}, {"cmd", "plugin:window|minimize"}, {"args", {{"label", "main"}}}}));
  // get_if returns a pointer into the variant, so the message must stay a named local for as long
  // as the pointer is used.
  const auto* got = std::get_if<PageCall>(&message);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, "p-1");
  EXPECT_EQ(got->command, "plugin:window|minimize");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(got->args, (json{{"label", "main"}}));
  // Arguments left out: an empty object.
  const auto bare = parse_relay_message(call({{"id", 2}, {"cmd", "plugin:window|close"}}));
  ASSERT_TRUE(std::get_if<PageCall>(&bare));
  EXPECT_TRUE(std::get<PageCall>(bare).args.is_object());
}

TEST(BridgeCalls, MalformedCallsAreAnsweredWithTheirIdWhenItCanBeRead) {
  struct Case {
    std::string payload;
    json id;
  };
  // The id is null when the inner text is not JSON, or when the id is itself an object and so
  // cannot be echoed. An empty command is as malformed as a missing one, and arguments given as an
  // array are refused although leaving them out is allowed.
  const Case cases[] = {
      {json{{"kind", "call"}, {"call", "not json"}}.dump(), nullptr},
      {call({{"id", "a"}}), "a"},
      {call({{"id", "b"}, {"cmd", ""}}), "b"},
      {call({{"id", "c"}, {"cmd", "x"}, {"args", json::array()}}), "c"},
      {call({{"id", json::object()}, {"cmd", 5}}), nullptr},
  };
  for (const Case& c : cases) {
    const auto message = parse_relay_message(c.payload);
    const auto* error = std::get_if<PageCallError>(&message);
    ASSERT_TRUE(error) << c.payload;
    EXPECT_EQ(error->id, c.id) << c.payload;
  }
}

// Arguments nested past the bridge's limit: the call keeps its id and
// command, so the page is answered, and is marked to be refused.
TEST(BridgeCalls, ArgumentsNestedTooDeeplyAreMarked) {
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  // The text is joined by hand, so no JSON value 20000 levels deep has to be built here. Inside
  // the envelope it is one plain string, so the nesting is met only when the inner call is read.
  const std::string text = R"({"id":"d","cmd":"plugin:window|close","args":{"x":)" + deep + "}}";
  const auto message = parse_relay_message(json{{"kind", "call"}, {"call", text}}.dump());
  const auto* got = std::get_if<PageCall>(&message);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, "d");
  EXPECT_EQ(got->command, "plugin:window|close");
  EXPECT_EQ(got->args_fault, JsonFault::TooDeep);
  // The arguments are replaced by an empty object, which looks just like a call that gave none.
  // Only args_fault tells the two apart, so it has to be looked at before the arguments are used.
  EXPECT_EQ(got->args, json::object());
}

TEST(BridgeCalls, OtherMessagesAreInputNotesOrNothing) {
  EXPECT_TRUE(std::holds_alternative<InputNote>(parse_relay_message(R"({"kind":"input"})")));
  EXPECT_TRUE(std::holds_alternative<LeaveFullScreen>(parse_relay_message(R"({"kind":"leave-fullscreen"})")));
  EXPECT_TRUE(std::holds_alternative<PrintRequest>(parse_relay_message(R"({"kind":"print"})")));
  // The kind is matched with its case: "Print" is not "print".
  EXPECT_TRUE(std::holds_alternative<NotAMessage>(parse_relay_message(R"({"kind":"Print"})")));
  for (const char* op : {"cut", "copy", "paste", "selectAll"}) {
    const auto edit = parse_relay_message(nlohmann::json{{"kind", "edit"}, {"op", op}}.dump());
    ASSERT_TRUE(std::holds_alternative<EditCommand>(edit)) << op;
    EXPECT_EQ(std::get<EditCommand>(edit).op, op);
  }
  // Only the menu's four commands: nothing else the engine could be told.
  for (const char* junk : {R"({"kind":"edit"})", R"({"kind":"edit","op":"delete"})", R"({"kind":"edit","op":"Paste"})",
                           R"({"kind":"edit","op":["paste"]})", R"({"kind":"edit","op":"insertText"})"})
    EXPECT_TRUE(std::holds_alternative<NotAMessage>(parse_relay_message(junk))) << junk;
  const auto page = parse_relay_message(R"({"kind":"page-fullscreen","on":true})");
  ASSERT_TRUE(std::holds_alternative<PageFullScreen>(page));
  EXPECT_TRUE(std::get<PageFullScreen>(page).on);
  // The flag must be a JSON boolean; a string such as "yes" is not converted.
  EXPECT_TRUE(std::holds_alternative<NotAMessage>(parse_relay_message(R"({"kind":"page-fullscreen","on":"yes"})")));
  const auto scale = parse_relay_message(R"({"kind":"scale","ratio":1.25})");
  ASSERT_TRUE(std::holds_alternative<PageScale>(scale));
  EXPECT_DOUBLE_EQ(std::get<PageScale>(scale).ratio, 1.25);
  // No ratio the page could have: nothing.
  for (const char* junk : {R"({"kind":"scale"})", R"({"kind":"scale","ratio":"1.25"})", R"({"kind":"scale","ratio":0})",
                           R"({"kind":"scale","ratio":-1})", R"({"kind":"scale","ratio":null})"})
    EXPECT_TRUE(std::holds_alternative<NotAMessage>(parse_relay_message(junk))) << junk;
  // A call member that is missing or not a string makes the whole envelope NotAMessage. That
  // differs from a string holding bad JSON, which gives a PageCallError with a null id.
  for (const char* junk : {"", "[]", "{}", R"({"kind":"other"})", R"({"kind":"call"})", R"({"kind":"call","call":5})"})
    EXPECT_TRUE(std::holds_alternative<NotAMessage>(parse_relay_message(junk))) << junk;
}

TEST(BridgeCalls, NotificationMessagesAreReadOnlyWhole) {
  const auto show = parse_relay_message(
      json{{"kind", "notification"}, {"op", "show"}, {"id", 7}, {"title", "Ada is calling"}, {"body", ""}}.dump());
  const auto* shown = std::get_if<NotificationShow>(&show);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->id, 7);
  EXPECT_EQ(shown->title, "Ada is calling");
  // An empty body is accepted, while the first junk case below, with no body at all, is not.
  EXPECT_EQ(shown->body, "");
  const auto close = parse_relay_message(R"({"kind":"notification","op":"close","id":7})");
  ASSERT_TRUE(std::holds_alternative<NotificationClose>(close));
  EXPECT_EQ(std::get<NotificationClose>(close).id, 7);
  // An id must be a whole number from 1 up: "1", 0, -3 and 1.5 all fail. An op other than show or
  // close fails even with a good id.
  for (const char* junk : {R"({"kind":"notification","op":"show","id":1,"title":"t"})",
                           R"({"kind":"notification","op":"show","id":1,"title":5,"body":"b"})",
                           R"({"kind":"notification","op":"show","id":"1","title":"t","body":"b"})",
                           R"({"kind":"notification","op":"show","id":0,"title":"t","body":"b"})",
                           R"({"kind":"notification","op":"show","id":-3,"title":"t","body":"b"})",
                           R"({"kind":"notification","op":"show","id":1.5,"title":"t","body":"b"})",
                           R"({"kind":"notification","op":"close"})",
                           R"({"kind":"notification","op":"click","id":1})",
                           R"({"kind":"notification","id":1})"})
    EXPECT_TRUE(std::holds_alternative<NotAMessage>(parse_relay_message(junk))) << junk;
}

TEST(BridgeCalls, RepliesEchoTheId) {
  // Replies are parsed before comparing, so the order of their members does not matter. The id
  // keeps its JSON type: "x" stays a string and 3 a number.
  EXPECT_EQ(json::parse(reply_value("x", true)), (json{{"id", "x"}, {"ok", true}, {"value", true}}));
  EXPECT_EQ(json::parse(reply_error(3, "Command c not allowed by ACL")),
            (json{{"id", 3}, {"ok", false}, {"error", "Command c not allowed by ACL"}}));
}

}  // namespace
}  // namespace velmoria::shell::chromium
