/*
 * Checks when a login challenge may put a dialog over a window. decide_authentication weighs the
 * challenge, the window's state and a rule that tells the program's own pages, and then needs the
 * DialogGate to have a dialog left for the current input. The gate is state shared with the
 * window's other dialogs, so the order of calls matters: a shown dialog spends the input, a
 * cancelled challenge must not.
 */
#include "shell/auth_decision.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace velmoria::shell {
namespace {

// Null becomes no address, which serves the table for a missing page, an unparsable challenger and
// an unnamed requester alike.
std::optional<url::Url> address(const char* text) {
  if (!text) return std::nullopt;
  return url::Url::parse(text);
}

// The program's own pages here: the service's https host and the asset host.
bool is_own(const url::Url& page) {
  return (page.scheme() == "https" && page.host() == "velmoria.com") ||
         (page.scheme() == "http" && page.host() == "velmoria.localhost");
}

constexpr const char* SERVICE = "https://velmoria.com/room";
constexpr const char* FOREIGN = "https://other.example/frame.html";
constexpr const char* UNKNOWN = "unknown";  // the engine names a frame the shell cannot place

struct AuthCase {
  const char* what;
  bool visible;
  bool popup;
  const char* page;        // committed page (null: none yet)
  const char* challenger;  // null: unparsable
  // For a proxy the challenger's host need not be the program's own: proxy.corp fails is_own and
  // is still shown over a service page. The page and the requesting frame are judged as usual.
  bool for_proxy;
  const char* requester;   // null: the engine does not name the frame
  bool shown;
};

class AuthDecisionTable : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthDecisionTable, OnlyTheProgramsOwnChallengesInAShownWindowGetTheDialog) {
  const AuthCase& c = GetParam();
  AuthChallenge challenge;
  challenge.challenger = address(c.challenger);
  challenge.for_proxy = c.for_proxy;
  // The marker is compared as text and never parsed, and the null check comes first because a
  // std::string cannot be built from null. A null requester is a different case from an unknown
  // one: with no frame named the dialog may still show, with a frame that cannot be placed it may
  // not.
  if (c.requester && std::string(c.requester) == UNKNOWN)
    challenge.requester_known = false;
  else
    challenge.requester = address(c.requester);
  const AuthWindow window{c.visible, c.popup, address(c.page)};
  // A fresh gate for each row means input 1 is unspent, so a Cancel comes from the challenge or
  // the window and not from an earlier dialog.
  DialogGate gate;
  EXPECT_EQ(decide_authentication(challenge, window, is_own, gate, 1),
            c.shown ? AuthDecision::ShowDialog : AuthDecision::Cancel);
  // A cancelled challenge leaves the gate's dialog unspent: the window's
  // next dialog may still show at the same input.
  EXPECT_EQ(gate.allow(true, 1), !c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuthDecisionTable,
    ::testing::Values(
        AuthCase{"service page, service challenge", true, false, SERVICE, "https://velmoria.com/", false, nullptr, true},
        AuthCase{"service frame of a service page", true, false, SERVICE, "https://velmoria.com/a", false,
                 "https://velmoria.com/framed.html", true},
        AuthCase{"splash page, service challenge", true, false, "http://velmoria.localhost/index.html",
                 "https://velmoria.com/steal", false, nullptr, true},
        AuthCase{"foreign frame of a service page", true, false, SERVICE, "https://other.example/", false, FOREIGN,
                 false},
        AuthCase{"foreign challenge, frame not named", true, false, SERVICE, "https://other.example/", false,
                 nullptr, false},
        // The frame's document decides, not the host it asks: a foreign
        // frame cannot put the service's password dialog over the page.
        AuthCase{"foreign frame asking the service", true, false, SERVICE, "https://velmoria.com/", false, FOREIGN,
                 false},
        AuthCase{"frame the shell cannot place", true, false, SERVICE, "https://velmoria.com/", false, UNKNOWN,
                 false},
        AuthCase{"blob frame of the service", true, false, SERVICE, "https://velmoria.com/", false,
                 "blob:https://velmoria.com/1b0e", false},
        AuthCase{"foreign top page, its own challenge", true, false, "https://other.example/", "https://other.example/",
                 false, nullptr, false},
        AuthCase{"foreign top page, service challenge", true, false, "https://other.example/",
                 "https://velmoria.com/steal", false, nullptr, false},
        AuthCase{"no page yet", true, false, nullptr, "https://velmoria.com/", false, nullptr, false},
        AuthCase{"plain http on a service host", true, false, SERVICE, "http://velmoria.com/", false, nullptr, false},
        AuthCase{"unparsable challenger", true, false, SERVICE, nullptr, false, nullptr, false},
        AuthCase{"hidden window", false, false, SERVICE, "https://velmoria.com/", false, nullptr, false},
        AuthCase{"pop-up", true, true, SERVICE, "https://velmoria.com/", false, nullptr, false},
        AuthCase{"proxy, service page", true, false, SERVICE, "http://proxy.corp:3128/", true, nullptr, true},
        AuthCase{"proxy, foreign top page", true, false, "https://other.example/", "http://proxy.corp:3128/", true,
                 nullptr, false},
        AuthCase{"proxy, foreign frame", true, false, SERVICE, "http://proxy.corp:3128/", true, FOREIGN, false},
        AuthCase{"proxy, hidden pop-up", false, true, SERVICE, "http://proxy.corp:3128/", true, nullptr, false}),
    [](const auto& info) {
      std::string name = info.param.what;
      // Each character is replaced singly, so a comma and a space give two underscores: "pop-up"
      // becomes pop_up, "proxy, service page" becomes proxy__service_page.
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Sets only the challenger and leaves the other fields at their defaults, so in the tests below
// the outcome turns on the gate or the rule.
AuthChallenge service_challenge() {
  AuthChallenge challenge;
  challenge.challenger = address("https://velmoria.com/");
  return challenge;
}

TEST(AuthDecision, TheServicesOwnDialogsAreGatedLikeTheWindowsOthers) {
  const AuthWindow window{true, false, address(SERVICE)};
  DialogGate gate;
  EXPECT_EQ(decide_authentication(service_challenge(), window, is_own, gate, 4), AuthDecision::ShowDialog);
  // A second challenge at the same input (a page asking in a loop): refused.
  EXPECT_EQ(decide_authentication(service_challenge(), window, is_own, gate, 4), AuthDecision::Cancel);
  // Another dialog of the window (a script dialog) shares the gate.
  EXPECT_FALSE(gate.allow(true, 4));
  // The refusals at input 4 do not carry over: a new input number allows one more dialog.
  EXPECT_EQ(decide_authentication(service_challenge(), window, is_own, gate, 5), AuthDecision::ShowDialog);
}

TEST(AuthDecision, AScriptDialogSpendsTheInputForAChallengeToo) {
  const AuthWindow window{true, false, address(SERVICE)};
  DialogGate gate;
  // The reverse order of the test above: here the other dialog comes first. ASSERT is used because
  // the next check means nothing unless this one spent input 2.
  ASSERT_TRUE(gate.allow(true, 2));
  EXPECT_EQ(decide_authentication(service_challenge(), window, is_own, gate, 2), AuthDecision::Cancel);
}

TEST(AuthDecision, NoRuleOrAFailingRuleTrustsNothing) {
  const AuthWindow window{true, false, address(SERVICE)};
  DialogGate gate;
  // An empty rule is accepted as an argument and counts as one that owns no page.
  EXPECT_EQ(decide_authentication(service_challenge(), window, OwnPage{}, gate, 1), AuthDecision::Cancel);
  // Throws an int, which a handler for std::exception would not catch, so the test passes only if
  // every kind of exception ends in Cancel.
  const OwnPage throwing = [](const url::Url&) -> bool { throw 1; };
  EXPECT_EQ(decide_authentication(service_challenge(), window, throwing, gate, 1), AuthDecision::Cancel);
  // Neither of the two cancelled challenges spent input 1.
  EXPECT_TRUE(gate.allow(true, 1));
}

}  // namespace
}  // namespace velmoria::shell
