// The window shell's promises mapped onto the protocol, against a fake
// browser on a real pipe: the backend's commands are read as the browser
// would, and the browser's events are written as it would send them.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "shell/chromium/shell_app.h"

namespace velmoria::shell::chromium {
namespace {

using json = nlohmann::json;

class FakeBrowser {
 public:
  FakeBrowser() {
    int commands[2], events[2];
    EXPECT_EQ(pipe2(commands, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(events, O_CLOEXEC), 0);
    m_read = commands[0];
    m_write = events[1];
    client_to = commands[1];
    client_from = events[0];
    fcntl(m_read, F_SETFL, O_NONBLOCK);
    fcntl(client_to, F_SETFL, O_NONBLOCK);
    fcntl(client_from, F_SETFL, O_NONBLOCK);
  }
  ~FakeBrowser() {
    close(m_read);
    close(m_write);
  }

  // Runs the loop until `done` or a second has passed, answering each
  // command with an empty result (or what `answer` says).
  void pump(const std::function<bool()>& done = [] { return false; }) {
    for (int i = 0; i < 400 && !done(); ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      read_commands();
      if (done()) return;
      usleep(2500);
    }
  }
  void event(std::string_view method, json params, std::string_view session = {}) {
    json message{{"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    const std::string text = message.dump() + std::string(1, '\0');
    ASSERT_EQ(write(m_write, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The commands seen so far with this method (and session, when given).
  std::vector<json> sent(std::string_view method, std::string_view session = {}) const {
    std::vector<json> out;
    for (const json& c : m_commands)
      if (c.value("method", "") == method && (session.empty() || c.value("sessionId", "") == session)) out.push_back(c);
    return out;
  }
  // Where the first such command came in the order of all commands (-1: never).
  int position(std::string_view method, std::string_view session) const {
    for (std::size_t i = 0; i < m_commands.size(); ++i)
      if (m_commands[i].value("method", "") == method && m_commands[i].value("sessionId", "") == session)
        return static_cast<int>(i);
    return -1;
  }

  std::function<json(const json& command)> answer;
  // Commands left unanswered (a renderer that has gone).
  std::function<bool(const json& command)> silent;
  int client_to = -1;
  int client_from = -1;

 private:
  void read_commands() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(m_read, buffer, sizeof buffer);
      if (n <= 0) break;
      m_partial.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t end; (end = m_partial.find('\0')) != std::string::npos;) {
      json command = json::parse(m_partial.substr(0, end));
      m_partial.erase(0, end + 1);
      if (silent && silent(command)) {
        m_commands.push_back(std::move(command));
        continue;
      }
      json result = answer ? answer(command) : json::object();
      json reply{{"id", command["id"]}, {"result", result.is_null() ? json::object() : result}};
      // An answer {"error": "text"} is the browser's refusal.
      if (result.is_object() && result.contains("error") && result["error"].is_string()) {
        reply.erase("result");
        reply["error"] = {{"code", -32000}, {"message", result["error"]}};
      }
      if (command.contains("sessionId")) reply["sessionId"] = command["sessionId"];
      const std::string text = reply.dump() + std::string(1, '\0');
      (void)!write(m_write, text.data(), text.size());
      m_commands.push_back(std::move(command));
    }
  }

  int m_read = -1;
  int m_write = -1;
  std::string m_partial;
  std::vector<json> m_commands;
};

struct Seen {
  std::vector<std::string> navigations;
  std::vector<CallContext> calls;
};

class Mapping : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* home = g_dir_make_tmp("velmoria-mapping-XXXXXX", nullptr);
    ASSERT_NE(home, nullptr);
    m_home = home;
    g_free(home);
    setenv("XDG_DATA_HOME", m_home.c_str(), 1);
    unsetenv("DISPLAY");
    Context context;
    context.product_name = "Velmoria";
    context.identifier = "com.velmoria.desktop";
    context.asset_scheme = "velmoria-app";
    context.asset_host = "velmoria.localhost";
    context.access_check = [this](std::string_view, std::string_view window, std::string_view,
                                  const CallContext& call) {
      seen.calls.push_back(call);
      return window == "main" && call.kind == CallContext::Kind::Remote &&
             call.url.rfind("https://velmoria.com/", 0) == 0 && call.top.url.rfind("https://velmoria.com/", 0) == 0;
    };
    context.is_own_page = [](const url::Url& page) {
      return page.scheme() == "https" && page.host() == std::string_view("velmoria.com");
    };
    context.serve_asset = [](std::string_view path) {
      return AssetResponse{"<p>built-in " + std::string(path) + "</p>", "text/html"};
    };
    browser.answer = [](const json& command) -> json {
      if (command["method"] == "Browser.getWindowForTarget")
        return {{"windowId", 7}, {"bounds", {{"left", 0}, {"top", 0}, {"width", 1280}, {"height", 800}, {"windowState", "normal"}}}};
      if (command["method"] == "Browser.getVersion") return {{"userAgent", "Engine/1"}};
      return json::object();
    };
    ShellBuilder builder;
    builder.set_launcher([this](const BrowserOptions& options) -> Result<BrowserProcess> {
      launched = options;
      return BrowserProcess::adopt(browser.client_to, browser.client_from);
    });
    auto built = builder.build(context, {"velmoria"});
    ASSERT_TRUE(built);
    running = std::move(built.value());
  }
  void TearDown() override {
    running.reset();
    if (!m_home.empty()) {
      const std::string command = "rm -rf '" + m_home + "'";
      (void)!std::system(command.c_str());
    }
  }

  // The main window, attached as target T on session S, its first page sent.
  std::shared_ptr<Window> main_window() {
    WindowAttributes attributes;
    attributes.label = "main";
    attributes.title = "Velmoria";
    attributes.on_navigation = [this](const url::Url& target, const RequestOrigin&) {
      seen.navigations.push_back(target.href());
      // Plain http is never the program's own: the served origin reaches
      // the handler under the shell's scheme.
      return target.scheme() != "http";
    };
    return attached(std::move(attributes));
  }
  // A window of `attributes`, attached as target T on session S, its first
  // page sent.
  std::shared_ptr<Window> attached(WindowAttributes attributes) {
    auto created = running->app().create_window(std::move(attributes));
    EXPECT_TRUE(created);
    browser.pump([&] { return !browser.sent("Target.setAutoAttach").empty(); });
    browser.event("Target.attachedToTarget",
                  {{"sessionId", "S"}, {"waitingForDebugger", false},
                   {"targetInfo", {{"targetId", "T"}, {"type", "page"}, {"url", "data:text/html,"}}}});
    browser.pump([&] { return !browser.sent("Page.navigate", "S").empty(); });
    return created ? created.value() : nullptr;
  }
  void paused(const std::string& id, const std::string& address, const std::string& frame = "T",
              const std::string& type = "Document") {
    browser.event("Fetch.requestPaused",
                  {{"requestId", id}, {"request", {{"url", address}}}, {"frameId", frame}, {"resourceType", type}}, "S");
  }
  // The main frame's load of `address`: asked for, let through, its answer
  // come, then dropped by the engine with nothing started in its place.
  void load_dropped_after_its_answer(const std::string& address) {
    browser.event("Network.requestWillBeSent",
                  {{"requestId", "N1"}, {"frameId", "T"}, {"type", "Document"}, {"request", {{"url", address}}}}, "S");
    paused("q1", address);
    browser.event("Fetch.requestPaused", {{"requestId", "q2"}, {"networkId", "N1"}, {"request", {{"url", address}}},
                                          {"frameId", "T"}, {"resourceType", "Document"}, {"responseStatusCode", 200}},
                  "S");
    browser.event("Network.loadingFailed",
                  {{"requestId", "N1"}, {"canceled", true}, {"errorText", "net::ERR_ABORTED"}, {"type", "Document"}},
                  "S");
  }
  // Runs the loop for about `seconds` or until `done`.
  void pump_for(int seconds, const std::function<bool()>& done = [] { return false; }) {
    for (int i = 0; i < seconds && !done(); ++i) browser.pump(done);
  }
  bool answered(const std::string& method, const std::string& id) {
    for (const json& c : browser.sent(method, "S"))
      if (c["params"].value("requestId", "") == id) return true;
    return false;
  }

  FakeBrowser browser;
  std::unique_ptr<RunningApplication> running;
  BrowserOptions launched;
  Seen seen;
  std::string m_home;
};

TEST_F(Mapping, TheMainWindowStartsInAppModeWithItsOwnProfileAndLoadsItsFirstPage) {
  auto window = main_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(launched.profile_dir, m_home + "/com.velmoria.desktop/chromium");
  EXPECT_EQ(launched.window_class, "velmoria");
  EXPECT_EQ(launched.app_url.rfind("data:text/html,", 0), 0u);
  // The first page is the built-in splash, loaded through the served origin.
  const auto navigations = browser.sent("Page.navigate", "S");
  ASSERT_FALSE(navigations.empty());
  EXPECT_EQ(navigations.front()["params"]["url"], "http://velmoria.localhost/index.html");
  // Every request of every frame waits for us at its start (documents and
  // the served origin for their own sake, the rest for their challenges),
  // and documents' answers too.
  const auto fetch = browser.sent("Fetch.enable", "S");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0]["params"]["handleAuthRequests"], true);
  const json& patterns = fetch[0]["params"]["patterns"];
  EXPECT_TRUE(std::any_of(patterns.begin(), patterns.end(), [](const json& p) {
    return p.value("urlPattern", "") == "*" && p.value("requestStage", "") == "Request" && !p.contains("resourceType");
  })) << patterns.dump();
  // The binding lives in the shell's world only.
  const auto binding = browser.sent("Runtime.addBinding", "S");
  ASSERT_EQ(binding.size(), 1u);
  EXPECT_EQ(binding[0]["params"]["executionContextName"], "velmoria-bridge");
}

TEST_F(Mapping, AnAuthenticationChallengeGetsTheDialogOnlyForTheServicesOwnFrameOncePerInput) {
  auto window = main_window();
  browser.event("Page.frameNavigated", {{"frame", {{"id", "T"}, {"url", "https://velmoria.com/room"}}}}, "S");
  browser.event("Page.frameNavigated",
                {{"frame", {{"id", "F2"}, {"parentId", "T"}, {"url", "https://other.example/ad"}}}}, "S");
  auto challenge = [&](const std::string& id, const std::string& frame, const std::string& address,
                       const std::string& source = "Server") {
    browser.event("Fetch.authRequired",
                  {{"requestId", id},
                   {"frameId", frame},
                   {"resourceType", "Document"},
                   {"request", {{"url", address}}},
                   {"authChallenge", {{"source", source}, {"origin", address}, {"scheme", "basic"}, {"realm", "r"}}}},
                  "S");
  };
  auto answer = [&](const std::string& id) -> std::string {
    browser.pump([&] { return answered("Fetch.continueWithAuth", id); });
    for (const json& c : browser.sent("Fetch.continueWithAuth", "S"))
      if (c["params"].value("requestId", "") == id) return c["params"]["authChallengeResponse"].value("response", "");
    return "none";
  };
  challenge("a1", "F2", "https://other.example/secret");
  EXPECT_EQ(answer("a1"), "CancelAuth");
  // The frame's document decides, not the host it asks.
  challenge("a2", "F2", "https://velmoria.com/private");
  EXPECT_EQ(answer("a2"), "CancelAuth");
  challenge("a3", "F9", "https://velmoria.com/private");  // a frame never seen
  EXPECT_EQ(answer("a3"), "CancelAuth");
  challenge("a4", "T", "https://other.example/secret");
  EXPECT_EQ(answer("a4"), "CancelAuth");
  challenge("a5", "T", "https://velmoria.com/private");
  EXPECT_EQ(answer("a5"), "Default");
  // Once more with no new input: refused.
  challenge("a6", "T", "https://velmoria.com/private", "Proxy");
  EXPECT_EQ(answer("a6"), "CancelAuth");
}

// An item of the shell's context menu is carried out as its key press, in
// the frame that chose it, only right after a person's input there.
TEST_F(Mapping, AnEditingCommandIsItsKeyPressAndNeedsAPersonsInput) {
  auto window = main_window();
  browser.event("Runtime.executionContextCreated",
                {{"context", {{"id", 2}, {"name", "velmoria-bridge"}, {"auxData", {{"frameId", "T"}, {"type", "isolated"}}}}}},
                "S");
  auto relay = [&](json message) {
    browser.event("Runtime.bindingCalled",
                  {{"name", "velmoriaBridge"}, {"executionContextId", 2}, {"payload", message.dump()}}, "S");
    browser.pump();
  };
  relay({{"kind", "edit"}, {"op", "paste"}});
  EXPECT_TRUE(browser.sent("Input.dispatchKeyEvent", "S").empty());
  relay({{"kind", "input"}});
  relay({{"kind", "edit"}, {"op", "paste"}});
  const auto keys = browser.sent("Input.dispatchKeyEvent", "S");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0]["params"]["type"], "rawKeyDown");
  EXPECT_EQ(keys[0]["params"]["modifiers"], 2);
  EXPECT_EQ(keys[0]["params"]["key"], "v");
  EXPECT_EQ(keys[0]["params"]["commands"], json::array({"paste"}));
  EXPECT_EQ(keys[1]["params"]["type"], "keyUp");
}

// The browser's own windows (its developer tools, history, settings) are
// closed as soon as the browser reports them, whatever opened them; web
// pages and the program's windows are left alone.
TEST_F(Mapping, TheBrowsersOwnWindowsCloseAsTheyAppear) {
  auto window = main_window();
  const std::pair<const char*, const char*> targets[] = {
      {"other", "devtools://devtools/bundled/devtools_app.html?panel=elements"},
      {"page", "chrome://history/"},
      {"page", "chrome-untrusted://print/"},
      {"page", "https://other.example/"},
      {"page", "about:blank"},
      {"service_worker", "https://velmoria.com/sw.js"},
  };
  int n = 0;
  for (const auto& [type, address] : targets)
    browser.event("Target.targetCreated",
                  {{"targetInfo", {{"targetId", "B" + std::to_string(n++)}, {"type", type}, {"url", address}}}});
  // The program's own window, whatever its address says, stays.
  browser.event("Target.targetInfoChanged", {{"targetInfo", {{"targetId", "T"}, {"type", "page"}, {"url", "chrome://x/"}}}});
  // Reported again (its address changed): closed once.
  browser.event("Target.targetInfoChanged",
                {{"targetInfo", {{"targetId", "B0"}, {"type", "page"}, {"url", "devtools://devtools/x"}}}});
  pump_for(1);
  std::vector<std::string> closed;
  for (const json& c : browser.sent("Target.closeTarget")) closed.push_back(c["params"]["targetId"]);
#ifdef VELMORIA_WEB_INSPECTOR
  EXPECT_EQ(closed, (std::vector<std::string>{"B1", "B2"}));
#else
  EXPECT_EQ(closed, (std::vector<std::string>{"B0", "B1", "B2"}));
#endif
  for (const char* address : {"devtools://devtools/", "chrome://settings", "CHROME://downloads", "chrome-search://local"})
    EXPECT_TRUE(is_browser_ui_address(address)) << address;
  for (const char* address : {"https://velmoria.com/", "data:text/html,", "about:blank", "chrome-extension://x/", "bad"})
    EXPECT_FALSE(is_browser_ui_address(address)) << address;
}

TEST_F(Mapping, MainFrameDocumentsAreTheNavigationHandlersAndSubFramesFollowTheEngine) {
  auto window = main_window();
  paused("r1", "https://other.example/page");
  paused("r2", "http://velmoria.com/plain");
  paused("r3", "http://velmoria.com/framed", "F2");  // a sub-frame's: not asked
  browser.pump([&] { return answered("Fetch.continueRequest", "r3"); });
  EXPECT_EQ(seen.navigations, (std::vector<std::string>{"https://other.example/page", "http://velmoria.com/plain"}));
  EXPECT_TRUE(answered("Fetch.continueRequest", "r1"));
  EXPECT_TRUE(answered("Fetch.failRequest", "r2"));
  EXPECT_FALSE(answered("Fetch.continueRequest", "r2"));
  EXPECT_TRUE(answered("Fetch.continueRequest", "r3"));
}

TEST_F(Mapping, TheServedOriginIsAnsweredFromTheTableAndSeenAsTheShellsScheme) {
  auto window = main_window();
  seen.navigations.clear();
  paused("a1", "http://velmoria.localhost/offline.html?to=x");
  paused("a2", "http://velmoria.localhost/icon.svg", "T", "Image");
  paused("a3", "http://velmoria.localhost:8080/index.html");  // any local server's
  browser.pump([&] { return answered("Fetch.continueRequest", "a3") || answered("Fetch.failRequest", "a3"); });
  EXPECT_EQ(seen.navigations, (std::vector<std::string>{"velmoria-app://velmoria.localhost/offline.html?to=x",
                                                        "http://velmoria.localhost:8080/index.html"}));
  const auto fulfilled = browser.sent("Fetch.fulfillRequest", "S");
  ASSERT_EQ(fulfilled.size(), 2u);
  gsize length = 0;
  guchar* body = g_base64_decode(fulfilled[1]["params"]["body"].get<std::string>().c_str(), &length);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(body), length), "<p>built-in /icon.svg</p>");
  g_free(body);
  EXPECT_TRUE(answered("Fetch.failRequest", "a3"));  // the handler refused plain http
}

TEST_F(Mapping, ABridgeCallTakesTheContextOfTheFrameTheBrowserNames) {
  auto window = main_window();
  browser.event("Page.frameNavigated", {{"frame", {{"id", "T"}, {"url", "https://velmoria.com/room"}}}}, "S");
  browser.event("Page.frameNavigated",
                {{"frame", {{"id", "F2"}, {"parentId", "T"}, {"url", "https://other.example/ad"}}}}, "S");
  auto context = [&](int id, const std::string& frame, const std::string& name, const std::string& type) {
    browser.event("Runtime.executionContextCreated",
                  {{"context", {{"id", id}, {"name", name}, {"auxData", {{"frameId", frame}, {"type", type}}}}}}, "S");
  };
  context(1, "T", "", "default");
  context(2, "T", "velmoria-bridge", "isolated");
  context(3, "F2", "velmoria-bridge", "isolated");
  auto call = [&](int context_id, const std::string& id) {
    const json page_call{{"id", id}, {"cmd", "plugin:window|is_maximized"}, {"args", {{"label", "main"}}}};
    browser.event("Runtime.bindingCalled",
                  {{"name", "velmoriaBridge"},
                   {"executionContextId", context_id},
                   {"payload", json{{"kind", "call"}, {"call", page_call.dump()}}.dump()}},
                  "S");
  };
  call(2, "top");
  call(3, "framed");
  call(1, "page-world");  // the page's own world has no binding: never answered
  browser.pump([&] { return browser.sent("Runtime.evaluate", "S").size() >= 2; });
  browser.pump([&] { return false; });

  ASSERT_EQ(seen.calls.size(), 2u);
  EXPECT_EQ(seen.calls[0].url, "https://velmoria.com/room");
  EXPECT_EQ(seen.calls[0].top.url, "https://velmoria.com/room");
  EXPECT_EQ(seen.calls[1].url, "https://other.example/ad");
  EXPECT_EQ(seen.calls[1].top.url, "https://velmoria.com/room");  // the framed page acts for itself only
  const auto replies = browser.sent("Runtime.evaluate", "S");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["params"]["contextId"], 2);
  EXPECT_NE(replies[0]["params"]["expression"].get<std::string>().find("\\\"ok\\\":true"), std::string::npos);
  EXPECT_EQ(replies[1]["params"]["contextId"], 3);
  EXPECT_NE(replies[1]["params"]["expression"].get<std::string>().find("not allowed by ACL"), std::string::npos);
}

TEST_F(Mapping, APopUpWaitsUntilTheNewWindowHandlerHasDecided) {
  std::vector<std::string> requested;
  WindowAttributes attributes;
  attributes.label = "main";
  std::shared_ptr<Window> popup;
  attributes.on_new_window = [&](const url::Url& url, NewWindowFeatures features) {
    requested.push_back(url.href());
    if (url.scheme() != "about") return NewWindowDecision::refuse();
    WindowAttributes pop;
    pop.label = "popup-0";
    pop.visible = false;
    pop.environment = features.environment;
    auto built = running->app().create_window(std::move(pop));
    if (!built) return NewWindowDecision::refuse();
    popup = built.value();
    return NewWindowDecision::use(popup);
  };
  ASSERT_TRUE(attached(std::move(attributes)));
  // The opener's own script world, and the shell's.
  browser.event("Runtime.executionContextCreated",
                {{"context", {{"id", 1}, {"name", ""}, {"auxData", {{"frameId", "T"}, {"type", "default"}, {"isDefault", true}}}}}},
                "S");
  browser.event("Runtime.executionContextCreated",
                {{"context", {{"id", 2}, {"name", "velmoria-bridge"}, {"auxData", {{"frameId", "T"}, {"type", "isolated"}}}}}},
                "S");

  auto open = [&](const std::string& address, const std::string& session, const std::string& target) {
    browser.event("Page.windowOpen", {{"url", address}, {"windowFeatures", json::array({"width=300", "height=200"})},
                                      {"userGesture", true}}, "S");
    browser.event("Target.attachedToTarget",
                  {{"sessionId", session}, {"waitingForDebugger", true},
                   {"targetInfo", {{"targetId", target}, {"type", "page"}, {"openerId", "T"}, {"openerFrameId", "T"}}}});
  };
  open("https://velmoria.com/elsewhere", "P1", "T1");
  open("about:blank", "P2", "T2");
  browser.pump([&] {
    return !browser.sent("Runtime.runIfWaitingForDebugger", "P2").empty() &&
           !browser.sent("Runtime.runIfWaitingForDebugger", "P1").empty();
  });

  EXPECT_EQ(requested, (std::vector<std::string>{"https://velmoria.com/elsewhere", "about:blank"}));
  // Refused: the opener's window.open, which waits until the target runs,
  // is told in the page's own world first (so it answers null)...
  const auto told = browser.sent("Runtime.evaluate", "S");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0]["params"]["contextId"], 1);
  EXPECT_NE(told[0]["params"]["expression"].get<std::string>().find("velmoriaOpenRefused"), std::string::npos);
  EXPECT_LT(browser.position("Runtime.evaluate", "S"), browser.position("Runtime.runIfWaitingForDebugger", "P1"));
  // ...then run (its renderer may be its opener's) only once every request
  // of it fails, and closed once its first request has failed: closed
  // before, that request would go on to the network.
  const int intercepted = browser.position("Fetch.enable", "P1");
  ASSERT_GE(intercepted, 0);
  EXPECT_LT(intercepted, browser.position("Runtime.runIfWaitingForDebugger", "P1"));
  EXPECT_TRUE(browser.sent("Runtime.addBinding", "P1").empty());  // no window of ours
  // Closed before it runs: it never shows.
  ASSERT_EQ(browser.sent("Target.closeTarget").size(), 1u);
  EXPECT_LT(browser.position("Target.closeTarget", ""), browser.position("Runtime.runIfWaitingForDebugger", "P1"));
  browser.event("Fetch.requestPaused", {{"requestId", "q1"}, {"request", {{"url", "https://velmoria.com/elsewhere"}}},
                                        {"frameId", "T1"}, {"resourceType", "Document"}}, "P1");
  browser.pump([&] { return browser.sent("Target.closeTarget").size() > 1; });
  EXPECT_TRUE(browser.sent("Fetch.continueRequest", "P1").empty());
  ASSERT_EQ(browser.sent("Fetch.failRequest", "P1").size(), 1u);
  const auto closed = browser.sent("Target.closeTarget");
  ASSERT_EQ(closed.size(), 2u);  // and again once its request has failed
  EXPECT_EQ(closed[0]["params"]["targetId"], "T1");
  EXPECT_EQ(closed[1]["params"]["targetId"], "T1");
  // Used: set up (its documents wait for us too) before it runs.
  ASSERT_TRUE(popup);
  EXPECT_EQ(running->app().get_window("popup-0"), popup);
  EXPECT_FALSE(browser.sent("Fetch.enable", "P2").empty());
  EXPECT_EQ(browser.sent("Runtime.runIfWaitingForDebugger", "P2").size(), 1u);
}

TEST_F(Mapping, ScriptDialogsShowOnlyInAShownWindowAndOnlyOnceWithoutNewInput) {
  auto window = main_window();
  // The dialogs dismissed so far, once this one is decided (a second for one
  // that shows).
  auto dialog = [&](const std::string& type) {
    const std::size_t before = browser.sent("Page.handleJavaScriptDialog", "S").size();
    browser.event("Page.javascriptDialogOpening", {{"type", type}, {"message", "?"}, {"hasBrowserHandler", true}}, "S");
    browser.pump([&] { return browser.sent("Page.handleJavaScriptDialog", "S").size() > before; });
    return browser.sent("Page.handleJavaScriptDialog", "S");
  };
  // The first shows (the engine's own dialog; nothing answers it for the
  // person); the next ones, with no input between, are dismissed at once.
  EXPECT_TRUE(dialog("confirm").empty());
  auto handled = dialog("prompt");
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0]["params"]["accept"], false);
  handled = dialog("beforeunload");  // leaving is not held up
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[1]["params"]["accept"], true);
  // A person's press in a page: the next one shows again.
  browser.event("Runtime.executionContextCreated",
                {{"context", {{"id", 2}, {"name", "velmoria-bridge"}, {"auxData", {{"frameId", "T"}, {"type", "isolated"}}}}}},
                "S");
  browser.event("Runtime.bindingCalled",
                {{"name", "velmoriaBridge"}, {"executionContextId", 2}, {"payload", json{{"kind", "input"}}.dump()}}, "S");
  EXPECT_EQ(dialog("alert").size(), 2u);
  EXPECT_EQ(dialog("alert").size(), 3u);
}

TEST_F(Mapping, AHiddenWindowShowsNoScriptDialog) {
  WindowAttributes attributes;
  attributes.label = "hidden";
  attributes.visible = false;
  ASSERT_TRUE(attached(std::move(attributes)));
  browser.event("Page.javascriptDialogOpening", {{"type", "alert"}, {"message", "x"}, {"hasBrowserHandler", true}}, "S");
  browser.pump([&] { return !browser.sent("Page.handleJavaScriptDialog", "S").empty(); });
  ASSERT_EQ(browser.sent("Page.handleJavaScriptDialog", "S").size(), 1u);
  // Nor a print dialog: its frames' print() is never carried out.
  browser.event("Runtime.executionContextCreated",
                {{"context", {{"id", 2}, {"name", "velmoria-bridge"}, {"auxData", {{"frameId", "T"}, {"type", "isolated"}}}}}},
                "S");
  browser.event("Runtime.bindingCalled",
                {{"name", "velmoriaBridge"}, {"executionContextId", 2}, {"payload", json{{"kind", "print"}}.dump()}}, "S");
  pump_for(1);
  EXPECT_TRUE(browser.sent("Runtime.evaluate", "S").empty());
}

// print() is the window's: whichever of its frames asks (here the top frame
// and a fresh child), one dialog until the person's next input, shared with
// the script dialogs; the dialog is for the frame that asked.
TEST_F(Mapping, PrintFollowsTheWindowsDialogRuleWhicheverFrameAsks) {
  auto window = main_window();
  for (const auto& [id, frame] : {std::pair{2, "T"}, std::pair{3, "child"}})
    browser.event("Runtime.executionContextCreated",
                  {{"context", {{"id", id}, {"name", "velmoria-bridge"}, {"auxData", {{"frameId", frame}, {"type", "isolated"}}}}}},
                  "S");
  auto prints = [&]() {
    std::vector<int> contexts;
    for (const json& c : browser.sent("Runtime.evaluate", "S"))
      if (c["params"]["expression"] == "print()") contexts.push_back(c["params"]["contextId"].get<int>());
    return contexts;
  };
  auto ask = [&](const char* kind, int context) {
    browser.event("Runtime.bindingCalled",
                  {{"name", "velmoriaBridge"}, {"executionContextId", context}, {"payload", json{{"kind", kind}}.dump()}},
                  "S");
    browser.pump();
  };
  ask("print", 3);
  EXPECT_EQ(prints(), std::vector<int>{3});
  ask("print", 2);
  ask("print", 3);
  EXPECT_EQ(prints(), std::vector<int>{3});
  // A script dialog right after it waits for an input too.
  browser.event("Page.javascriptDialogOpening", {{"type", "alert"}, {"message", "x"}, {"hasBrowserHandler", true}}, "S");
  browser.pump([&] { return !browser.sent("Page.handleJavaScriptDialog", "S").empty(); });
  EXPECT_EQ(browser.sent("Page.handleJavaScriptDialog", "S").size(), 1u);
  ask("input", 2);
  ask("print", 2);
  EXPECT_EQ(prints(), (std::vector<int>{3, 2}));
}

// The frame whose window.open waits is told of the refusal first; the
// refused window runs and closes without waiting for the frame's answer (a
// silent renderer never gives one).
TEST_F(Mapping, ARefusedWindowRunsAndClosesAlsoWhenItsOpenerNeverAnswers) {
  WindowAttributes attributes;
  attributes.label = "main";
  attributes.on_new_window = [](const url::Url&, NewWindowFeatures) { return NewWindowDecision::refuse(); };
  ASSERT_TRUE(attached(std::move(attributes)));
  browser.event("Runtime.executionContextCreated",
                {{"context", {{"id", 1}, {"name", ""}, {"auxData", {{"frameId", "T"}, {"type", "default"}, {"isDefault", true}}}}}},
                "S");
  browser.silent = [](const json& command) { return command["method"] == "Runtime.evaluate"; };
  browser.event("Target.attachedToTarget",
                {{"sessionId", "P1"}, {"waitingForDebugger", true},
                 {"targetInfo", {{"targetId", "T1"}, {"type", "page"}, {"openerId", "T"}, {"openerFrameId", "T"}}}});
  browser.pump([&] { return !browser.sent("Target.closeTarget").empty(); });
  ASSERT_EQ(browser.sent("Runtime.evaluate", "S").size(), 1u);
  EXPECT_LT(browser.position("Runtime.evaluate", "S"), browser.position("Runtime.runIfWaitingForDebugger", "P1"));
  EXPECT_EQ(browser.sent("Runtime.runIfWaitingForDebugger", "P1").size(), 1u);
  // Before it runs, its documents (its first one too) are locked: nothing of
  // it shows or asks, whatever its opener does with it meanwhile.
  const auto locks = browser.sent("Page.addScriptToEvaluateOnNewDocument", "P1");
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0]["params"]["runImmediately"], true);
  EXPECT_FALSE(locks[0]["params"].contains("worldName"));
  EXPECT_NE(locks[0]["params"]["source"].get<std::string>().find("print()"), std::string::npos);
  EXPECT_LT(browser.position("Page.addScriptToEvaluateOnNewDocument", "P1"),
            browser.position("Runtime.runIfWaitingForDebugger", "P1"));
  ASSERT_EQ(browser.sent("Target.closeTarget").size(), 1u);
  EXPECT_EQ(browser.sent("Target.closeTarget")[0]["params"]["targetId"], "T1");
}

TEST_F(Mapping, ADocumentOpenedInAFrameHasItsRelayListenAgain) {
  auto window = main_window();
  browser.event("Runtime.executionContextCreated",
                {{"context", {{"id", 4}, {"name", ""}, {"auxData", {{"frameId", "T"}, {"type", "default"}, {"isDefault", true}}}}}},
                "S");
  browser.event("Runtime.executionContextCreated",
                {{"context", {{"id", 5}, {"name", "velmoria-bridge"}, {"auxData", {{"frameId", "T"}, {"type", "isolated"}}}}}},
                "S");
  browser.event("Page.documentOpened", {{"frame", {{"id", "T"}, {"url", "https://velmoria.com/room"}}}}, "S");
  browser.pump([&] { return !browser.sent("Runtime.evaluate", "S").empty(); });
  const auto resumed = browser.sent("Runtime.evaluate", "S");
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0]["params"]["contextId"], 5);
  EXPECT_NE(resumed[0]["params"]["expression"].get<std::string>().find("velmoriaResume"), std::string::npos);
}

// A renderer killed while the main frame's load waited for its answer: the
// browser drops the load when the answer comes and does not always report
// the crash. The silent renderer tells: the load starts again, once.
TEST_F(Mapping, ALoadDroppedByAKilledRendererStartsAgainWithoutACrashReport) {
  auto window = main_window();
  const std::size_t before = browser.sent("Page.navigate", "S").size();
  browser.silent = [](const json& command) { return command["method"] == "Runtime.evaluate"; };
  load_dropped_after_its_answer("https://velmoria.com/");
  auto again = [&] { return browser.sent("Page.navigate", "S").size() > before; };
  pump_for(4, again);
  ASSERT_TRUE(again());
  EXPECT_EQ(browser.sent("Page.navigate", "S").back()["params"]["url"], "https://velmoria.com/");
  pump_for(1);
  EXPECT_EQ(browser.sent("Page.navigate", "S").size(), before + 1);
}

// The same drop with the renderer alive (a download, an answer without
// content): nothing more happens.
TEST_F(Mapping, ALoadDroppedWithItsRendererAliveIsLeftAlone) {
  auto window = main_window();
  const std::size_t before = browser.sent("Page.navigate", "S").size();
  load_dropped_after_its_answer("https://velmoria.com/report.sh");
  pump_for(2);
  EXPECT_FALSE(browser.sent("Runtime.evaluate", "S").empty());  // the renderer was asked
  EXPECT_EQ(browser.sent("Page.navigate", "S").size(), before);
}

// The drop, then the browser's own crash report: one new load, not two.
TEST_F(Mapping, ADropFollowedByTheCrashReportLoadsOnce) {
  auto window = main_window();
  const std::size_t before = browser.sent("Page.navigate", "S").size();
  browser.silent = [](const json& command) { return command["method"] == "Runtime.evaluate"; };
  load_dropped_after_its_answer("https://velmoria.com/");
  browser.pump([&] { return !browser.sent("Runtime.evaluate", "S").empty(); });
  browser.event("Inspector.targetCrashed", json::object(), "S");
  pump_for(2);
  const auto navigations = browser.sent("Page.navigate", "S");
  ASSERT_EQ(navigations.size(), before + 1);
  EXPECT_EQ(navigations.back()["params"]["url"], "https://velmoria.com/");
}

}  // namespace
}  // namespace velmoria::shell::chromium

namespace velmoria::shell::chromium {
namespace {

// A worker of any kind is judged by its own origin: it runs only once the
// realm lock is in; an origin the window has not granted gets no user-agent
// override. No service worker answers the window's documents.
// A frame of an origin the program does not grant opens no file chooser:
// the browser keeps those of its session (a frame in a process of its own,
// or the window's page and the frames of its site) to itself, told before
// the frame runs or before the page's document is let go.
TEST_F(Mapping, FramesOfOriginsNotGrantedOpenNoFileChooser) {
  auto window = main_window();
  browser.event("Target.attachedToTarget",
                {{"sessionId", "F"}, {"waitingForDebugger", true},
                 {"targetInfo", {{"targetId", "FT"}, {"type", "iframe"}, {"url", "https://other.example/frame"}}}},
                "S");
  browser.pump([&] { return !browser.sent("Runtime.runIfWaitingForDebugger", "F").empty(); });
  const auto kept = browser.sent("Page.setInterceptFileChooserDialog", "F");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["params"]["enabled"], true);
  EXPECT_LT(browser.position("Page.setInterceptFileChooserDialog", "F"),
            browser.position("Runtime.runIfWaitingForDebugger", "F"));

  // The window's page: a foreign document's answer, then another of the
  // same kind (told once).
  EXPECT_TRUE(browser.sent("Page.setInterceptFileChooserDialog", "S").empty());
  for (const char* id : {"r1", "r2"}) {
    browser.event("Fetch.requestPaused", {{"requestId", id}, {"request", {{"url", "https://other.example/page"}}},
                                          {"frameId", "T"}, {"resourceType", "Document"}, {"responseStatusCode", 200}},
                  "S");
    browser.pump([&] { return answered("Fetch.continueResponse", id) || answered("Fetch.continueRequest", id); });
  }
  const auto page = browser.sent("Page.setInterceptFileChooserDialog", "S");
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0]["params"]["enabled"], true);
  EXPECT_LT(browser.position("Page.setInterceptFileChooserDialog", "S"), browser.position("Fetch.continueResponse", "S"));
}

TEST_F(Mapping, AWorkerRunsOnlyOnceTheRealmLockIsIn) {
  auto window = main_window();
  EXPECT_FALSE(browser.sent("Network.setBypassServiceWorker", "S").empty());
  EXPECT_EQ(browser.sent("Network.setBypassServiceWorker", "S").at(0)["params"]["bypass"], true);
  const struct {
    const char* session;
    const char* type;
    const char* parent;
  } workers[] = {{"W1", "service_worker", ""}, {"W2", "worker", "S"}, {"W3", "shared_worker", ""}};
  for (const auto& w : workers) {
    browser.event("Target.attachedToTarget",
                  {{"sessionId", w.session}, {"waitingForDebugger", true},
                   {"targetInfo", {{"targetId", std::string("target-") + w.session}, {"type", w.type},
                                   {"url", "https://other.example/worker.js"}}}},
                  w.parent);
    browser.pump([&] { return !browser.sent("Runtime.runIfWaitingForDebugger", w.session).empty(); });
    const auto lock = browser.sent("Runtime.evaluate", w.session);
    ASSERT_EQ(lock.size(), 1u) << w.type;
    EXPECT_NE(lock[0]["params"]["expression"].get<std::string>().find("const GRANTED = "), std::string::npos);
    EXPECT_LT(browser.position("Runtime.evaluate", w.session),
              browser.position("Runtime.runIfWaitingForDebugger", w.session))
        << w.type;
    EXPECT_TRUE(browser.sent("Network.setUserAgentOverride", w.session).empty()) << w.type;
    EXPECT_TRUE(browser.sent("Target.detachFromTarget").empty()) << w.type;
  }
}

}  // namespace
}  // namespace velmoria::shell::chromium

namespace velmoria::shell::chromium {
namespace {

// Every kind is asked for at once; when the browser refuses the list for a
// kind it cannot grant, each kind is tried alone and those it took are
// granted together, and the refusal is told once on standard error, not
// again for the next origin.
TEST_F(Mapping, TheGrantOfEveryKindLeavesOutWhatTheBrowserRefusesAndSaysSoOnce) {
  auto window = main_window();
  browser.answer = [](const json& command) -> json {
    if (command["method"] != "Browser.grantPermissions") return json::object();
    for (const json& kind : command["params"]["permissions"])
      if (kind == "vr") return {{"error", "Permission can't be granted in current context."}};
    return json::object();
  };
  auto& app = static_cast<ShellApp&>(running->app());
  testing::internal::CaptureStderr();
  std::size_t first_count = 0;
  for (const std::string origin : {"https://velmoria.com", "https://meet.velmoria.net"}) {
    const std::size_t before = browser.sent("Browser.grantPermissions").size();
    app.grant_every_permission(origin);
    // The whole list, each kind alone, then the list without "vr".
    browser.pump([&] {
      const auto sent = browser.sent("Browser.grantPermissions");
      if (sent.size() < before + 3) return false;
      const json& last = sent.back()["params"];
      return last["origin"] == origin && last["permissions"].size() > 1;
    });
    const auto sent = browser.sent("Browser.grantPermissions");
    const json& everything = sent.at(before)["params"]["permissions"];
    const json& granted = sent.back()["params"]["permissions"];
    if (first_count == 0) first_count = everything.size();
    EXPECT_EQ(everything.size(), first_count);
    EXPECT_GT(everything.size(), 30u);
    EXPECT_NE(std::find(everything.begin(), everything.end(), "keyboardLock"), everything.end());
    EXPECT_NE(std::find(everything.begin(), everything.end(), "pointerLock"), everything.end());
    EXPECT_EQ(granted.size(), everything.size() - 1) << origin;
    EXPECT_EQ(std::find(granted.begin(), granted.end(), "vr"), granted.end()) << origin;
    EXPECT_EQ(sent.size() - before, everything.size() + 2) << origin;
  }
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_NE(told.find("Chromium did not grant https://velmoria.com: vr (Permission can't be granted"),
            std::string::npos)
      << told;
}

// A handler of failed loads that sends the window to `offline` for any of
// them (true once it is registered).
bool handle_failed_loads(Window& window, const std::string& offline, bool* registered) {
  const Status status = window.with_webview([offline, registered](engine::Controller& controller) {
    engine::WebView* view = nullptr;
    if (controller.get_CoreWebView2(&view) < 0 || !view) return;
    engine::EventRegistrationToken token{};
    (void)view->add_NavigationCompleted(
        [offline](engine::WebView* sender, engine::NavigationCompletedEventArgs* args) {
          bool success = true;
          if (!sender || !args || args->get_IsSuccess(&success) < 0 || success) return engine::HResult{0};
          std::u16string target(offline.begin(), offline.end());
          return sender->Navigate(target);
        },
        &token);
    *registered = true;
  });
  return static_cast<bool>(status);
}

TEST_F(Mapping, AServerErrorOfThePageIsDecidedBeforeTheEngineReadsIt) {
  auto window = main_window();
  ASSERT_TRUE(window);
  bool registered = false;
  ASSERT_TRUE(handle_failed_loads(*window, "https://velmoria.com/offline-stand-in", &registered));
  // The first page commits and loads: the routines run.
  browser.event("Page.frameNavigated", {{"frame", {{"id", "T"}, {"url", "data:text/html,"}}}}, "S");
  browser.event("Page.frameStoppedLoading", {{"frameId", "T"}}, "S");
  pump_for(5, [&] { return registered; });
  ASSERT_TRUE(registered);

  const struct {
    const char* id;
    int status;
    bool refused;
  } cases[] = {{"a502", 502, true}, {"a503", 503, true}, {"a500", 500, true}, {"a599", 599, true},
               {"a404", 404, false}, {"a499", 499, false}, {"a600", 600, false}, {"a200", 200, false}};
  for (const auto& c : cases) {
    const std::string network = std::string("N-") + c.id;
    const std::size_t navigations = browser.sent("Page.navigate", "S").size();
    browser.event("Network.requestWillBeSent", {{"requestId", network}, {"frameId", "T"}, {"type", "Document"},
                                                {"request", {{"url", "https://velmoria.com/busy"}}}},
                  "S");
    browser.event("Fetch.requestPaused", {{"requestId", c.id}, {"networkId", network},
                                          {"request", {{"url", "https://velmoria.com/busy"}}}, {"frameId", "T"},
                                          {"resourceType", "Document"}, {"responseStatusCode", c.status}},
                  "S");
    browser.pump([&] { return answered("Fetch.continueResponse", c.id) || answered("Fetch.failRequest", c.id); });
    EXPECT_EQ(answered("Fetch.failRequest", c.id), c.refused) << c.status;
    EXPECT_EQ(answered("Fetch.continueResponse", c.id), !c.refused) << c.status;
    const auto sent = browser.sent("Page.navigate", "S");
    ASSERT_EQ(sent.size(), navigations + (c.refused ? 1 : 0)) << c.status;
    if (!c.refused) continue;
    EXPECT_EQ(sent.back()["params"]["url"], "https://velmoria.com/offline-stand-in") << c.status;
    // The engine's later word of that request (the answer it never read,
    // the load it ended) is no second failure.
    browser.event("Network.responseReceived", {{"requestId", network}, {"frameId", "T"}, {"type", "Document"},
                                               {"response", {{"url", "https://velmoria.com/busy"}, {"status", c.status}}}},
                  "S");
    browser.event("Network.loadingFailed", {{"requestId", network}, {"canceled", true},
                                            {"errorText", "net::ERR_ABORTED"}, {"type", "Document"}},
                  "S");
    pump_for(1);
    EXPECT_EQ(browser.sent("Page.navigate", "S").size(), navigations + 1) << c.status;
  }
  // A frame's answer is the frame's: never decided as the page's.
  browser.event("Fetch.requestPaused", {{"requestId", "f502"}, {"networkId", "NF"},
                                        {"request", {{"url", "https://velmoria.com/frame"}}}, {"frameId", "F"},
                                        {"resourceType", "Document"}, {"responseStatusCode", 502}},
                "S");
  browser.pump([&] { return answered("Fetch.continueResponse", "f502") || answered("Fetch.failRequest", "f502"); });
  EXPECT_TRUE(answered("Fetch.continueResponse", "f502"));
}

}  // namespace
}  // namespace velmoria::shell::chromium
