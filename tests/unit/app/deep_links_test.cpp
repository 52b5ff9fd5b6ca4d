#include "app/deep_links.h"

#include <gtest/gtest.h>

#include <random>

#include "app/trusted_origins.h"
#include "fake/fake_shell.h"
#include "test_urls.h"

namespace velmoria::app {
namespace {

using fake::FakeApplication;
using test::parsed;

const url::Url& home() {
  static const url::Url value = parsed(SERVICE_HOME_URL);
  return value;
}

TEST(ServiceHome, IsTheApexHostOverHttpsWithTheRootPath) {
  EXPECT_EQ(home().scheme(), "https");
  EXPECT_EQ(home().host(), TRUSTED_HOSTS[0]);
  EXPECT_EQ(home().path(), "/");
  EXPECT_FALSE(home().query());
  EXPECT_FALSE(home().fragment());
  EXPECT_EQ(home().href(), SERVICE_HOME_URL);
}

struct MapCase {
  const char* link;
  const char* expected;  // nullptr: nothing
};

class MapDeepLink : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapDeepLink, GivesTheInAppUrlOrNothing) {
  const auto& c = GetParam();
  const auto result = map_deep_link(home(), parsed(c.link));
  if (c.expected == nullptr) {
    EXPECT_FALSE(result) << c.link << " -> " << result->href();
  } else {
    ASSERT_TRUE(result) << c.link;
    EXPECT_EQ(result->href(), c.expected) << c.link;
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, MapDeepLink,
    ::testing::Values(
        MapCase{"velmoria://room/abc?x=1", "https://velmoria.com/room/abc?x=1"},
        MapCase{"velmoria://room/abc#top", "https://velmoria.com/room/abc"},
        MapCase{"velmoria:///room/abc", "https://velmoria.com/room/abc"},
        MapCase{"velmoria:room/abc", "https://velmoria.com/room/abc"},
        MapCase{"velmoria://room", "https://velmoria.com/room"},
        MapCase{"velmoria://room/a b", "https://velmoria.com/room/a%20b"},
        MapCase{"velmoria://?x=1", "https://velmoria.com/?x=1"},
        MapCase{"velmoria://", "https://velmoria.com/"},
        MapCase{"velmoria://../etc", "https://velmoria.com/etc"},
        // host-and-path text that is an absolute URL of its own ...
        MapCase{"velmoria:https://evil.example/x", nullptr},
        MapCase{"velmoria:///https://evil.example/x", nullptr},
        MapCase{"velmoria:http://velmoria.com/", nullptr},
        MapCase{"velmoria:https://velmoria.com:8443/x", nullptr},
        // ... or begins with a backslash pair
        MapCase{"velmoria:\\\\evil.example\\x", nullptr},
        MapCase{"velmoria:///\\\\evil.example/x", nullptr},
        // https links to the trusted hosts: the link itself
        MapCase{"https://velmoria.com/room/x?y=1#frag", "https://velmoria.com/room/x?y=1#frag"},
        MapCase{"https://www.velmoria.com/a", "https://www.velmoria.com/a"},
        MapCase{"https://meet.velmoria.net/r/1", "https://meet.velmoria.net/r/1"},
        // other https hosts, http, mailto
        MapCase{"https://evil.example/", nullptr},
        MapCase{"https://velmoria.com.evil.example/", nullptr},
        MapCase{"http://velmoria.com/", nullptr},
        MapCase{"mailto:someone@velmoria.com", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Details, MapDeepLink,
    ::testing::Values(
        // the query is carried over also when empty, re-encoded for https
        MapCase{"velmoria://room/abc?", "https://velmoria.com/room/abc?"},
        MapCase{"velmoria://room/x?a='b", "https://velmoria.com/room/x?a=%27b"},
        MapCase{"velmoria://room?a=%2F&b=c d", "https://velmoria.com/room?a=%2F&b=c%20d"},
        // user information and port of the link are dropped
        MapCase{"velmoria://user:pw@room:99/abc", "https://velmoria.com/room/abc"},
        // the scheme is lower-cased by the parser, an opaque host keeps its case
        MapCase{"VELMORIA://Room/Abc", "https://velmoria.com/Room/Abc"},
        // all leading slashes go, so "//host" cannot take over the authority
        MapCase{"velmoria:////evil.example/x", "https://velmoria.com/evil.example/x"},
        MapCase{"velmoria://%2F%2Fevil.example", "https://velmoria.com/%2F%2Fevil.example"},
        MapCase{"velmoria:%5C%5Cevil.example", "https://velmoria.com/%5C%5Cevil.example"},
        // dot segments, also percent-encoded, stay under the root
        MapCase{"velmoria://room/a/%2e%2e/%2E%2E/x", "https://velmoria.com/room/x"},
        MapCase{"velmoria:///%2e%2e/x/.%2E/../y", "https://velmoria.com/y"},
        MapCase{"velmoria://[::1]/x", "https://velmoria.com/[::1]/x"},
        // a backslash later on is a path separator of the https URL
        MapCase{"velmoria://room/a\\b", "https://velmoria.com/room/a/b"},
        // a backslash pair that resolves back to the home host with user
        // information: the credentials never reach the result
        MapCase{"velmoria:/\\\\attacker:secret@velmoria.com/steal", "https://velmoria.com/steal"},
        MapCase{"velmoria:\\\\attacker:secret@velmoria.com/steal?x=1", "https://velmoria.com/steal?x=1"},
        MapCase{"velmoria:///\\\\attacker@velmoria.com", "https://velmoria.com/"},
        MapCase{"velmoria:\\\\:secret@velmoria.com/a", "https://velmoria.com/a"},
        MapCase{"velmoria:\\\\attacker:secret@evil.example/steal", nullptr},
        // https links to the trusted hosts lose theirs too
        MapCase{"https://attacker:secret@velmoria.com/steal", "https://velmoria.com/steal"},
        MapCase{"https://user@meet.velmoria.net/r/1#x", "https://meet.velmoria.net/r/1#x"},
        MapCase{"https://attacker:secret@evil.example/", nullptr},
        // other schemes
        MapCase{"velmoriaa://room", nullptr}, MapCase{"file:///room", nullptr},
        MapCase{"about:blank", nullptr}, MapCase{"velmoria-app://velmoria.localhost/", nullptr}));

// The text the mapping resolves against the home URL: the link's host and
// path without leading slashes.
std::string reference_of(const url::Url& link) {
  std::string text{link.host().value_or("")};
  text += link.path();
  text.erase(0, text.find_first_not_of('/') == std::string::npos ? text.size() : text.find_first_not_of('/'));
  return text;
}

// Whatever a link of the scheme holds, the result stays on the home URL's
// origin and carries no fragment and no user name or password.
TEST(MapDeepLinkProperty, HostileLinksNeverLeaveTheHomeOrigin) {
  const std::vector<std::string> pieces{
      "/", "//", "///", "\\", "\\\\", "%2F", "%2f", "%5C", "%5c", ".", "..", "%2e", "%2E%2E",
      ".%2e", "evil.example", "velmoria.com", "velmoria.com.", "www.velmoria.com",
      "meet.velmoria.net", "xn--vlmoria-6ya.com", "v\xD0\xB5lmoria.com", "\xEF\xBD\x96" "elmoria.com",
      "velmoria\xE3\x80\x82" "com", "user:pw@", "@", "a:b@velmoria.com", ":", ":443", ":8443", "[::1]", "[::ffff:1.2.3.4]",
      "127.0.0.1", "0x7f.1", "?", "?x=1", "#", "#top", "\t", "\n", " ", "%00", "%09", "https:",
      "http:", "https://", "javascript:", "file:", "|", "^", "room", "a b", "%", "%%", "\x01",
      "\xC3\xA9"};
  const std::vector<std::string> prefixes{"velmoria:", "velmoria://", "velmoria:///",
                                          "VELMORIA:", "velmoria:////", "Velmoria:\\\\",
                                          "velmoria:/\\\\"};
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> pick_piece(0, pieces.size() - 1);
  std::uniform_int_distribution<std::size_t> pick_prefix(0, prefixes.size() - 1);
  std::uniform_int_distribution<int> pick_length(0, 6);

  int parsed_links = 0;
  int mapped = 0;
  int credentialed = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string text = prefixes[pick_prefix(rng)];
    for (int k = pick_length(rng); k > 0; --k) text += pieces[pick_piece(rng)];
    const auto link = url::Url::parse(text);
    if (!link || link->scheme() != "velmoria") continue;
    ++parsed_links;
    const auto result = map_deep_link(home(), *link);
    if (!result) continue;
    ++mapped;
    const auto unguarded = url::Url::parse(reference_of(*link), &home());
    if (unguarded && (!unguarded->username().empty() || !unguarded->password().empty())) ++credentialed;
    ASSERT_EQ(result->scheme(), "https") << text;
    ASSERT_EQ(result->host(), std::optional<std::string_view>{"velmoria.com"}) << text;
    ASSERT_FALSE(result->port()) << text;
    ASSERT_TRUE(result->username().empty()) << text << " -> " << result->href();
    ASSERT_TRUE(result->password().empty()) << text << " -> " << result->href();
    ASSERT_FALSE(result->fragment()) << text;
    ASSERT_EQ(result->query().has_value(), link->query().has_value()) << text;
    // The serialization parses back to the same URL.
    const auto again = url::Url::parse(result->href());
    ASSERT_TRUE(again) << text;
    ASSERT_EQ(again->host(), result->host()) << text;
  }
  // The generator must reach both outcomes in numbers.
  EXPECT_GT(parsed_links, 10000);
  EXPECT_GT(mapped, 1000);
  EXPECT_LT(mapped, parsed_links);
  // ... and links that would have carried credentials to the home host.
  EXPECT_GT(credentialed, 100);
}

// Reading the event payload.

struct PayloadCase {
  std::string payload;
  int links;  // -1: the payload is refused
};

class DeepLinkPayload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(DeepLinkPayload, IsAnArrayOfAbsoluteUrlStringsOrNothing) {
  const auto& c = GetParam();
  const auto links = read_deep_link_payload(c.payload);
  if (c.links < 0) {
    EXPECT_FALSE(links) << c.payload;
  } else {
    ASSERT_TRUE(links) << c.payload;
    EXPECT_EQ(static_cast<int>(links->size()), c.links) << c.payload;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkPayload,
    ::testing::Values(
        PayloadCase{R"(["velmoria://room/abc"])", 1},
        PayloadCase{" \t\r\n[\"velmoria://room/abc\"] \n\t\r", 1},
        PayloadCase{R"([ "mailto:a@b.c" , "velmoria://room" ])", 2},
        PayloadCase{R"([])", 0},
        PayloadCase{R"(["velmoria://room/\u0061bc"])", 1},
        PayloadCase{R"(["https://velmoria.com/\ud83d\ude00"])", 1},
        // not an array of strings
        PayloadCase{"", -1}, PayloadCase{" ", -1}, PayloadCase{"null", -1},
        PayloadCase{R"("velmoria://room")", -1}, PayloadCase{R"({"url":"velmoria://room"})", -1},
        PayloadCase{"[1]", -1}, PayloadCase{R"(["velmoria://room", 1])", -1},
        PayloadCase{R"(["velmoria://room", null])", -1},
        PayloadCase{R"([["velmoria://room"]])", -1},
        PayloadCase{R"([{"a":"velmoria://room"}])", -1},
        PayloadCase{R"(["velmoria://room", true])", -1},
        // an element that is not an absolute URL refuses the whole payload
        PayloadCase{R"(["not a url"])", -1},
        PayloadCase{R"(["velmoria://room", "room/abc"])", -1},
        PayloadCase{R"([""])", -1},
        // other text after the array, or malformed JSON
        PayloadCase{R"(["velmoria://room"] x)", -1}, PayloadCase{R"(["velmoria://room"][])", -1},
        PayloadCase{R"(["velmoria://room"],)", -1}, PayloadCase{R"(["velmoria://room",])", -1},
        PayloadCase{R"(["velmoria://room")", -1}, PayloadCase{R"(['velmoria://room'])", -1},
        PayloadCase{std::string{"[\"velmoria://room\"]\0", 20}, -1},
        PayloadCase{std::string{"[\"velmoria://room\"]\0garbage", 27}, -1},
        PayloadCase{R"(/* c */["velmoria://room"])", -1},
        PayloadCase{R"(["velmoria://room"] // c)", -1},
        // only space, tab, line feed and carriage return count as whitespace
        PayloadCase{"\f[\"velmoria://room\"]", -1},
        PayloadCase{"\v[\"velmoria://room\"]", -1},
        PayloadCase{"\xC2\xA0[\"velmoria://room\"]", -1},
        PayloadCase{"\xEF\xBB\xBF[\"velmoria://room\"]", -1},
        // strings must be valid JSON strings
        PayloadCase{R"(["\ud800"])", -1}, PayloadCase{"[\"velmoria://room/\xFF\"]", -1},
        PayloadCase{"[\"velmoria://room/\x01\"]", -1},
        PayloadCase{R"(["velmoria://room\x41"])", -1}));

TEST(DeepLinkPayloadDepth, DeepNestingIsRefusedCheaply) {
  const std::string payload = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_FALSE(read_deep_link_payload(payload));
}

// The event listener.

struct EventFixture {
  FakeApplication app;
  std::shared_ptr<fake::FakeWindow> main = app.add_window("main");
  EventFixture() { main->state().minimized = true; }
};

TEST(DeepLinkEvent, RaisesThenNavigatesToTheFirstLinkThatMaps) {
  EventFixture f;
  on_deep_link_event(f.app, R"(["mailto:a@b.c", "velmoria:\\\\evil.example", "velmoria://room/xyz", "velmoria://room/other"])");
  EXPECT_EQ(f.app.log().entries(),
            (std::vector<std::string>{"get_window(main)", "main.unminimize()", "main.show()",
                                      "main.set_focus()",
                                      "main.navigate(https://velmoria.com/room/xyz)"}));
  EXPECT_FALSE(f.main->state().minimized);
  EXPECT_TRUE(f.main->state().focused);
}

TEST(DeepLinkEvent, AnHttpsLinkOfATrustedHostLoadsAsItIs) {
  EventFixture f;
  on_deep_link_event(f.app, R"(["https://meet.velmoria.net/r/9#x"])");
  EXPECT_EQ(f.main->navigations(), std::vector<std::string>{"https://meet.velmoria.net/r/9#x"});
}

TEST(DeepLinkEvent, NothingMapsOrThePayloadIsRefused_TheWindowIsLeftAlone) {
  for (const char* payload :
       {R"([])", R"(["https://evil.example/"])", R"(["velmoria:https://evil.example/"])",
        R"(["velmoria://room", 1])", R"(["velmoria://room"] x)", "not json", ""}) {
    EventFixture f;
    on_deep_link_event(f.app, payload);
    EXPECT_TRUE(f.app.log().entries().empty()) << payload;
    EXPECT_TRUE(f.main->state().minimized) << payload;
  }
}

TEST(DeepLinkEvent, WithoutAMainWindowTheUrlIsDropped) {
  FakeApplication app;
  auto popup = app.add_window("popup-0");
  on_deep_link_event(app, R"(["velmoria://room"])");
  EXPECT_EQ(app.log().entries(), std::vector<std::string>{"get_window(main)"});
  EXPECT_TRUE(popup->navigations().empty());
}

TEST(DeepLinkEvent, FailuresOfTheWindowAreIgnored) {
  EventFixture f;
  for (const char* op : {"unminimize", "show", "set_focus", "navigate"}) f.main->fail(op);
  on_deep_link_event(f.app, R"(["velmoria://room"])");
  EXPECT_EQ(f.app.log().entries().size(), 5u);
  EXPECT_EQ(f.app.log().entries().back(), "main.navigate(https://velmoria.com/room)");
}

// The acceptance for the program's own scheme.

TEST(AcceptDeepLink, ExactlyOneArgumentOfTheScheme) {
  EXPECT_EQ(accept_deep_link({"velmoria", "velmoria://room/abc?x=1"})->href(),
            "velmoria://room/abc?x=1");
  EXPECT_EQ(accept_deep_link({"velmoria", "VELMORIA://room"})->scheme(), "velmoria");
  EXPECT_FALSE(accept_deep_link({"velmoria"}));
  EXPECT_FALSE(accept_deep_link({}));
  EXPECT_FALSE(accept_deep_link({"velmoria", "velmoria://room", "--x"}));
  EXPECT_FALSE(accept_deep_link({"velmoria", "https://velmoria.com/"}));
  EXPECT_FALSE(accept_deep_link({"velmoria", "room/abc"}));
}

}  // namespace
}  // namespace velmoria::app
