/*
 * Tests the text protocol between a page and the GTK shell. A relayed message wraps the page's
 * call, itself JSON text, together with the frame's address, and parse_relayed_call() turns it
 * into a RelayedCall or a RelayParseError. call_context_for_frame() and call_context_for_call()
 * decide whether that frame, and the top page around it, count as local or remote. The
 * bridge_reply functions encode the answer under the call's id. The tests call these functions
 * directly, without a web view.
 */
#include "shell/gtk/bridge_channel.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoria::shell::gtk {
namespace {

using nlohmann::json;

// The built-in pages' place as the configuration record gives it.
const Context BUILT_IN_PAGES = [] {
  Context context;
  context.asset_scheme = "velmoria-app";
  context.asset_host = "velmoria.localhost";
  return context;
}();

// The call goes in as a string, not as a nested object, so it is encoded twice, and the parser has
// to read the outer message first and then the text inside it.
std::string relay(const std::string& frame, const std::string& call) {
  return json{{"frame", frame}, {"top", true}, {"call", call}}.dump();
}

TEST(ParseRelayedCall, ReadsFrameCommandArgsAndId) {
  const auto parsed = parse_relayed_call(
      relay("https://velmoria.com/room", R"({"id":"a-1","cmd":"plugin:window|set_decorations","args":{"label":"main","value":false}})"));
  // Fatal, because std::get below would throw std::bad_variant_access if the other alternative
  // were held.
  ASSERT_TRUE(std::holds_alternative<RelayedCall>(parsed));
  const auto& call = std::get<RelayedCall>(parsed);
  EXPECT_EQ(call.frame_url, "https://velmoria.com/room");
  EXPECT_TRUE(call.top_frame);
  EXPECT_EQ(call.id, "a-1");
  EXPECT_EQ(call.command, "plugin:window|set_decorations");
  EXPECT_EQ(call.args, (json{{"label", "main"}, {"value", false}}));
}

TEST(ParseRelayedCall, ReadsWhetherTheFrameIsInAWindowOpenedByScript) {
  const std::string call = R"({"id":1,"cmd":"plugin:window|minimize","args":{"label":"main"}})";
  struct Case {
    json opened;  // null: the member is left out
    bool expected;
  };
  // Of these, only the JSON value true counts: a missing member and the string "yes" both read as
  // false.
  for (const Case& c : {Case{true, true}, Case{false, false}, Case{nullptr, false}, Case{"yes", false}}) {
    json message{{"frame", "https://velmoria.com/"}, {"top", true}, {"call", call}};
    if (!c.opened.is_null()) message["opened"] = c.opened;
    const auto parsed = parse_relayed_call(message.dump());
    ASSERT_TRUE(std::holds_alternative<RelayedCall>(parsed)) << message;
    EXPECT_EQ(std::get<RelayedCall>(parsed).opened_window, c.expected) << message;
  }
}

TEST(ParseRelayedCall, MissingOrNullArgumentsAreAnEmptyObject) {
  // A null is treated like a missing member, whereas other values that are not objects, such as 5
  // or [1], are errors in the test below.
  for (const char* inner : {R"({"id":1,"cmd":"c"})", R"({"id":1,"cmd":"c","args":null})"}) {
    const auto parsed = parse_relayed_call(relay("velmoria-app://velmoria.localhost/", inner));
    ASSERT_TRUE(std::holds_alternative<RelayedCall>(parsed)) << inner;
    EXPECT_EQ(std::get<RelayedCall>(parsed).args, json::object()) << inner;
  }
}

TEST(ParseRelayedCall, MalformedCallsAreErrorsWithTheIdWhenKnown) {
  struct Case {
    std::string message;
    json id;
    std::string error_part;
  };
  // The id is null as long as the call cannot be read, be it the outer message or the inner text.
  // Once the inner object parses, its id is kept with its JSON type, so 7 stays a number, and the
  // error can be matched to the call that caused it.
  const Case cases[] = {
      {"not json", nullptr, "malformed bridge message"},
      {R"({"frame":1,"call":"{}"})", nullptr, "malformed bridge message"},
      {R"({"frame":"https://a/"})", nullptr, "malformed bridge message"},
      {relay("https://a/", "[1,2]"), nullptr, "not a JSON object"},
      {relay("https://a/", "{broken"), nullptr, "not a JSON object"},
      {relay("https://a/", R"({"id":"x","args":{}})"), "x", "command must be a non-empty string"},
      {relay("https://a/", R"({"id":"x","cmd":""})"), "x", "command must be a non-empty string"},
      {relay("https://a/", R"({"id":7,"cmd":5})"), 7, "command must be a non-empty string"},
      {relay("https://a/", R"({"id":"y","cmd":"plugin:window|close","args":5})"), "y",
       "arguments of plugin:window|close must be an object"},
      {relay("https://a/", R"({"id":"y","cmd":"c","args":[1]})"), "y", "must be an object"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_relayed_call(c.message);
    ASSERT_TRUE(std::holds_alternative<RelayParseError>(parsed)) << c.message;
    const auto& error = std::get<RelayParseError>(parsed);
    EXPECT_EQ(error.id, c.id) << c.message;
    EXPECT_NE(error.message.find(c.error_part), std::string::npos) << c.message << " -> " << error.message;
  }
}

// The call a frame can send that is nested far deeper than any command's
// arguments: read without building it, its id and command kept so that the
// page's promise is answered, its arguments marked and left empty.
TEST(ParseRelayedCall, ArgumentsNestedPastTheLimitAreMarkedNotCopied) {
  // The 60000 brackets keep the call under the limit of 65536 bytes, so it is the depth that is
  // tested and not the size.
  const std::string deep = std::string(30000, '[') + std::string(30000, ']');
  const auto parsed = parse_relayed_call(
      relay("https://other.example/frame.html", R"({"id":"d-1","cmd":"plugin:window|close","args":{"a":)" + deep + "}}"));
  ASSERT_TRUE(std::holds_alternative<RelayedCall>(parsed));
  const auto& call = std::get<RelayedCall>(parsed);
  EXPECT_EQ(call.id, "d-1");
  EXPECT_EQ(call.command, "plugin:window|close");
  // The parse succeeds, so empty args alone do not mean that none were sent; args_fault tells the
  // two apart.
  EXPECT_EQ(call.args_fault, JsonFault::TooDeep);
  EXPECT_EQ(call.args, json::object());

  // Flat but over 65536 bytes: here the result is an error instead of a call with a marked fault,
  // and no id is checked.
  const auto large = parse_relayed_call(
      relay("https://other.example/frame.html", R"({"id":"d-2","cmd":"c","args":{"a":")" + std::string(70000, 'x') + R"("}})"));
  ASSERT_TRUE(std::holds_alternative<RelayParseError>(large));
  EXPECT_EQ(std::get<RelayParseError>(large).message, "malformed bridge call: larger than 65536 bytes");
}

TEST(CallContextForFrame, OnlyTheShellSchemeOnTheAssetHostIsLocal) {
  struct Case {
    const char* frame;
    CallContext::Kind kind;
    const char* url;
  };
  // Local needs both the scheme and the host of the record, and a local context has an empty url.
  // A remote one carries the address as the URL parser normalises it, so VELMORIA.com becomes
  // velmoria.com, while text that is no URL is kept as it came.
  const Case cases[] = {
      {"velmoria-app://velmoria.localhost/index.html", CallContext::Kind::Local, ""},
      {"velmoria-app://velmoria.localhost/offline.html?to=x", CallContext::Kind::Local, ""},
      {"VELMORIA-APP://velmoria.localhost/", CallContext::Kind::Local, ""},
      // Not served by the shell here: whatever answers on loopback.
      {"http://velmoria.localhost/index.html", CallContext::Kind::Remote, "http://velmoria.localhost/index.html"},
      {"https://velmoria.localhost/", CallContext::Kind::Remote, "https://velmoria.localhost/"},
      {"velmoria-app://other.localhost/", CallContext::Kind::Remote, "velmoria-app://other.localhost/"},
      {"https://VELMORIA.com/a", CallContext::Kind::Remote, "https://velmoria.com/a"},
      {"about:blank", CallContext::Kind::Remote, "about:blank"},
      {"data:text/html,x", CallContext::Kind::Remote, "data:text/html,x"},
      {"not a url", CallContext::Kind::Remote, "not a url"},
  };
  for (const Case& c : cases) {
    const CallContext context = call_context_for_frame(c.frame, BUILT_IN_PAGES);
    EXPECT_EQ(context.kind, c.kind) << c.frame;
    EXPECT_EQ(context.url, c.url) << c.frame;
  }
}

TEST(CallContextForCall, ATopFrameIsItsOwnTopPageASubFrameTakesTheCommittedDocument) {
  struct Case {
    const char* frame;
    bool top_frame;
    const char* committed;  // the web view's committed document
    CallContext::Kind top_kind;
    const char* top_url;
  };
  // An empty committed address must come out Remote: were it Local, a sub-frame would count as
  // placed in a built-in page before anything had been committed.
  const Case cases[] = {
      // A top frame: its own address, whatever the committed document says.
      {"https://velmoria.com/a", true, "https://other.example/", CallContext::Kind::Remote, "https://velmoria.com/a"},
      {"velmoria-app://velmoria.localhost/index.html", true, "", CallContext::Kind::Local, ""},
      {"https://other.example/", true, "https://velmoria.com/", CallContext::Kind::Remote, "https://other.example/"},
      // A sub-frame: the committed document of the web view.
      {"https://velmoria.com/a", false, "https://other.example/x", CallContext::Kind::Remote, "https://other.example/x"},
      {"https://velmoria.com/a", false, "https://velmoria.com/", CallContext::Kind::Remote, "https://velmoria.com/"},
      {"https://other.example/", false, "velmoria-app://velmoria.localhost/offline.html", CallContext::Kind::Local, ""},
      // Nothing committed yet: a top page that no grant matches.
      {"https://velmoria.com/a", false, "", CallContext::Kind::Remote, ""},
  };
  for (const Case& c : cases) {
    RelayedCall call;
    call.frame_url = c.frame;
    call.top_frame = c.top_frame;
    call.command = "plugin:window|is_maximized";
    const CallContext context = call_context_for_call(call, c.committed, BUILT_IN_PAGES);
    // The frame's own part must equal what call_context_for_frame() gives, whatever the top page
    // is; the top page is added beside it and does not replace it.
    const CallContext frame = call_context_for_frame(c.frame, BUILT_IN_PAGES);
    EXPECT_EQ(context.kind, frame.kind) << c.frame;
    EXPECT_EQ(context.url, frame.url) << c.frame;
    EXPECT_EQ(context.top.kind, c.top_kind) << c.frame << " in " << c.committed;
    EXPECT_EQ(context.top.url, c.top_url) << c.frame << " in " << c.committed;
  }
}

TEST(BridgeReply, ValueAndErrorTexts) {
  // The replies are parsed before comparing, so the order of members in the text does not matter.
  // The ids show a string, null and a number coming back as they went in.
  EXPECT_EQ(json::parse(bridge_reply_value("a-1", true)), (json{{"id", "a-1"}, {"ok", true}, {"value", true}}));
  EXPECT_EQ(json::parse(bridge_reply_value(nullptr, nullptr)), (json{{"id", nullptr}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(json::parse(bridge_reply_error(3, "Command plugin:window|hide not allowed by ACL")),
            (json{{"id", 3}, {"ok", false}, {"error", "Command plugin:window|hide not allowed by ACL"}}));
  // Invalid UTF-8 in a message does not break the reply.
  const json reply = json::parse(bridge_reply_error(1, "bad \xff byte"));
  // By default nlohmann's dump() throws on invalid UTF-8, and then there would be no reply text
  // for the page at all.
  EXPECT_EQ(reply["ok"], false);
}

}  // namespace
}  // namespace velmoria::shell::gtk
