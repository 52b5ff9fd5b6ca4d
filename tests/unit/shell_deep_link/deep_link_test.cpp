/*
 * Follows a deep link from the program's arguments to the event that announces it.
 * accept_deep_link() picks the URL out of an argument list or returns nothing. DeepLinkComponent
 * takes its first arguments in initialize() and those of later starts in handle_cli(), keeps the
 * last accepted link for get_current() and emits it through the application. FakeApplication
 * records the events, so the tests can check both the kept state and what was announced.
 */
#include "shell/deep_link.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake/fake_shell.h"

namespace velmoria::shell {
namespace {

using fake::FakeApplication;

const std::vector<std::string> SCHEMES{"velmoria"};

struct AcceptCase {
  std::vector<std::string> args;
  const char* accepted;  // serialization, or nullptr
};

TEST(AcceptDeepLink, ExactlyOneAbsoluteUrlOfAHandledScheme) {
  // Element 0 is the program itself, so a link must be the one element after it: a flag beside a
  // valid link refuses the whole list. Surrounding spaces are trimmed and the scheme is
  // lower-cased, but it has to match in full, so velmoriax does not pass for velmoria.
  const std::vector<AcceptCase> cases{
      {{"velmoria", "velmoria://room/abc?x=1"}, "velmoria://room/abc?x=1"},
      {{"/usr/bin/velmoria", "VELMORIA://room"}, "velmoria://room"},
      {{"velmoria", "  velmoria:room  "}, "velmoria:room"},
      {{"velmoria", "velmoria://"}, "velmoria://"},
      {{}, nullptr},
      {{"velmoria"}, nullptr},
      {{"velmoria", "velmoria://room", "second"}, nullptr},
      {{"velmoria", "--flag", "velmoria://room"}, nullptr},
      {{"velmoria", "https://velmoria.com/room"}, nullptr},
      {{"velmoria", "velmoriax://room"}, nullptr},
      {{"velmoria", "velmoria-app://velmoria.localhost/"}, nullptr},
      {{"velmoria", "room/abc"}, nullptr},
      {{"velmoria", ""}, nullptr},
      {{"velmoria", "velmoria://exa mple/"}, nullptr},  // does not parse
  };
  for (const auto& c : cases) {
    const auto link = accept_deep_link(c.args, SCHEMES);
    const std::string shown = c.args.empty() ? "(none)" : c.args.back();
    if (c.accepted == nullptr) {
      EXPECT_FALSE(link) << shown;
    } else {
      ASSERT_TRUE(link) << shown;
      EXPECT_EQ(link->href(), c.accepted) << shown;
    }
  }
}

TEST(DeepLinkEventPayload, IsAOneStringJsonArrayThatReadsBack) {
  // The second text holds a quote and a backslash, which must be escaped for the payload to stay
  // valid JSON.
  for (const char* text : {"velmoria://room/abc?x=1", "velmoria:a\"b\\c", "velmoria://r/%22"}) {
    const auto link = url::Url::parse(text);
    ASSERT_TRUE(link) << text;
    const std::string payload = deep_link_event_payload(*link);
    // With exceptions turned off, malformed text gives a discarded value, which the is_array()
    // check then reports.
    const auto json = nlohmann::json::parse(payload, nullptr, false);
    ASSERT_TRUE(json.is_array()) << payload;
    ASSERT_EQ(json.size(), 1u) << payload;
    EXPECT_EQ(json[0].get<std::string>(), link->href()) << payload;
  }
}

struct ComponentFixture {
  // Declared before the component so that it is destroyed after it: members go in reverse order,
  // and the component is initialised with this application.
  FakeApplication app;
  std::unique_ptr<DeepLinkComponent> component = make_deep_link_component(SCHEMES);
};

TEST(DeepLinkComponent, IsNamedDeepLink) {
  ComponentFixture f;
  EXPECT_EQ(f.component->name(), "deep-link");
  Component* as_component = f.component.get();
  EXPECT_NE(dynamic_cast<DeepLink*>(as_component), nullptr);
}

TEST(DeepLinkComponent, AcceptsTheProgramsOwnLinkAtInitialisation) {
  ComponentFixture f;
  ASSERT_TRUE(f.component->initialize(f.app, Context{}, {"velmoria", "velmoria://room/abc"}).ok());
  auto current = f.component->get_current();
  ASSERT_TRUE(current.ok());
  ASSERT_TRUE(current.value());
  ASSERT_EQ(current.value()->size(), 1u);
  EXPECT_EQ(current.value()->at(0).href(), "velmoria://room/abc");
  EXPECT_EQ(f.app.log().entries(),
            std::vector<std::string>{"emit(deep-link://new-url, [\"velmoria://room/abc\"])"});
}

TEST(DeepLinkComponent, WithoutALinkTheCurrentLinksAreAbsent) {
  // Two links together are refused, and initialisation still succeeds: a start without a usable
  // link is no error.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"velmoria"},
        std::vector<std::string>{"velmoria", "https://velmoria.com/"},
        std::vector<std::string>{"velmoria", "velmoria://a", "velmoria://b"}}) {
    ComponentFixture f;
    ASSERT_TRUE(f.component->initialize(f.app, Context{}, argv).ok());
    auto current = f.component->get_current();
    ASSERT_TRUE(current.ok());
    EXPECT_FALSE(current.value());
    EXPECT_TRUE(f.app.emitted().empty());
  }
}

TEST(DeepLinkComponent, EachAcceptedSecondStartReplacesTheLinksAndIsAnnounced) {
  ComponentFixture f;
  ASSERT_TRUE(f.component->initialize(f.app, Context{}, {"velmoria", "velmoria://first"}).ok());

  f.component->handle_cli({"velmoria", "velmoria://second"});
  f.component->handle_cli({"velmoria", "mailto:a@b.c"});  // refused: nothing changes
  f.component->handle_cli({"velmoria"});

  auto current = f.component->get_current();
  ASSERT_TRUE(current.value());
  ASSERT_EQ(current.value()->size(), 1u);
  EXPECT_EQ(current.value()->at(0).href(), "velmoria://second");
  // One event comes from initialize() and one from the accepted second start; the two refused
  // starts add none.
  ASSERT_EQ(f.app.emitted().size(), 2u);
  EXPECT_EQ(f.app.emitted()[1].event, DEEP_LINK_NEW_URL_EVENT);
  EXPECT_EQ(f.app.emitted()[1].payload, "[\"velmoria://second\"]");
}

TEST(DeepLinkComponent, TheEventReachesListenersOfAnyTarget) {
  ComponentFixture f;
  std::vector<std::string> received;
  f.app.listen_any(std::string{DEEP_LINK_NEW_URL_EVENT},
                   [&](std::string_view payload) { received.emplace_back(payload); });
  ASSERT_TRUE(f.component->initialize(f.app, Context{}, {"velmoria"}).ok());
  f.component->handle_cli({"velmoria", "velmoria://room/xyz"});
  f.app.pump();
  EXPECT_EQ(received, std::vector<std::string>{"[\"velmoria://room/xyz\"]"});
}

TEST(DeepLinkComponent, SchemesComeFromTheContextWhenNoneAreGiven) {
  FakeApplication app;
  auto component = make_deep_link_component({});
  Context context;
  // The context gives the scheme with a capital; schemes() below returns it in lower case, the
  // form that the scheme of a parsed URL has.
  context.deep_link_schemes = {"Velmoria"};
  ASSERT_TRUE(component->initialize(app, context, {"velmoria", "velmoria://room"}).ok());
  EXPECT_EQ(component->schemes(), std::vector<std::string>{"velmoria"});
  EXPECT_TRUE(component->get_current().value());
}

TEST(DeepLinkComponent, AnInvalidSchemeFailsInitialisation) {
  // In turn: empty, starting with a digit, holding a space, holding the colon, and holding a
  // non-ASCII letter. The link in the arguments must not be announced when initialisation fails.
  for (const char* scheme : {"", "1abc", "vel moria", "velmoria:", "vél"}) {
    FakeApplication app;
    auto component = make_deep_link_component({scheme});
    const auto status = component->initialize(app, Context{}, {"velmoria", "velmoria://room"});
    EXPECT_FALSE(status.ok()) << scheme;
    EXPECT_TRUE(app.emitted().empty()) << scheme;
  }
}

TEST(DeepLinkComponent, BeforeInitialisationALinkIsKeptButNotAnnounced) {
  auto component = make_deep_link_component(SCHEMES);
  // No application has been passed in yet, so there is nothing to emit through; the link is held
  // for get_current().
  component->handle_cli({"velmoria", "velmoria://early"});
  ASSERT_TRUE(component->get_current().value());
  EXPECT_EQ(component->get_current().value()->at(0).href(), "velmoria://early");
}

}  // namespace
}  // namespace velmoria::shell
