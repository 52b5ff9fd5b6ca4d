/*
 * Checks who may run a window command: the grants are flattened into a table from command to
 * entries, and the access decision is then made from a command, a window label, a web view label
 * and the calling page. The tests follow that path, first pinning the grants and the flattened
 * table, then running commands against callers and against frames nested in top-level pages.
 * Hand-built and reordered tables cover label patterns, broken URL patterns and entry order. The
 * last tests cover the two inputs of a decision: how an address is classed as local or remote, and
 * how label globs match. Tests that alter a table work on their own copy.
 */
#include "app/access_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/trusted_origins.h"

namespace velmoria::app {
namespace {

using shell::CallContext;

// ---------------------------------------------------------------------------
// The grants and the flattened table.

TEST(AccessGrants, TwoGrantsForTheMainWindow) {
  const auto grants = make_access_grants();
  // An assertion rather than an expectation, because grants[0] and grants[1] are indexed below and
  // would be out of range in a shorter list.
  ASSERT_EQ(grants.size(), 2u);

  const AccessGrant& local = grants[0];
  EXPECT_EQ(local.identifier, "local-window-controls");
  EXPECT_EQ(local.window_labels, std::vector<std::string>{"main"});
  // An empty list means that no web view label grants anything, not that any label will do. The
  // pop-up rows of the matrix below depend on this.
  EXPECT_TRUE(local.webview_labels.empty());
  EXPECT_TRUE(local.local);
  EXPECT_TRUE(local.remote_urls.empty());
  std::vector<std::string_view> six(WINDOW_CONTROL_COMMANDS.begin(), WINDOW_CONTROL_COMMANDS.end());
  // Erasing needs an element that was found, so the command has to stay in
  // WINDOW_CONTROL_COMMANDS. The order of the remaining names is kept, and the comparison below
  // depends on it.
  six.erase(std::find(six.begin(), six.end(), "plugin:window|set_decorations"));
  EXPECT_EQ(local.commands, six);

  const AccessGrant& service = grants[1];
  EXPECT_EQ(service.identifier, "service-window-controls");
  EXPECT_EQ(service.window_labels, std::vector<std::string>{"main"});
  EXPECT_TRUE(service.webview_labels.empty());
  // The service grant covers local pages too, and it is the only one of the two naming
  // set_decorations. Were this flag false, built-in pages would lose that one command and keep the
  // other six.
  EXPECT_TRUE(service.local);
  const std::vector<std::string> patterns{"https://velmoria.com/*", "https://www.velmoria.com/*",
                                          "https://meet.velmoria.net/*"};
  EXPECT_EQ(service.remote_urls, patterns);
  EXPECT_EQ(service.commands,
            std::vector<std::string_view>(WINDOW_CONTROL_COMMANDS.begin(), WINDOW_CONTROL_COMMANDS.end()));
}

TEST(AllowedCommands, SevenKeysWithEntriesInTheStatedOrder) {
  const AllowedCommands& table = ALLOWED_COMMANDS();
  std::vector<std::string> keys;
  for (const auto& [command, rules] : table) keys.push_back(command);
  // Compares order as well as content: walking the table must give the commands in the order in
  // which the array lists them.
  EXPECT_EQ(keys, std::vector<std::string>(WINDOW_CONTROL_COMMANDS.begin(), WINDOW_CONTROL_COMMANDS.end()));

  using Ctx = AccessRule::Context;
  struct Entry {
    Ctx context;
    // Empty for a local entry, which has no URL to match.
    std::string pattern;
  };
  const std::vector<Entry> remote{{Ctx::Remote, "https://velmoria.com/*"},
                                  {Ctx::Remote, "https://www.velmoria.com/*"},
                                  {Ctx::Remote, "https://meet.velmoria.net/*"}};
  for (const auto& [command, rules] : table) {
    // local-window-controls sorts before service-window-controls.
    std::vector<Entry> expected;
    // The first local entry comes from the grant that lacks set_decorations, so that command
    // starts directly with the service grant's entry.
    if (command != "plugin:window|set_decorations") expected.push_back({Ctx::Local, ""});
    expected.push_back({Ctx::Local, ""});
    expected.insert(expected.end(), remote.begin(), remote.end());
    // Stops here on a length mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(rules.size(), expected.size()) << command;
    for (std::size_t i = 0; i < rules.size(); ++i) {
      EXPECT_EQ(rules[i].context, expected[i].context) << command << " entry " << i;
      EXPECT_EQ(rules[i].url_pattern, expected[i].pattern) << command << " entry " << i;
      EXPECT_EQ(rules[i].window_labels, std::vector<std::string>{"main"}) << command;
      EXPECT_TRUE(rules[i].webview_labels.empty()) << command;
      if (rules[i].context == Ctx::Remote) {
        EXPECT_TRUE(rules[i].compiled.has_value()) << rules[i].url_pattern << ": " << rules[i].compile_error;
      }
    }
  }
  // One local entry and three remote ones. For close, both grants add a local entry, which gives 2
  // + 3 = 5.
  EXPECT_EQ(table.at("plugin:window|set_decorations").size(), 4u);
  EXPECT_EQ(table.at("plugin:window|close").size(), 5u);
}

TEST(AllowedCommands, GrantsAreTakenInOrderOfIdentifier) {
  // Hands the grants over in the opposite order, so the expected result can only come from
  // flatten_grants ordering them by identifier itself.
  auto grants = make_access_grants();
  std::reverse(grants.begin(), grants.end());
  const AllowedCommands reversed_input = flatten_grants(grants);
  const auto& close = reversed_input.at("plugin:window|close");
  ASSERT_EQ(close.size(), 5u);
  // First the local entry of local-window-controls, then service-window-controls.
  EXPECT_EQ(close[0].context, AccessRule::Context::Local);
  // This entry and the next one tell the two orders apart. Taken as handed over, the service grant
  // would come first and give local, remote, remote, remote, local, with a remote entry at index
  // 1.
  EXPECT_EQ(close[1].context, AccessRule::Context::Local);
  EXPECT_EQ(close[2].url_pattern, "https://velmoria.com/*");
}

TEST(AccessRejection, NamesTheFullCommand) {
  EXPECT_EQ(ACL_REJECTION_FORMAT, "Command {} not allowed by ACL");
  EXPECT_EQ(acl_rejection_message("plugin:window|set_decorations"),
            "Command plugin:window|set_decorations not allowed by ACL");
  // A command that has no key in the table gets the same wording, with its name inserted
  // unchanged, including the "|".
  EXPECT_EQ(acl_rejection_message("plugin:opener|open_url"), "Command plugin:opener|open_url not allowed by ACL");
}

// ---------------------------------------------------------------------------
// The command x context matrix.

struct Caller {
  const char* name;
  const char* window;
  CallContext context;
  // Expected outcome for the seven window controls only; other commands are refused whatever this
  // says.
  bool gets_window_controls;
};

// The first eight rows are allowed, and each later row spoils one condition: scheme, port, host, a
// parseable address or the window label. Port 443 is the https default and is dropped in parsing,
// so that row equals the plain host, while 8443 remains and is refused. Port 99999 exceeds 65535,
// so that address does not parse and must be refused rather than raise an error. Adding an allowed
// row means raising the 8 in the matrix test's total.
std::vector<Caller> callers() {
  const std::string splash = std::string{ASSET_ORIGIN} + "/index.html";
  const std::string offline = std::string{ASSET_ORIGIN} + "/offline.html?to=https%3A%2F%2Fvelmoria.com%2F";
  return {
      {"splash page", "main", CallContext::local(), true},
      {"offline page", "main", CallContext::local(), true},
      {"velmoria.com", "main", CallContext::remote("https://velmoria.com/"), true},
      {"velmoria.com deep path, query, fragment", "main",
       CallContext::remote("https://velmoria.com/meet/r?x=1#y"), true},
      {"www.velmoria.com", "main", CallContext::remote("https://www.velmoria.com/app"), true},
      {"meet.velmoria.net", "main", CallContext::remote("https://meet.velmoria.net/room/1"), true},
      {"trusted host, explicit default port", "main", CallContext::remote("https://velmoria.com:443/"), true},
      {"trusted host with user info", "main", CallContext::remote("https://u:p@velmoria.com/"), true},
      {"trusted host over http", "main", CallContext::remote("http://velmoria.com/"), false},
      {"trusted host on another port", "main", CallContext::remote("https://velmoria.com:8443/"), false},
      {"subdomain of a trusted host", "main", CallContext::remote("https://app.velmoria.com/"), false},
      {"subdomain of the meeting host", "main", CallContext::remote("https://x.meet.velmoria.net/"), false},
      {"another host", "main", CallContext::remote("https://example.com/"), false},
      {"look-alike host", "main", CallContext::remote("https://velmoria.com.evil.example/"), false},
      {"about:blank", "main", CallContext::remote("about:blank"), false},
      {"data: URL", "main", CallContext::remote("data:text/html,<p>hi</p>"), false},
      {"asset host as a remote page", "main", CallContext::remote("http://velmoria.localhost/index.html"),
       false},
      {"a remote URL that does not parse", "main", CallContext::remote("https://velmoria.com:99999/"), false},
      {"an empty remote URL", "main", CallContext::remote(""), false},
      {"pop-up, local page", "popup-0", CallContext::local(), false},
      {"pop-up, trusted page", "popup-0", CallContext::remote("https://velmoria.com/"), false},
      {"pop-up, about:blank", "popup-0", CallContext::remote("about:blank"), false},
      {"a window labelled like main", "main2", CallContext::local(), false},
      {"an empty window label", "", CallContext::local(), false},
  };
}

// Must hold each of the seven window controls once, plus names outside them: the total of 8 x 7 in
// the matrix test counts on it. The three extra names show that a plausible command is still
// refused to an allowed caller.
const std::vector<std::string> MATRIX_COMMANDS{
    "plugin:window|close",          "plugin:window|internal_toggle_maximize",
    "plugin:window|is_maximized",   "plugin:window|minimize",
    "plugin:window|set_decorations", "plugin:window|start_dragging",
    "plugin:window|toggle_maximize", "plugin:window|unmaximize",
    "plugin:window|hide",           "plugin:opener|open_url",
};

// Looks in the array of names, not in the flattened table, so the expected value does not come
// from the lookup under test. The comparison is exact, without prefixes or patterns.
bool is_window_control(const std::string& command) {
  return std::find(WINDOW_CONTROL_COMMANDS.begin(), WINDOW_CONTROL_COMMANDS.end(), command) !=
         WINDOW_CONTROL_COMMANDS.end();
}

TEST(IsCallAllowed, CommandByContextMatrix) {
  // Catches what the cell-by-cell comparison cannot: if a command vanished from
  // WINDOW_CONTROL_COMMANDS, the expected and actual values could both turn false and still agree,
  // but the total would fall below 56.
  int allowed_count = 0;
  for (const Caller& caller : callers()) {
    for (const std::string& command : MATRIX_COMMANDS) {
      // The web view shares its window's label; its patterns are empty, so it
      // never adds a grant.
      const bool allowed = is_call_allowed(command, caller.window, caller.window, caller.context);
      const bool expected = caller.gets_window_controls && is_window_control(command);
      EXPECT_EQ(allowed, expected) << caller.name << " / " << command;
      allowed_count += allowed ? 1 : 0;
    }
  }
  // 8 callers with window controls x 7 commands.
  EXPECT_EQ(allowed_count, 8 * 7);
}

// A frame is judged together with the top-level page of its web view: a
// window command passes only when both are a built-in page or a service
// page.
TEST(IsCallAllowed, FrameAndTopPageMustBothBeAllowed) {
  struct Page {
    const char* name;
    CallContext context;  // as a top frame
    // Whether the page is acceptable in either role, since the same flag is read for the frame and
    // for the top page.
    bool allowed;
  };
  const std::vector<Page> pages{
      {"local", CallContext::local(), true},
      {"service", CallContext::remote("https://velmoria.com/room/1"), true},
      {"meeting host", CallContext::remote("https://meet.velmoria.net/r"), true},
      {"foreign", CallContext::remote("https://other.example/"), false},
      {"service host over http", CallContext::remote("http://velmoria.com/"), false},
      {"about:blank", CallContext::remote("about:blank"), false},
      {"no page committed", CallContext::remote(""), false},
  };
  int allowed_count = 0;
  for (const Page& top : pages) {
    for (const Page& frame : pages) {
      // Without this step each context would be its own top page, and only the pairs of a page
      // with itself would be tested.
      const CallContext context = frame.context.within(top.context);
      for (std::string_view command : WINDOW_CONTROL_COMMANDS) {
        const bool allowed = is_call_allowed(command, "main", "main", context);
        EXPECT_EQ(allowed, top.allowed && frame.allowed)
            << frame.name << " frame in a " << top.name << " top page / " << command;
        allowed_count += allowed ? 1 : 0;
        // The same pair of pages in a pop-up is refused even when both are allowed, so a good page
        // never makes up for the wrong window label.
        EXPECT_FALSE(is_call_allowed(command, "popup-0", "popup-0", context))
            << frame.name << " frame in a " << top.name << " top page of a pop-up / " << command;
      }
      EXPECT_FALSE(is_call_allowed("plugin:window|hide", "main", "main", context))
          << frame.name << " frame in a " << top.name << " top page";
    }
  }
  // 3 allowed tops x 3 allowed frames x 7 commands.
  EXPECT_EQ(allowed_count, 3 * 3 * 7);
}

TEST(CallContextWithin, KeepsTheFrameAndTakesTheTopPage) {
  const CallContext top_local = CallContext::local();
  EXPECT_EQ(top_local.top.kind, CallContext::Kind::Local) << "a top frame is its own top page";
  const CallContext top_service = CallContext::remote("https://velmoria.com/");
  EXPECT_EQ(top_service.top.kind, CallContext::Kind::Remote);
  EXPECT_EQ(top_service.top.url, "https://velmoria.com/");

  // The receiver is the frame and the argument its top page. Swapping them would still compile but
  // would judge the pages in each other's role.
  const CallContext framed = top_service.within(CallContext::remote("https://other.example/"));
  EXPECT_EQ(framed.kind, CallContext::Kind::Remote);
  EXPECT_EQ(framed.url, "https://velmoria.com/");
  EXPECT_EQ(framed.top.kind, CallContext::Kind::Remote);
  EXPECT_EQ(framed.top.url, "https://other.example/");
  const CallContext in_local = CallContext::remote("https://velmoria.com/").within(top_local);
  EXPECT_EQ(in_local.top.kind, CallContext::Kind::Local);
  // A local page carries no address, so its kind alone identifies it.
  EXPECT_EQ(in_local.top.url, "");
}

TEST(IsCallAllowed, BuiltInPagesClassifiedByTheirAddressGetAllSeven) {
  for (const char* page : {"index.html", "offline.html?to=https%3A%2F%2Fvelmoria.com%2F"}) {
    // Built from ASSET_ORIGIN and classified by call_context_for, instead of using
    // CallContext::local() directly, so the test fails if the origin constant and the
    // classification drift apart. The query on the offline page must not change its class.
    const auto url = url::Url::parse(std::string{ASSET_ORIGIN} + "/" + page);
    ASSERT_TRUE(url.has_value()) << page;
    const CallContext context = call_context_for(*url);
    EXPECT_EQ(context.kind, CallContext::Kind::Local) << page;
    for (std::string_view command : WINDOW_CONTROL_COMMANDS) {
      EXPECT_TRUE(is_call_allowed(command, "main", "main", context)) << page << " / " << command;
    }
  }
}

TEST(IsCallAllowed, UnknownAndEmptyCommandsAreRefused) {
  // Near misses of real names: a bare prefix, a trailing space, upper case. They are tried from
  // the main window on a local page, where the seven controls pass, so a refusal can only be due
  // to the name.
  for (const char* command : {"", "plugin:window|", "plugin:window|close ", "PLUGIN:WINDOW|CLOSE",
                              "plugin:event|listen", "plugin:deep-link|get_current",
                              "plugin:window-state|save_window_state", "plugin:window|set_title"}) {
    EXPECT_FALSE(is_call_allowed(command, "main", "main", CallContext::local())) << command;
  }
}

TEST(IsCallAllowed, OrderOfEntriesDoesNotChangeTheOutcome) {
  // A copy, so reversing the entries leaves the program's own table as it was for the other tests.
  // Entries are alternatives and one match is enough, hence their order must not matter.
  AllowedCommands reversed = ALLOWED_COMMANDS();
  for (auto& [command, rules] : reversed) std::reverse(rules.begin(), rules.end());
  for (const Caller& caller : callers()) {
    for (const std::string& command : MATRIX_COMMANDS) {
      EXPECT_EQ(is_call_allowed(reversed, command, caller.window, caller.window, caller.context),
                is_call_allowed(command, caller.window, caller.window, caller.context))
          << caller.name << " / " << command;
    }
  }
}

// A grant of our own making exercises the parts the program's grants leave
// unused: web-view label patterns, and a remote pattern that cannot compile.
TEST(IsCallAllowed, WebViewPatternsAlsoGrantAndBrokenPatternsMatchNothing) {
  // The window labels and the local flag are left at their defaults, so only a web view label can
  // match and only remote entries arise.
  AccessGrant grant;
  grant.identifier = "test";
  grant.webview_labels = {"panel-*"};
  grant.remote_urls = {"https://velmoria.com/:room", "https://example.com/*"};
  grant.commands = {"plugin:window|close"};
  const AllowedCommands table = flatten_grants(std::vector<AccessGrant>{grant});
  const auto& rules = table.at("plugin:window|close");
  ASSERT_EQ(rules.size(), 2u);  // not local: two remote entries
  // A pattern that fails to compile keeps its place in the list, with the reason stored beside it,
  // and does not stop the next pattern from compiling.
  EXPECT_FALSE(rules[0].compiled.has_value());
  EXPECT_NE(rules[0].compile_error.find("named groups"), std::string::npos) << rules[0].compile_error;

  const auto example = CallContext::remote("https://example.com/x");
  // No window pattern exists to match "any-window", so the web view label alone carries the grant:
  // either label is enough, both are not required.
  EXPECT_TRUE(is_call_allowed(table, "plugin:window|close", "any-window", "panel-1", example));
  EXPECT_FALSE(is_call_allowed(table, "plugin:window|close", "any-window", "other", example))
      << "neither the window nor the web-view patterns match";
  EXPECT_FALSE(is_call_allowed(table, "plugin:window|close", "any-window", "panel-1",
                               CallContext::remote("https://velmoria.com/room")))
      << "the broken pattern must not match anything";
  EXPECT_FALSE(is_call_allowed(table, "plugin:window|close", "any-window", "panel-1", CallContext::local()))
      << "a grant without the local flag has no local entry";
}

TEST(CallContextFor, OnlyTheBuiltInPagesSchemeOnTheAssetHostIsLocal) {
  struct Case {
    const char* url;
    CallContext::Kind kind;
  };
  // The built-in pages' scheme: the shell's own on Linux, http on Windows,
  // where the shell answers the asset host itself (on its default port).
  constexpr CallContext::Kind HTTP_ASSET = SHELL_SERVES_ASSET_HOST_OVER_HTTP ? CallContext::Kind::Local
                                                                            : CallContext::Kind::Remote;
  // The opposite of HTTP_ASSET: in each build exactly one of the two schemes makes the asset host
  // local.
  constexpr CallContext::Kind OWN_SCHEME = SHELL_SERVES_ASSET_HOST_OVER_HTTP ? CallContext::Kind::Remote
                                                                            : CallContext::Kind::Local;
  // Scheme, host and port all have to fit. Port 8080, another host under the shell's scheme, and
  // https on the asset host are remote in both builds.
  const Case cases[] = {
      {"velmoria-app://velmoria.localhost/index.html", OWN_SCHEME},
      {"velmoria-app://velmoria.localhost/offline.html?to=x", OWN_SCHEME},
      {"velmoria-app://other.localhost/index.html", CallContext::Kind::Remote},
      {"http://velmoria.localhost/index.html", HTTP_ASSET},
      {"http://velmoria.localhost:8080/index.html", CallContext::Kind::Remote},
      {"https://velmoria.localhost/index.html", CallContext::Kind::Remote},
      {"https://velmoria.com/", CallContext::Kind::Remote},
  };
  for (const Case& c : cases) {
    const auto url = url::Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    const CallContext context = call_context_for(*url);
    EXPECT_EQ(context.kind, c.kind) << c.url;
    if (c.kind == CallContext::Kind::Remote) {
      // The address must be kept for a remote page, because the remote patterns are matched
      // against it.
      EXPECT_EQ(context.url, url->href()) << c.url;
    }
  }
}

// ---------------------------------------------------------------------------
// Label globs.

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// GlobCase; otherwise failing parameters are printed in a generic form.
void PrintTo(const GlobCase& c, std::ostream* os) { *os << '"' << c.pattern << "\" vs \"" << c.text << '"'; }

class GlobTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, Matches) {
  const auto& c = GetParam();
  EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << '"' << c.pattern << "\" vs \"" << c.text << '"';
}

// A star may match nothing, so "popup-*" takes "popup-", and "?" takes one character, not one
// byte: the two bytes C3 A9 are a single character. The last rows need the star to retry. For
// "*a?c" on "xabcadc", "abc" fits first but leaves "adc" over, so the star must grow to "xabc" and
// let "adc" end the match. On "xabcabd" the final "d" rules out every try.
INSTANTIATE_TEST_SUITE_P(
    Labels, GlobTest,
    ::testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "main2", false},
                      GlobCase{"main", "mai", false}, GlobCase{"main", "Main", false},
                      GlobCase{"main", "", false}, GlobCase{"main", "popup-0", false},
                      GlobCase{"", "", true}, GlobCase{"", "main", false},
                      GlobCase{"*", "", true}, GlobCase{"*", "popup-12", true},
                      GlobCase{"**", "x", true}, GlobCase{"popup-*", "popup-0", true},
                      GlobCase{"popup-*", "popup-", true}, GlobCase{"popup-*", "popup", false},
                      GlobCase{"popup-?", "popup-1", true}, GlobCase{"popup-?", "popup-12", false},
                      GlobCase{"popup-?", "popup-", false}, GlobCase{"?", "\xC3\xA9", true},
                      GlobCase{"m*n", "main", true}, GlobCase{"m*n", "mainx", false},
                      GlobCase{"a*b*c", "axxbyyc", true}, GlobCase{"a*b*c", "axxbyy", false},
                      GlobCase{"*main", "xmain", true}, GlobCase{"*ab", "aab", true},
                      GlobCase{"*a?c", "xabcabd", false}, GlobCase{"*a?c", "xabcadc", true}));

}  // namespace
}  // namespace velmoria::app
