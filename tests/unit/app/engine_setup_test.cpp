/*
 * Checks how the WebView2 set-up drives the engine, and how its permission and context-menu
 * handlers answer, using a fake engine that logs calls and can be told to fail them. configure()
 * runs the whole set-up and returns what it printed; tests then compare the call log with
 * full_configuration(), the list expected when nothing goes wrong. The fault table cuts that list
 * short or drops one call from it. The handler tables call the handlers directly, with no set-up
 * first. A fault has to be placed on the engine's call log before the call that should meet it,
 * and the fake event arguments share that log.
 */
#include "app/engine_setup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/configuration.h"
#include "fake/fake_engine.h"
#include "test_urls.h"

namespace velmoria::app {
namespace {

using engine::HR_E_ACCESSDENIED;
using engine::HR_E_FAIL;
using engine::HR_E_INVALIDARG;
using engine::HR_E_NOINTERFACE;
using engine::HR_E_POINTER;
using engine::HResult;
using engine::HR_S_OK;
using fake::FakeEngine;
using test::parsed;

// Taken from the fake's own default, so the expected put_UserAgent() text follows that default if
// it changes.
const std::string ENGINE_UA = engine::to_utf8(fake::FAKE_ENGINE_USER_AGENT);
const std::string START = "https://velmoria.com/room/abc?x=1";

// Every call of a configuration on an engine with every capability.
std::vector<std::string> full_configuration() {
  // Order matters because the tests compare whole lists. Each query_ entry stands right before the
  // calls that depend on it: Settings3 before the accelerator keys, Settings6 before swipe
  // navigation, Settings2 before the user agent pair, WebView11 before the context-menu handler. A
  // new set-up step needs its call added here at the matching place.
  return {"get_CoreWebView2()",
          "get_Settings()",
          "put_IsStatusBarEnabled(false)",
          "query_Settings3()",
          "put_AreBrowserAcceleratorKeysEnabled(false)",
          "query_Settings6()",
          "put_IsSwipeNavigationEnabled(false)",
          "query_Settings2()",
          "get_UserAgent()",
          "put_UserAgent(" + ENGINE_UA + " VelmoriaDesktop/1.1.0)",
          "query_WebView11()",
          "add_ContextMenuRequested()",
          "add_PermissionRequested()",
          "add_NavigationCompleted()",
          "Navigate(" + START + ")"};
}

// Runs the configuration and gives what it wrote to standard error.
std::string configure(FakeEngine& engine) {
  ::testing::internal::CaptureStderr();
  // Capturing has to begin before this call and ends with GetCapturedStderr(), so an empty result
  // means the set-up printed nothing. The caller owns the engine and can inspect it or raise
  // events on it afterwards.
  configure_main_webview(engine.controller(), parsed(START));
  return ::testing::internal::GetCapturedStderr();
}

TEST(ConfigureMainWebview, RunsEveryStepInOrderAndWritesNothing) {
  FakeEngine engine;
  EXPECT_EQ(configure(engine), "");
  // Comparing whole vectors catches an extra, lost or reordered call, not just an absent one.
  EXPECT_EQ(engine.calls().calls(), full_configuration());

  const auto& s = engine.settings();
  EXPECT_FALSE(s.status_bar_enabled);
  EXPECT_FALSE(s.accelerator_keys_enabled);
  EXPECT_FALSE(s.swipe_navigation_enabled);
  EXPECT_EQ(engine.web_view().navigations, std::vector<std::string>{START});
  // Exactly one handler of each kind is wanted; a second registration would make one event run the
  // same reaction twice.
  EXPECT_EQ(engine.web_view().context_menu_handlers.size(), 1u);
  EXPECT_EQ(engine.web_view().permission_handlers.size(), 1u);
  EXPECT_EQ(engine.web_view().navigation_completed_handlers.size(), 1u);
}

TEST(ConfigureMainWebview, TheTokenEndsTheUserAgentOnceAfterOneSpace) {
  FakeEngine engine;
  // Replaces the fake's default before the set-up reads it, which shows that the token is appended
  // to whatever the engine reports and not to a fixed text.
  engine.settings().user_agent = u"Engine/2.0 (X11)";
  ASSERT_EQ(configure(engine), "");
  const std::string ua = engine::to_utf8(engine.settings().user_agent);
  EXPECT_EQ(ua, "Engine/2.0 (X11) VelmoriaDesktop/1.1.0");
  // The first and last positions agree only when the token occurs once. Both would also agree if
  // it were absent, but the exact comparison above rules that out.
  EXPECT_EQ(ua.find(USER_AGENT_TOKEN), ua.rfind(USER_AGENT_TOKEN));
}

// The handlers registered are the permission, context-menu and offline ones.
TEST(ConfigureMainWebview, RegisteredHandlersActOnTheirEvents) {
  FakeEngine engine;
  ASSERT_EQ(configure(engine), "");
  auto& web_view = engine.web_view();

  fake::FakePermissionArgs permission(engine.calls(), u"https://velmoria.com/room");
  // Raising the event through the web view goes through the handler that the set-up registered,
  // whereas the tables further down call the handler functions themselves.
  EXPECT_EQ(web_view.raise_permission_requested(&permission), HR_S_OK);
  EXPECT_EQ(permission.state, engine::PermissionState::Allow);

  // Neither editable nor with a selection, the one combination in which the handler suppresses the
  // engine's menu.
  fake::FakeContextMenuTarget target(engine.calls(), false, false);
  fake::FakeContextMenuArgs menu(engine.calls(), &target);
  EXPECT_EQ(web_view.raise_context_menu_requested(&menu), HR_S_OK);
  EXPECT_EQ(menu.handled, std::optional<bool>{true});

  // The expected offline address carries this page in its "to" parameter, percent-encoded: ":"
  // becomes %3A and "/" becomes %2F.
  web_view.source = u"https://velmoria.com/room";
  fake::FakeNavigationCompletedArgs failed(engine.calls(), false,
                                           engine::WebErrorStatus::HostNameNotResolved);
  EXPECT_EQ(web_view.raise_navigation_completed(&failed), HR_S_OK);
  // Entry 0 is START, loaded by the set-up, and entry 1 is the offline page. The ASSERT keeps the
  // index below within bounds.
  ASSERT_EQ(web_view.navigations.size(), 2u);
  EXPECT_NE(web_view.navigations[1].find("/offline.html?to=https%3A%2F%2Fvelmoria.com%2Froom"),
            std::string::npos);
}

// The text the setup line carries for a code: the system's own on Windows,
// our table's (worded as Windows words it) elsewhere.
std::string message_for(HResult hr, const char* table_text) {
#ifdef _WIN32
  (void)table_text;
  // On Windows the expected text comes from the same function family as the code's own, so the
  // texts in the table are compared only on other platforms.
  return engine::hresult_message(hr);
#else
  (void)hr;
  return table_text;
#endif
}

// Fail makes the named method return the case's code. Null makes it answer without an object,
// which a required step reports as HR_E_POINTER.
enum class Fault { Fail, Null };
// Stop means one line on standard error and no call after the failing one. Skip means no line, one
// dependent call dropped and the rest run as usual.
enum class Outcome { Stop, Skip };

struct StepCase {
  // Bare name without parentheses or arguments, as the fake's fault functions take it.
  const char* method;
  Fault fault;
  HResult hr;         // for Fault::Fail
  Outcome outcome;
  // Full call text with its arguments, unlike method, because it is erased from the list by
  // equality.
  const char* lost;   // Skip: the call that no longer happens
  HResult reported;   // Stop: the code on the line
  const char* message;
};

class ConfigureSteps : public ::testing::TestWithParam<StepCase> {};

// Starts from the full list and edits it to fit the case, so a table row names only its fault and
// the effect, not the whole sequence of calls.
TEST_P(ConfigureSteps, RequiredStepsStopWithOneLineOptionalOnesAreSkipped) {
  const auto& c = GetParam();
  FakeEngine engine;
  if (c.fault == Fault::Fail) {
    // Faults go in before configure(), which runs every step in one go.
    engine.calls().fail(c.method, c.hr);
  } else {
    engine.calls().answer_null(c.method);
  }

  const std::string line = configure(engine);

  std::vector<std::string> expected = full_configuration();
  if (c.outcome == Outcome::Stop) {
    auto it = std::find_if(expected.begin(), expected.end(), [&](const std::string& call) {
      // A prefix test: rfind() from position 0 can match only at the start. The added "(" makes it
      // match the whole method name, while the arguments may be anything.
      return call.rfind(std::string{c.method} + "(", 0) == 0;
    });
    // A misspelt method would leave the iterator at the end, and stepping past it below would be
    // undefined behaviour.
    ASSERT_NE(it, expected.end());
    // The failing call itself stays, since the fake logs a call even when it fails it. For
    // query_Settings2 that keeps the first 8 of the 15 calls.
    expected.erase(it + 1, expected.end());
    EXPECT_EQ(line, "WebView2 setup failed: " + engine::hresult_hex(c.reported) + " " +
                        message_for(c.reported, c.message) + "\n");
    // This holds for the failing Navigate case too: the attempt is in the call log, but the fake
    // does not add it to navigations.
    EXPECT_TRUE(engine.web_view().navigations.empty());
  } else {
    // A misspelt text would erase nothing, and the comparison at the end would then fail.
    std::erase(expected, std::string{c.lost});
    EXPECT_EQ(line, "");
    EXPECT_EQ(engine.web_view().navigations, std::vector<std::string>{START});
  }
  EXPECT_EQ(engine.calls().calls(), expected);
}

// What is optional is the capability, not the call made on it. Without Settings6 or WebView11,
// whatever the failure code, the set-up carries on; once the query succeeds, a failure of
// put_IsSwipeNavigationEnabled or add_ContextMenuRequested stops it like any required step. Null
// rows give HR_S_OK as hr, which the test does not read. Stop rows leave lost empty, and in Skip
// rows reported and message go unread.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigureSteps,
    ::testing::Values(
        StepCase{"get_CoreWebView2", Fault::Fail, HR_E_FAIL, Outcome::Stop, "", HR_E_FAIL,
                 "Unspecified error"},
        StepCase{"get_CoreWebView2", Fault::Null, HR_S_OK, Outcome::Stop, "", HR_E_POINTER,
                 "Invalid pointer"},
        StepCase{"get_Settings", Fault::Null, HR_S_OK, Outcome::Stop, "", HR_E_POINTER,
                 "Invalid pointer"},
        StepCase{"put_IsStatusBarEnabled", Fault::Fail, HR_E_ACCESSDENIED, Outcome::Stop, "",
                 HR_E_ACCESSDENIED, "Access is denied."},
        // no settings 3: stops after step 3
        StepCase{"query_Settings3", Fault::Fail, HR_E_NOINTERFACE, Outcome::Stop, "", HR_E_NOINTERFACE,
                 "No such interface supported"},
        StepCase{"query_Settings3", Fault::Null, HR_S_OK, Outcome::Stop, "", HR_E_POINTER,
                 "Invalid pointer"},
        StepCase{"put_AreBrowserAcceleratorKeysEnabled", Fault::Fail, HR_E_FAIL, Outcome::Stop, "",
                 HR_E_FAIL, "Unspecified error"},
        // no settings 6: skipped
        StepCase{"query_Settings6", Fault::Fail, HR_E_NOINTERFACE, Outcome::Skip,
                 "put_IsSwipeNavigationEnabled(false)", HR_S_OK, ""},
        StepCase{"query_Settings6", Fault::Fail, HR_E_FAIL, Outcome::Skip,
                 "put_IsSwipeNavigationEnabled(false)", HR_S_OK, ""},
        StepCase{"query_Settings6", Fault::Null, HR_S_OK, Outcome::Skip,
                 "put_IsSwipeNavigationEnabled(false)", HR_S_OK, ""},
        StepCase{"put_IsSwipeNavigationEnabled", Fault::Fail, HR_E_FAIL, Outcome::Stop, "", HR_E_FAIL,
                 "Unspecified error"},
        StepCase{"query_Settings2", Fault::Fail, HR_E_NOINTERFACE, Outcome::Stop, "", HR_E_NOINTERFACE,
                 "No such interface supported"},
        StepCase{"query_Settings2", Fault::Null, HR_S_OK, Outcome::Stop, "", HR_E_POINTER,
                 "Invalid pointer"},
        StepCase{"get_UserAgent", Fault::Fail, HR_E_FAIL, Outcome::Stop, "", HR_E_FAIL,
                 "Unspecified error"},
        StepCase{"put_UserAgent", Fault::Fail, HR_E_INVALIDARG, Outcome::Stop, "", HR_E_INVALIDARG,
                 "The parameter is incorrect."},
        // no context-menu capability: skipped
        StepCase{"query_WebView11", Fault::Fail, HR_E_NOINTERFACE, Outcome::Skip,
                 "add_ContextMenuRequested()", HR_S_OK, ""},
        StepCase{"query_WebView11", Fault::Null, HR_S_OK, Outcome::Skip, "add_ContextMenuRequested()",
                 HR_S_OK, ""},
        StepCase{"add_ContextMenuRequested", Fault::Fail, HR_E_FAIL, Outcome::Stop, "", HR_E_FAIL,
                 "Unspecified error"},
        StepCase{"add_PermissionRequested", Fault::Fail, HR_E_FAIL, Outcome::Stop, "", HR_E_FAIL,
                 "Unspecified error"},
        StepCase{"add_NavigationCompleted", Fault::Fail, HR_E_FAIL, Outcome::Stop, "", HR_E_FAIL,
                 "Unspecified error"},
        StepCase{"Navigate", Fault::Fail, HR_E_INVALIDARG, Outcome::Stop, "", HR_E_INVALIDARG,
                 "The parameter is incorrect."}));

// Looks at the state left behind rather than the call log. query_Settings3 is the fourth call, so
// the user agent, the handlers and the first navigation, which all come later, are not reached.
TEST(ConfigureWithoutSettings3, KeepsTheEngineUserAgentAndAddsNoHandler) {
  FakeEngine engine;
  engine.calls().fail("query_Settings3", HR_E_NOINTERFACE);
  EXPECT_EQ(configure(engine), "WebView2 setup failed: 0x80004002 " +
                                   message_for(HR_E_NOINTERFACE, "No such interface supported") + "\n");
  EXPECT_EQ(engine.settings().user_agent, fake::FAKE_ENGINE_USER_AGENT);
  EXPECT_FALSE(engine.settings().status_bar_enabled);  // step 3 stays in effect
  EXPECT_TRUE(engine.web_view().permission_handlers.empty());
  EXPECT_TRUE(engine.web_view().navigation_completed_handlers.empty());
  EXPECT_TRUE(engine.web_view().context_menu_handlers.empty());
}

// Losing this capability costs the context-menu handler alone; the steps after it in the order
// still take effect on the web view.
TEST(ConfigureWithoutContextMenu, PermissionsOfflineAndStartStillWork) {
  FakeEngine engine;
  engine.calls().fail("query_WebView11", HR_E_NOINTERFACE);
  ASSERT_EQ(configure(engine), "");
  EXPECT_TRUE(engine.web_view().context_menu_handlers.empty());
  EXPECT_EQ(engine.web_view().permission_handlers.size(), 1u);
  EXPECT_EQ(engine.web_view().navigation_completed_handlers.size(), 1u);
  EXPECT_EQ(engine.web_view().navigations, std::vector<std::string>{START});
}

// Permission requests.

struct PermissionCase {
  // UTF-16 as the engine delivers it, which also lets a case hold an unpaired surrogate.
  std::u16string uri;
  const char* failing;  // method told to fail with HR_E_FAIL, or ""
  bool granted;
  HResult result;
};

class PermissionRequested : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionRequested, GrantsTrustedPagesAndLeavesTheRestAlone) {
  const auto& c = GetParam();
  FakeEngine engine;
  // Reads the first character to see whether a fault is wanted, so failing has to be "" and not
  // null when there is none.
  if (*c.failing) engine.calls().fail(c.failing, HR_E_FAIL);
  fake::FakePermissionArgs args(engine.calls(), c.uri);

  EXPECT_EQ(on_permission_requested(&engine.web_view(), &args), c.result);

  if (c.granted) {
    EXPECT_EQ(args.state, engine::PermissionState::Allow);
    EXPECT_EQ(args.state_writes, 1);
  } else {
    EXPECT_EQ(args.state, engine::PermissionState::Default);
    // The state alone could not tell an untouched request from one where Default was written, so
    // the writes are counted. Leaving it untouched keeps the engine's own handling. A failing
    // put_State also counts as no write.
    EXPECT_EQ(args.state_writes, 0);
  }
  // Never writes anything but the grant.
  for (const auto& call : engine.calls().calls()) {
    // Reads the log rather than the arguments, so it also covers the attempt in the put_State
    // failure case.
    if (call.rfind("put_State", 0) == 0) {
      EXPECT_EQ(call, "put_State(1)");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PermissionRequested,
    ::testing::Values(
        PermissionCase{u"https://velmoria.com/room", "", true, HR_S_OK},
        PermissionCase{u"https://www.velmoria.com/", "", true, HR_S_OK},
        PermissionCase{u"https://meet.velmoria.net/r", "", true, HR_S_OK},
        PermissionCase{u"https://velmoria.com:8443/", "", true, HR_S_OK},
        PermissionCase{u"HTTPS://VELMORIA.COM/", "", true, HR_S_OK},
        PermissionCase{u"" TEST_ASSET_ORIGIN "/index.html", "", true, HR_S_OK},
        PermissionCase{u"https://velmoria.com/\xD800", "", true, HR_S_OK},  // U+FFFD in the path
        PermissionCase{u"https://evil.example/", "", false, HR_S_OK},
        PermissionCase{u"https://sub.velmoria.com/", "", false, HR_S_OK},
        PermissionCase{u"http://velmoria.com/", "", false, HR_S_OK},
        PermissionCase{u"https://velmoria.localhost/", "", false, HR_S_OK},
        // the asset host over http: the client's own only where the shell
        // serves it (Windows); elsewhere a local server under its name
        PermissionCase{u"http://velmoria.localhost/", "", SHELL_SERVES_ASSET_HOST_OVER_HTTP, HR_S_OK},
        // ... on the default port only
        PermissionCase{u"http://velmoria.localhost:8123/room", "", false, HR_S_OK},
        PermissionCase{u"data:text/html,x", "", false, HR_S_OK},
        PermissionCase{u"not a url", "", false, HR_S_OK},
        PermissionCase{u"", "", false, HR_S_OK},
        PermissionCase{u"https://velmoria.com/", "get_Uri", false, HR_E_FAIL},
        PermissionCase{u"https://velmoria.com/", "put_State", false, HR_E_FAIL}));

TEST(PermissionRequestedWithoutArgs, ReturnsSuccess) {
  FakeEngine engine;
  // Null arguments count as nothing to do, not as an error. The empty log below shows that the
  // handler returned without calling the engine.
  EXPECT_EQ(on_permission_requested(&engine.web_view(), nullptr), HR_S_OK);
  EXPECT_EQ(on_permission_requested(nullptr, nullptr), HR_S_OK);
  EXPECT_TRUE(engine.calls().calls().empty());
}

// Context menus.

struct MenuCase {
  bool editable;
  bool selection;
  const char* failing;  // method told to fail with HR_E_FAIL, or ""
  bool handled;         // no menu
  HResult result;
};

// Each case pairs a target's two properties with an optional fault on one of the methods the
// handler uses.
class ContextMenuRequested : public ::testing::TestWithParam<MenuCase> {};

TEST_P(ContextMenuRequested, TheEngineMenuOnlyOverEditableTextOrASelection) {
  const auto& c = GetParam();
  FakeEngine engine;
  if (*c.failing) engine.calls().fail(c.failing, HR_E_FAIL);
  fake::FakeContextMenuTarget target(engine.calls(), c.editable, c.selection);
  fake::FakeContextMenuArgs args(engine.calls(), &target);

  EXPECT_EQ(on_context_menu_requested(&engine.web_view(), &args), c.result);
  // An empty optional means put_Handled was not carried out, which differs from false having been
  // written. The handler must leave the flag alone when the engine's menu should appear.
  EXPECT_EQ(args.handled, c.handled ? std::optional<bool>{true} : std::nullopt);
}

// Any failure returns its code and leaves the engine's menu in place. The editable row with
// get_HasSelection failing expects HR_E_FAIL, so the handler has to read both properties even when
// the first already settles the answer.
INSTANTIATE_TEST_SUITE_P(
    Table, ContextMenuRequested,
    ::testing::Values(MenuCase{true, false, "", false, HR_S_OK},
                      MenuCase{false, true, "", false, HR_S_OK},
                      MenuCase{true, true, "", false, HR_S_OK},
                      MenuCase{false, false, "", true, HR_S_OK},
                      MenuCase{false, false, "get_ContextMenuTarget", false, HR_E_FAIL},
                      MenuCase{false, false, "get_IsEditable", false, HR_E_FAIL},
                      MenuCase{false, false, "get_HasSelection", false, HR_E_FAIL},
                      MenuCase{true, false, "get_HasSelection", false, HR_E_FAIL},
                      MenuCase{false, false, "put_Handled", false, HR_E_FAIL}));

TEST(ContextMenuWithoutTarget, KeepsTheEngineMenu) {
  FakeEngine engine;
  fake::FakeContextMenuArgs no_target(engine.calls(), nullptr);
  EXPECT_EQ(on_context_menu_requested(&engine.web_view(), &no_target), HR_E_POINTER);
  // Tests that the optional is empty, so a written false would fail here as well.
  EXPECT_FALSE(no_target.handled);

  fake::FakeContextMenuTarget target(engine.calls(), false, false);
  fake::FakeContextMenuArgs null_answer(engine.calls(), &target);
  // The target exists this time, but the getter answers null; the result has to be the same as for
  // arguments built without a target.
  engine.calls().answer_null("get_ContextMenuTarget");
  EXPECT_EQ(on_context_menu_requested(&engine.web_view(), &null_answer), HR_E_POINTER);
  EXPECT_FALSE(null_answer.handled);

  // Absent arguments are a success, in contrast to an absent target, which is HR_E_POINTER.
  EXPECT_EQ(on_context_menu_requested(&engine.web_view(), nullptr), HR_S_OK);
}

}  // namespace
}  // namespace velmoria::app
