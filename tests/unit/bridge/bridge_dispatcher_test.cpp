/*
 * Runs the bridge dispatcher against a fake shell and compares its replies word for word, along
 * with the log of what the shell was asked to do. The tests fix the order in which a call is
 * handled: the access check, then the size, depth and shape of the arguments, then the caller's
 * own label, then the window lookup and the operation. One fixture uses the program's real access
 * check, and another allows everything so that commands the grants refuse can be reached too. The
 * last tests cover the list of known commands and how a page address is judged local or remote.
 */
#include "shell/bridge_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/access_control.h"
#include "fake/fake_shell.h"

namespace velmoria::shell {

// Readable replies in failure messages.
void PrintTo(const BridgeReply& reply, std::ostream* os) {
  *os << (reply.ok ? "result " : "error ") << reply.json;
}

namespace {

using fake::FakeApplication;

// A remote page that the access check lets use the window controls from "main", but not from
// "popup-0".
const CallContext SERVICE_PAGE = CallContext::remote("https://velmoria.com/meet/abc");

// The dispatcher with the program's own access check, over a fake shell
// with the main window and one pop-up.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    m_app.add_window("main");
    m_app.add_window("popup-0");
  }

  BridgeReply call(std::string_view window, const CallContext& context, std::string_view command,
                   std::string_view args) {
    // The one label serves as both window and webview; a test that needs them to differ has to
    // call dispatch itself.
    return m_dispatcher.dispatch(window, window, context, command, args);
  }
  // What the shell was asked to do, in order.
  const std::vector<std::string>& log() { return m_app.log().entries(); }

  // Declared before the dispatcher, which is built from it: members are constructed in this order
  // and destroyed in reverse.
  FakeApplication m_app;
  BridgeDispatcher m_dispatcher{m_app, [](std::string_view command, std::string_view window,
                                          std::string_view webview, const CallContext& context) {
                                  // The check gets the command, the caller's labels and the page,
                                  // but not the arguments, so a grant cannot depend on what a page
                                  // writes in them.
                                  return app::is_call_allowed(command, window, webview, context);
                                }};
};

// ---------------------------------------------------------------------------
// Allowed calls run the window operation on the calling window.

struct AllowedCase {
  const char* command;
  const char* args;
  const char* operation;  // the fake's log entry for the main window
  // JSON text, compared as a string; an operation with nothing to report answers "null".
  const char* result;
};

void PrintTo(const AllowedCase& c, std::ostream* os) { *os << c.command << " " << c.args; }

// Each case runs twice in one test body, from a built-in page and from the service page, and must
// give the same reply and log both times.
class AllowedCallTest : public BridgeTest, public ::testing::WithParamInterface<AllowedCase> {};

TEST_P(AllowedCallTest, RunsTheWindowOperation) {
  const auto& c = GetParam();
  for (const CallContext& context : {CallContext::local(), SERVICE_PAGE}) {
    if (!m_app.fake_window("main")) m_app.add_window("main");  // "close" closed it
    // Drops the entries of the previous pass, which would otherwise stand before the two that are
    // expected.
    m_app.log().clear();
    const BridgeReply reply = call("main", context, c.command, c.args);
    EXPECT_EQ(reply, BridgeReply::result(c.result)) << c.command << ": " << reply.json;
    // The whole log is compared, so one lookup must be followed by exactly one operation; a second
    // lookup or an extra call fails the case.
    const std::vector<std::string> expected{"get_window(main)", c.operation};
    EXPECT_EQ(log(), expected) << c.command;
  }
}

// The two toggle commands share one operation. The set_decorations cases use both values and both
// key orders, so neither a fixed value nor a reliance on argument order would pass.
INSTANTIATE_TEST_SUITE_P(
    WindowControls, AllowedCallTest,
    ::testing::Values(
        AllowedCase{"plugin:window|close", R"({"label":"main"})", "main.close()", "null"},
        AllowedCase{"plugin:window|internal_toggle_maximize", R"({"label":"main"})",
                    "main.toggle_maximize()", "null"},
        AllowedCase{"plugin:window|is_maximized", R"({"label":"main"})", "main.is_maximized()", "false"},
        AllowedCase{"plugin:window|minimize", R"({"label":"main"})", "main.minimize()", "null"},
        AllowedCase{"plugin:window|set_decorations", R"({"label":"main","value":false})",
                    "main.set_decorations(false)", "null"},
        AllowedCase{"plugin:window|set_decorations", R"({"value":true,"label":"main"})",
                    "main.set_decorations(true)", "null"},
        AllowedCase{"plugin:window|start_dragging", R"({"label":"main"})", "main.start_dragging()", "null"},
        AllowedCase{"plugin:window|toggle_maximize", R"({"label":"main"})", "main.toggle_maximize()", "null"}));

TEST_F(BridgeTest, IsMaximizedAnswersTheWindowsState) {
  // Set directly in the fake, so the reply has to come from the window; the table case above
  // covers the "false" answer.
  m_app.fake_window("main")->state().maximized = true;
  EXPECT_EQ(call("main", SERVICE_PAGE, "plugin:window|is_maximized", R"({"label":"main"})"),
            BridgeReply::result("true"));
  EXPECT_TRUE(m_app.fake_window("main")->state().maximized);
}

TEST_F(BridgeTest, SetDecorationsChangesTheFrame) {
  // Makes sure the frame starts out present; otherwise the final check could pass without the call
  // having done anything.
  ASSERT_TRUE(m_app.fake_window("main")->state().decorated);
  const auto reply =
      call("main", SERVICE_PAGE, "plugin:window|set_decorations", R"({"label":"main","value":false})");
  EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_FALSE(m_app.fake_window("main")->state().decorated);
}

TEST_F(BridgeTest, AFailingWindowOperationRejectsWithItsMessage) {
  // The operation itself fails here, after access and arguments were accepted, and its message
  // reaches the page without the command name in front.
  m_app.fake_window("main")->fail("minimize", "the window manager said no");
  EXPECT_EQ(call("main", CallContext::local(), "plugin:window|minimize", R"({"label":"main"})"),
            BridgeReply::error("the window manager said no"));
}

// ---------------------------------------------------------------------------
// Refused calls: the exact text, and nothing runs or is looked up.

struct RefusedCase {
  // The calling window, which is not always the label named in the arguments: one case calls from
  // "popup-0" and names "main".
  const char* window;
  CallContext context;
  const char* command;
  const char* args;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.window << " " << (c.context.kind == CallContext::Kind::Local ? "local" : c.context.url) << " "
      << c.command;
}

// Uses the real access check, so these cases depend on the grants: changing which window, page or
// command is allowed can move a case out of this table.
class RefusedCallTest : public BridgeTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCallTest, RejectsWithTheAclTextAndRunsNothing) {
  const auto& c = GetParam();
  const BridgeReply reply = call(c.window, c.context, c.command, c.args);
  // The text is built from the command name alone, so it does not tell whether the window, the
  // page or the command was the reason.
  EXPECT_EQ(reply, BridgeReply::error("Command " + std::string{c.command} + " not allowed by ACL"));
  // An empty log rules out even get_window, which puts the refusal before the window lookup. The
  // streamed message is evaluated on failure only, so front() is not called on an empty log.
  EXPECT_TRUE(log().empty()) << "first entry: " << log().front();
  EXPECT_TRUE(m_app.fake_window("main")->state().decorated);
  EXPECT_TRUE(m_app.fake_opener().opened().empty());
}

// The cases vary one cause at a time: the pop-up as caller, a page on another host, the right host
// over http, a blank page, and commands that are not granted even to "main" on an accepted page.
INSTANTIATE_TEST_SUITE_P(
    Refused, RefusedCallTest,
    ::testing::Values(
        RefusedCase{"popup-0", SERVICE_PAGE, "plugin:window|set_decorations", R"({"label":"popup-0","value":false})"},
        RefusedCase{"popup-0", CallContext::local(), "plugin:window|close", R"({"label":"popup-0"})"},
        RefusedCase{"popup-0", SERVICE_PAGE, "plugin:window|close", R"({"label":"main"})"},
        RefusedCase{"main", CallContext::remote("https://example.com/"), "plugin:window|close", R"({"label":"main"})"},
        RefusedCase{"main", CallContext::remote("http://velmoria.com/"), "plugin:window|minimize", R"({"label":"main"})"},
        RefusedCase{"main", CallContext::remote("about:blank"), "plugin:window|set_decorations",
                    R"({"label":"main","value":false})"},
        RefusedCase{"main", CallContext::local(), "plugin:window|unmaximize", R"({"label":"main"})"},
        RefusedCase{"main", SERVICE_PAGE, "plugin:window|hide", R"({"label":"main"})"},
        RefusedCase{"main", SERVICE_PAGE, "plugin:window|set_title", R"({"label":"main","value":"x"})"},
        RefusedCase{"main", SERVICE_PAGE, "plugin:opener|open_url", R"({"url":"https://example.com/"})"},
        RefusedCase{"main", CallContext::local(), "plugin:deep-link|get_current", "{}"},
        RefusedCase{"main", SERVICE_PAGE, "plugin:window-state|save_window_state", R"({"flags":63})"},
        RefusedCase{"main", SERVICE_PAGE, "plugin:event|listen", R"({"event":"deep-link://new-url"})"},
        // Malformed or unknown, from a page that may not call it: the same
        // answer, so the refusal reveals nothing about the command.
        RefusedCase{"popup-0", SERVICE_PAGE, "plugin:window|close", "not json"},
        RefusedCase{"popup-0", SERVICE_PAGE, "plugin:window|no_such_command", "{}"},
        RefusedCase{"main", SERVICE_PAGE, "plugin:window|no_such_command", "{}"}));

// An empty check must mean refusal, even for a local page calling from "main" with valid
// arguments, so a dispatcher set up without one grants nothing.
TEST(BridgeDispatcher, WithoutAnAccessCheckEveryCallIsRefused) {
  FakeApplication app;
  app.add_window("main");
  BridgeDispatcher dispatcher{app, AccessCheck{}};
  EXPECT_EQ(dispatcher.dispatch("main", "main", CallContext::local(), "plugin:window|close", R"({"label":"main"})"),
            BridgeReply::error("Command plugin:window|close not allowed by ACL"));
  EXPECT_TRUE(app.log().entries().empty());
}

// The arguments name "main" while the caller is "popup-3", so the recorded values show which of
// the two the check was given. The window and webview labels differ so that swapping them would be
// noticed. No window "popup-3" was added, which does not matter because the call ends at the
// check.
TEST(BridgeDispatcher, TheCheckSeesTheBackendsCallerNotTheArguments) {
  FakeApplication app;
  app.add_window("main");
  struct Seen {
    // Owned copies, because the views handed to the check need not outlive the call.
    std::string command, window, webview;
    CallContext context;
  };
  std::vector<Seen> seen;
  BridgeDispatcher dispatcher{app, [&seen](std::string_view command, std::string_view window,
                                           std::string_view webview, const CallContext& context) {
                                seen.push_back({std::string{command}, std::string{window}, std::string{webview},
                                                context});
                                return false;
                              }};
  (void)dispatcher.dispatch("popup-3", "popup-3-view", CallContext::remote("https://example.com/"),
                            "plugin:window|close", R"({"label":"main"})");
  // Has to stop the test on a mismatch, since the lines below index the first element.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, "plugin:window|close");
  EXPECT_EQ(seen[0].window, "popup-3");
  EXPECT_EQ(seen[0].webview, "popup-3-view");
  EXPECT_EQ(seen[0].context.url, "https://example.com/");
}

// ---------------------------------------------------------------------------
// Malformed calls from a page that may call the command: a clear message,
// nothing runs.

struct MalformedCase {
  const char* command;
  const char* args;
  // Compared in full, so changing the wording in the dispatcher means changing it here.
  const char* message;  // the whole rejection text
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.command << " " << c.args; }

// The caller is "main" on the service page with commands it may use, so the access check passes
// and the rejection comes from a later step.
class MalformedCallTest : public BridgeTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedCallTest, RejectsClearlyAndChangesNothing) {
  const auto& c = GetParam();
  const BridgeReply reply = call("main", SERVICE_PAGE, c.command, c.args);
  EXPECT_EQ(reply, BridgeReply::error(c.message));
  for (const std::string& entry : log()) {
    // rfind with position 0 matches only at the start of the entry, so npos means the entry does
    // not begin with "main.". An operation such as "main.close()" fails this, while a lookup such
    // as "get_window(main)" is tolerated.
    EXPECT_EQ(entry.rfind("main.", 0), std::string::npos) << "ran " << entry;
    EXPECT_EQ(entry.rfind("popup-0.", 0), std::string::npos) << "ran " << entry;
  }
  EXPECT_TRUE(m_app.fake_window("main")->state().decorated);
  EXPECT_FALSE(m_app.fake_window("main")->closed());
  EXPECT_FALSE(m_app.fake_window("popup-0")->closed());
}

constexpr const char* CLOSE = "plugin:window|close";
constexpr const char* DECORATIONS = "plugin:window|set_decorations";

// The cases follow the order of the checks: text that is not JSON (including trailing text and a
// byte that is not valid UTF-8), a value that is not an object, then missing, mistyped or
// unexpected arguments, and last the label. Types are not converted: "false" and 0 are no
// booleans, and a null label counts as mistyped, not as missing. Labels match by exact case, so
// "Main" is another window.
INSTANTIATE_TEST_SUITE_P(
    Malformed, MalformedCallTest,
    ::testing::Values(
        MalformedCase{CLOSE, "", "invalid arguments for plugin:window|close: not JSON"},
        MalformedCase{CLOSE, "{label:main}", "invalid arguments for plugin:window|close: not JSON"},
        MalformedCase{CLOSE, R"({"label":"main"} trailing)", "invalid arguments for plugin:window|close: not JSON"},
        MalformedCase{CLOSE, "{\"label\":\"ma\xFFin\"}", "invalid arguments for plugin:window|close: not JSON"},
        MalformedCase{CLOSE, R"(["main"])", "invalid arguments for plugin:window|close: not a JSON object"},
        MalformedCase{CLOSE, "null", "invalid arguments for plugin:window|close: not a JSON object"},
        MalformedCase{CLOSE, R"("main")", "invalid arguments for plugin:window|close: not a JSON object"},
        MalformedCase{CLOSE, "{}", "invalid arguments for plugin:window|close: missing argument \"label\""},
        MalformedCase{CLOSE, R"({"label":1})",
                      "invalid arguments for plugin:window|close: argument \"label\" must be a string"},
        MalformedCase{CLOSE, R"({"label":null})",
                      "invalid arguments for plugin:window|close: argument \"label\" must be a string"},
        MalformedCase{CLOSE, R"({"label":"main","force":true})",
                      "invalid arguments for plugin:window|close: unexpected argument \"force\""},
        MalformedCase{DECORATIONS, R"({"label":"main"})",
                      "invalid arguments for plugin:window|set_decorations: missing argument \"value\""},
        MalformedCase{DECORATIONS, R"({"label":"main","value":"false"})",
                      "invalid arguments for plugin:window|set_decorations: argument \"value\" must be a boolean"},
        MalformedCase{DECORATIONS, R"({"label":"main","value":0})",
                      "invalid arguments for plugin:window|set_decorations: argument \"value\" must be a boolean"},
        // Another window's label, existing or not: the same answer.
        MalformedCase{CLOSE, R"({"label":"popup-0"})", "plugin:window|close may only act on the calling window"},
        MalformedCase{CLOSE, R"({"label":"nope"})", "plugin:window|close may only act on the calling window"},
        MalformedCase{CLOSE, R"({"label":"Main"})", "plugin:window|close may only act on the calling window"},
        MalformedCase{CLOSE, R"({"label":"popup-0","label":"popup-0"})",
                      "plugin:window|close may only act on the calling window"},
        MalformedCase{DECORATIONS, R"({"label":"popup-0","value":false})",
                      "plugin:window|set_decorations may only act on the calling window"}));

TEST_F(BridgeTest, DeeplyNestedArgumentsAreRejectedWithoutHarm) {
  // 400,000 bytes, well over the limit of 65,536.
  const std::string nested = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(call("main", SERVICE_PAGE, CLOSE, nested),
            BridgeReply::error("invalid arguments for plugin:window|close: larger than 65536 bytes"));
  // Without closing brackets this is not JSON at all, yet the answer is about size, so the length
  // is tested before the text is parsed.
  EXPECT_EQ(call("main", SERVICE_PAGE, CLOSE, std::string(200000, '[')),
            BridgeReply::error("invalid arguments for plugin:window|close: larger than 65536 bytes"));
  EXPECT_TRUE(log().empty());
}

// The arguments' object is depth 2 of a call (BRIDGE_CALL_LIMITS); nested
// within a text that the size limit lets through, the depth limit refuses.
TEST_F(BridgeTest, ArgumentsPastTheLimitsAreRefusedBeforeTheyAreLookedAt) {
  // Gives an object with a valid label and an extra argument "x" holding the arrays, so the
  // deepest level is depth + 1.
  auto nested = [](std::size_t depth) {
    std::string text = R"({"label":"main","x":)";
    text += std::string(depth, '[') + std::string(depth, ']') + "}";
    return text;
  };
  // Used for 7 levels and for 30,000. The latter takes a little over 60,000 bytes, so it passes
  // the size limit and is stopped by depth.
  const std::string deep_message = "invalid arguments for plugin:window|close: nested too deeply";
  // The arguments' object is depth 1 of its own text: six arrays in it pass.
  EXPECT_EQ(call("main", SERVICE_PAGE, CLOSE, nested(6)),
            BridgeReply::error("invalid arguments for plugin:window|close: unexpected argument \"x\""));
  // Eight levels with the object counted, one more than is accepted. The reply names the depth and
  // not the unexpected "x", so the depth rule comes first.
  EXPECT_EQ(call("main", SERVICE_PAGE, CLOSE, nested(7)), BridgeReply::error(deep_message));
  EXPECT_EQ(call("main", SERVICE_PAGE, CLOSE, nested(30000)), BridgeReply::error(deep_message));
  std::string exactly_at_limit = R"({"label":"main"})";
  // The text is 16 bytes long, so 65,520 spaces go in before the closing brace and bring it to
  // exactly 65,536.
  exactly_at_limit.insert(exactly_at_limit.size() - 1, std::string(65536 - exactly_at_limit.size(), ' '));
  // This call really closes "main". The next one still gets the size message, because its text is
  // refused before any window is looked up.
  EXPECT_EQ(call("main", SERVICE_PAGE, CLOSE, exactly_at_limit), BridgeReply::result("null"));
  EXPECT_EQ(call("main", SERVICE_PAGE, CLOSE, exactly_at_limit + " "),
            BridgeReply::error("invalid arguments for plugin:window|close: larger than 65536 bytes"));
}

TEST_F(BridgeTest, ArgumentsFoundPastTheLimitsAreRefusedAfterTheAccessCheck) {
  // refuse_arguments is given a fault in place of arguments, for a call whose arguments could not
  // be kept when it was read. It must still ask the access check first: a caller without the right
  // gets the same ACL text as from dispatch and learns nothing about the fault.
  EXPECT_EQ(m_dispatcher.refuse_arguments("popup-0", "popup-0", SERVICE_PAGE, CLOSE, JsonFault::TooDeep),
            BridgeReply::error("Command plugin:window|close not allowed by ACL"));
  EXPECT_EQ(m_dispatcher.refuse_arguments("main", "main", CallContext::remote("https://other.example/"), CLOSE,
                                          JsonFault::TooDeep),
            BridgeReply::error("Command plugin:window|close not allowed by ACL"));
  // From an allowed caller, each fault gives the same text that dispatch gives when it finds the
  // fault itself.
  EXPECT_EQ(m_dispatcher.refuse_arguments("main", "main", SERVICE_PAGE, CLOSE, JsonFault::TooDeep),
            BridgeReply::error("invalid arguments for plugin:window|close: nested too deeply"));
  EXPECT_EQ(m_dispatcher.refuse_arguments("main", "main", SERVICE_PAGE, CLOSE, JsonFault::TooLarge),
            BridgeReply::error("invalid arguments for plugin:window|close: larger than 65536 bytes"));
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(m_app.fake_window("main")->closed());
}

// ---------------------------------------------------------------------------
// The commands the grants refuse, as the dispatcher would run them if a
// check allowed them: they are known, validated and routed.

class AllowEverythingTest : public ::testing::Test {
 protected:
  // There is no pop-up here, so "main" is the one window a lookup can find.
  AllowEverythingTest() { m_app.add_window("main"); }
  // The window comes last with a default, since most calls are made from "main"; the page is
  // always a local one.
  BridgeReply call(std::string_view command, std::string_view args, std::string_view window = "main") {
    return m_dispatcher.dispatch(window, window, CallContext::local(), command, args);
  }

  FakeApplication m_app;
  // Accepts whatever it is passed and says yes, so a rejection in these tests comes from the
  // dispatcher's own validation or routing.
  BridgeDispatcher m_dispatcher{m_app, [](auto&&...) { return true; }};
};

TEST_F(AllowEverythingTest, OtherWindowCommandsRun) {
  EXPECT_EQ(call("plugin:window|set_title", R"({"label":"main","value":"Velmoria"})"), BridgeReply::result("null"));
  EXPECT_EQ(m_app.fake_window("main")->state().title, "Velmoria");
  EXPECT_EQ(call("plugin:window|hide", R"({"label":"main"})"), BridgeReply::result("null"));
  EXPECT_FALSE(m_app.fake_window("main")->state().visible);
  // Depends on the hide call above: the answer is the state which that call left behind.
  EXPECT_EQ(call("plugin:window|is_visible", R"({"label":"main"})"), BridgeReply::result("false"));
  // The reply is compared as text, so the key order counts: "height" comes before "width".
  EXPECT_EQ(call("plugin:window|inner_size", R"({"label":"main"})"),
            BridgeReply::result(R"({"height":600,"width":800})"));
}

TEST_F(AllowEverythingTest, OpenUrlValidatesTheUrl) {
  EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://example.com/a"})"), BridgeReply::result("null"));
  EXPECT_EQ(m_app.fake_opener().opened(), std::vector<std::string>{"https://example.com/a"});
  // The argument is a string as required but does not parse as an absolute URL. This has a message
  // of its own, without the "invalid arguments" text.
  EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"not a url"})"),
            BridgeReply::error("\"url\" is not an absolute URL"));
  // Unlike the window commands, open_url takes no label, so even the caller's own label is an
  // unexpected argument.
  EXPECT_EQ(call("plugin:opener|open_url", R"({"label":"main","url":"https://x/"})"),
            BridgeReply::error("invalid arguments for plugin:opener|open_url: unexpected argument \"label\""));
  // Still the one URL from the first call: neither rejected call reached the opener.
  EXPECT_EQ(m_app.fake_opener().opened().size(), 1u);
}

TEST_F(AllowEverythingTest, ComponentCommandsAnswerOrSayTheyAreUnavailable) {
  // With no current link the command succeeds with null; once links are set it answers with an
  // array of their texts, even for a single one.
  EXPECT_EQ(call("plugin:deep-link|get_current", "{}"), BridgeReply::result("null"));
  m_app.fake_deep_link().set_current(
      std::optional<std::vector<url::Url>>{std::vector<url::Url>{*url::Url::parse("velmoria://room/1")}});
  EXPECT_EQ(call("plugin:deep-link|get_current", "{}"), BridgeReply::result(R"(["velmoria://room/1"])"));
  // The command is known and its argument is well formed, so the reply says it is unavailable,
  // which is a different answer from "unknown command".
  EXPECT_EQ(call("plugin:deep-link|register", R"({"protocol":"velmoria"})"),
            BridgeReply::error("plugin:deep-link|register is not available in this shell"));
  // -1 is a valid JSON number, but flags must be unsigned, so it is rejected and not wrapped to a
  // large value.
  EXPECT_EQ(call("plugin:window-state|restore_state", R"({"label":"main","flags":-1})"),
            BridgeReply::error("invalid arguments for plugin:window-state|restore_state: argument \"flags\" must "
                               "be an unsigned integer"));
  EXPECT_EQ(call("plugin:window-state|filename", "{}"),
            BridgeReply::error("plugin:window-state|filename is not available in this shell"));
}

TEST_F(AllowEverythingTest, UnknownCommandsAndGoneWindowsAreRejected) {
  // The unknown-command text appears only once the check has allowed the call; under the real
  // check the same name gets the ACL refusal.
  EXPECT_EQ(call("plugin:window|no_such_command", "{}"), BridgeReply::error("unknown command plugin:window|no_such_command"));
  // The caller is "ghost" too, so the rule about acting on one's own window is met and the call
  // fails at the lookup, as it would for a window that has gone since the page sent it.
  EXPECT_EQ(call("plugin:window|close", R"({"label":"ghost"})", "ghost"),
            BridgeReply::error("no window labelled \"ghost\""));
  EXPECT_FALSE(m_app.fake_window("main")->closed());
}

TEST(BridgeDispatcher, KnowsTheWindowControlsAndTheComponentsCommands) {
  const auto known = BridgeDispatcher::known_commands();
  auto has = [&known](std::string_view name) { return std::find(known.begin(), known.end(), name) != known.end(); };
  // Ties the access list to the dispatcher: a command granted there but not known here would pass
  // the check and then be rejected as unknown.
  for (std::string_view command : app::WINDOW_CONTROL_COMMANDS) EXPECT_TRUE(has(command)) << command;
  for (std::string_view command :
       {"plugin:window|unmaximize", "plugin:window|maximize", "plugin:window|hide", "plugin:window|show",
        "plugin:window|set_title", "plugin:window|is_minimized", "plugin:window|is_decorated",
        "plugin:window|set_focus", "plugin:deep-link|register", "plugin:deep-link|unregister",
        "plugin:deep-link|is_registered", "plugin:deep-link|get_current", "plugin:opener|open_url",
        "plugin:window-state|save_window_state", "plugin:window-state|restore_state",
        "plugin:window-state|filename"}) {
    EXPECT_TRUE(has(command)) << command;
  }
  // Shows that the lookup can also say no, so the checks above mean something.
  EXPECT_FALSE(has("plugin:window|no_such_command"));
}

// The place of the built-in pages comes from the caller (the configuration
// record through the shell context), not from the shell.
TEST(CallContextFor, IsLocalOnlyOnTheGivenSchemeAndHost) {
  auto kind = [](const char* address, std::string_view scheme, std::string_view host) {
    const auto url = url::Url::parse(address);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to return
    // a Kind.
    EXPECT_TRUE(url.has_value()) << address;
    return call_context_for(*url, scheme, host).kind;
  };
  using Kind = CallContext::Kind;
  EXPECT_EQ(kind("velmoria-app://velmoria.localhost/index.html", "velmoria-app", "velmoria.localhost"), Kind::Local);
  EXPECT_EQ(kind("other-app://pages.localhost/x", "other-app", "pages.localhost"), Kind::Local);
  // The address that was local above becomes remote once other pages are configured, so no scheme
  // or host is built in. The next two cases change only the host, then only the scheme: both have
  // to match.
  EXPECT_EQ(kind("velmoria-app://velmoria.localhost/index.html", "other-app", "pages.localhost"), Kind::Remote);
  EXPECT_EQ(kind("velmoria-app://elsewhere/index.html", "velmoria-app", "velmoria.localhost"), Kind::Remote);
  EXPECT_EQ(kind("http://velmoria.localhost/index.html", "velmoria-app", "velmoria.localhost"), Kind::Remote);
  // Over http the shell answers the default port only: another port is a
  // local server of its own.
  EXPECT_EQ(kind("http://velmoria.localhost/index.html", "http", "velmoria.localhost"), Kind::Local);
  // Port 80 is the default for http, so writing it out changes nothing, while 8080 makes the page
  // remote.
  EXPECT_EQ(kind("http://velmoria.localhost:80/index.html", "http", "velmoria.localhost"), Kind::Local);
  EXPECT_EQ(kind("http://velmoria.localhost:8080/index.html", "http", "velmoria.localhost"), Kind::Remote);
  // No built-in pages: nothing is local.
  EXPECT_EQ(kind("velmoria-app://velmoria.localhost/index.html", "", ""), Kind::Remote);
  const auto remote = call_context_for(*url::Url::parse("https://velmoria.com/a"), "velmoria-app", "velmoria.localhost");
  // A context made from a single address uses it both for the page itself and for its top page.
  EXPECT_EQ(remote.url, "https://velmoria.com/a");
  EXPECT_EQ(remote.top.url, "https://velmoria.com/a");
}

}  // namespace
}  // namespace velmoria::shell
