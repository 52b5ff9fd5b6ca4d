/*
 * Checks how the main window starts: which address it opens, which attributes it is created with,
 * and what the setup routine does in which order. A fake application logs the shell calls and
 * holds queued work until pump() is called. Setup reads the start-up link, creates the window,
 * queues the engine configuration that loads the start address, and registers its listeners last.
 * Tests therefore prepare links and failures before setup_main_window(), and pump before looking
 * at what the engine loaded.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include "app/deep_links.h"
#include "app/navigation.h"
#include "fake/fake_shell.h"
#include "test_urls.h"

namespace velmoria::app {
namespace {

using fake::FakeApplication;
using test::parsed;

using Links = shell::Result<std::optional<std::vector<url::Url>>>;

// Builds only the third kind of answer, a present list; links({}) is an empty list and not an
// absent one.
Links links(std::initializer_list<const char*> texts) {
  std::vector<url::Url> out;
  for (const char* t : texts) out.push_back(parsed(t));
  return std::optional<std::vector<url::Url>>{std::move(out)};
}

struct StartCase {
  const char* name;
  Links current;
  const char* expected;
};

TEST(ChooseStartUrl, FirstLinkThatMapsElseHome) {
  const auto home = parsed(SERVICE_HOME_URL);
  const std::vector<StartCase> cases{
      {"error", shell::Error{"component failed"}, "https://velmoria.com/"},
      {"no list", std::optional<std::vector<url::Url>>{}, "https://velmoria.com/"},
      {"empty list", links({}), "https://velmoria.com/"},
      {"one link", links({"velmoria://room/abc?x=1"}), "https://velmoria.com/room/abc?x=1"},
      {"first does not map", links({"velmoria:https://evil.example/", "velmoria://room/b"}),
       "https://velmoria.com/room/b"},
      {"first wins", links({"velmoria://room/a", "velmoria://room/b"}),
       "https://velmoria.com/room/a"},
      {"none maps", links({"mailto:a@b.c", "https://evil.example/"}), "https://velmoria.com/"},
  };
  for (const auto& c : cases) {
    // The case name is printed on failure, since all rows share this one line.
    EXPECT_EQ(choose_start_url(home, c.current).href(), c.expected) << c.name;
  }
}

TEST(MainWindowAttributes, AreThoseOfTheFramelessMainWindowOnTheSplashPage) {
  FakeApplication app;
  const auto a = main_window_attributes(app);
  EXPECT_EQ(a.label, "main");
  EXPECT_EQ(a.url.kind, shell::WebViewUrl::Kind::App);
  EXPECT_EQ(a.url.value, "index.html");
  EXPECT_EQ(a.title, "Velmoria");
  ASSERT_TRUE(a.inner_size);
  EXPECT_EQ(a.inner_size->width, 1280);
  EXPECT_EQ(a.inner_size->height, 800);
  ASSERT_TRUE(a.min_inner_size);
  EXPECT_EQ(a.min_inner_size->width, 480);
  EXPECT_EQ(a.min_inner_size->height, 560);
  // No position is set because the window is centred; the two settings would compete.
  EXPECT_FALSE(a.position);
  EXPECT_TRUE(a.center);
  EXPECT_FALSE(a.decorations);
  EXPECT_TRUE(a.shadow);
  ASSERT_TRUE(a.background_color);
  EXPECT_EQ(a.background_color->r, 15);
  EXPECT_EQ(a.background_color->g, 14);
  EXPECT_EQ(a.background_color->b, 23);
  EXPECT_EQ(a.background_color->a, 255);
  // The script has to be the only one. The frameless window depends on it for its own frame.
  EXPECT_EQ(a.main_frame_init_scripts, std::vector<std::string>{std::string{DECORATIONS_SCRIPT}});
  // Shell defaults for the rest.
  EXPECT_TRUE(a.visible);
  EXPECT_TRUE(a.focused);
  EXPECT_TRUE(a.resizable);
  EXPECT_FALSE(a.environment.handle);
  // These four only show that the handlers are set; the next test calls them.
  EXPECT_TRUE(a.on_navigation);
  EXPECT_TRUE(a.on_new_window);
  EXPECT_TRUE(a.on_page_load);
  EXPECT_TRUE(a.on_download);
}

TEST(MainWindowAttributes, HandlersAreTheMainWindowPolicy) {
  FakeApplication app;
  auto a = main_window_attributes(app);

  const shell::RequestOrigin service{parsed("https://velmoria.com/"), 0};
  // An ordinary web page may load in the window, while mailto: is refused and handed to the system
  // opener. The exact list below also shows that the first address was not sent there.
  EXPECT_TRUE(a.on_navigation(parsed("https://example.org/"), service));
  EXPECT_FALSE(a.on_navigation(parsed("mailto:a@example.org"), service));
  EXPECT_EQ(app.fake_opener().opened(), std::vector<std::string>{"mailto:a@example.org"});

  const auto popup = a.on_new_window(parsed("about:blank"), {});
  // An ASSERT because the next line dereferences the window, which this kind of decision provides.
  ASSERT_EQ(popup.kind, shell::NewWindowDecision::Kind::UseWindow);
  EXPECT_EQ(popup.window->label().rfind("popup-", 0), 0u);

  fake::FakeWindow window("main", app.log_ptr());
  // Starts undecorated so that the change is visible: when a page from outside the service begins
  // to load, the handler switches the system frame on.
  window.state().decorated = false;
  a.on_page_load(window, parsed("https://example.org/"), shell::PageLoadPhase::Started);
  EXPECT_TRUE(window.state().decorated);

  shell::DownloadRequest download;
  download.page = parsed("https://velmoria.com/room/1");
  download.requester = parsed("https://velmoria.com/");
  download.referrer = parsed("https://velmoria.com/room/1");
  download.source = parsed("https://velmoria.com/files/a.pdf");
  EXPECT_EQ(a.on_download(download), shell::DownloadDecision::Save);
  // Only the referrer changes between the two requests, so it alone turns Save into Cancel, even
  // though page, requester and source still belong to the service.
  download.referrer = parsed("https://other.example/");
  EXPECT_EQ(a.on_download(download), shell::DownloadDecision::Cancel);
}

TEST(DecorationsScript, IsTheEmbeddedFrameScript) {
  // Looks for marker texts to show that the expected script was embedded; it does not run the
  // script.
  EXPECT_NE(DECORATIONS_SCRIPT.find("velmoria.localhost"), std::string_view::npos);
  EXPECT_NE(DECORATIONS_SCRIPT.find("DOMContentLoaded"), std::string_view::npos);
  EXPECT_NE(DECORATIONS_SCRIPT.find("data-desktop"), std::string_view::npos);
  EXPECT_NE(DECORATIONS_SCRIPT.find("velmoriaDesktop"), std::string_view::npos);
}

// The setup routine.

TEST(SetupMainWindow, CreatesTheWindowConfiguresTheEngineThenListens) {
  FakeApplication app;
  ASSERT_TRUE(setup_main_window(app).ok());
  // The start-up link is read first because the engine configuration needs the address. Listeners
  // come last, so a failure in an earlier step leaves none registered.
  EXPECT_EQ(app.log().entries(),
            (std::vector<std::string>{"deep_link.get_current()", "create_window(main)",
                                      "main.with_webview()", "listen_any(deep-link://new-url)",
                                      "listen_any(notification://clicked)"}));
  ASSERT_EQ(app.create_requests().size(), 1u);
  EXPECT_EQ(app.create_requests()[0].label, "main");
  EXPECT_FALSE(app.create_requests()[0].decorations);

  // The engine configuration runs from the event loop and loads the home URL.
  app.pump();
  auto main = app.fake_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->engine().web_view().navigations, std::vector<std::string>{"https://velmoria.com/"});
  EXPECT_NE(engine::to_utf8(main->engine().settings().user_agent).find("VelmoriaDesktop/1.1.0"),
            std::string::npos);
}

TEST(SetupMainWindow, TheMainWindowsEndStartsThePopupsGrace) {
  FakeApplication app;
  ASSERT_TRUE(setup_main_window(app).ok());
  auto main = app.fake_window("main");
  ASSERT_NE(main, nullptr);
  app.log().clear();
  // Only Destroyed may start the delay. A window that has merely been asked to close still exists,
  // so popups must not be put on a timer yet.
  main->fire(shell::WindowEvent{shell::WindowEvent::Kind::CloseRequested, {}, {}});
  EXPECT_TRUE(app.log().matching("run_after").empty());  // a close request is not the end yet
  main->fire(shell::WindowEvent{shell::WindowEvent::Kind::Destroyed, {}, {}});
  EXPECT_EQ(app.log().matching("run_after"), std::vector<std::string>{"run_after(5000ms)"});
}

TEST(SetupMainWindow, AStartUpLinkThatMapsIsTheStartUrl) {
  FakeApplication app;
  // Set before setup, which asks for the current link once, at its start.
  app.fake_deep_link().set_current(links({"velmoria://room/abc?x=1"}));
  ASSERT_TRUE(setup_main_window(app).ok());
  app.pump();
  EXPECT_EQ(app.fake_window("main")->engine().web_view().navigations,
            std::vector<std::string>{"https://velmoria.com/room/abc?x=1"});
}

TEST(SetupMainWindow, ADeepLinkComponentErrorMeansHome) {
  FakeApplication app;
  // An error answer from the component is tolerated and setup still succeeds, unlike an
  // application with no component at all, which fails in the last test.
  app.fake_deep_link().set_current(shell::Error{"broken"});
  ASSERT_TRUE(setup_main_window(app).ok());
  app.pump();
  EXPECT_EQ(app.fake_window("main")->engine().web_view().navigations,
            std::vector<std::string>{"https://velmoria.com/"});
}

TEST(SetupMainWindow, TheListenerLoadsLaterLinksInTheMainWindow) {
  FakeApplication app;
  ASSERT_TRUE(setup_main_window(app).ok());
  // Runs the queued engine configuration now, so that the second pump deals only with the new
  // link.
  app.pump();
  auto main = app.fake_window("main");
  main->state().minimized = true;
  app.log().clear();

  // The payload is a JSON array of link texts, hence the raw string.
  app.emit(DEEP_LINK_EVENT, R"(["velmoria://room/xyz"])");
  app.pump();

  // The window's own list holds just this link: the start address was loaded through the engine's
  // Navigate and is recorded there instead.
  EXPECT_EQ(main->navigations(), std::vector<std::string>{"https://velmoria.com/room/xyz"});
  EXPECT_FALSE(main->state().minimized);
  EXPECT_EQ(main->engine().web_view().source, u"https://velmoria.com/room/xyz");
}

TEST(SetupMainWindow, ANotificationClickRaisesTheMainWindowAndLoadsNothing) {
  FakeApplication app;
  ASSERT_TRUE(setup_main_window(app).ok());
  app.pump();
  auto main = app.fake_window("main");
  main->state().minimized = true;
  // Cleared so that the exact list below begins with the emit itself.
  app.log().clear();

  app.emit(std::string{shell::NOTIFICATION_CLICKED_EVENT}, R"("main")");
  app.pump();

  EXPECT_FALSE(main->state().minimized);
  // The window is restored and shown before it is given focus. An exact list also proves that no
  // navigation was asked for.
  EXPECT_EQ(app.log().entries(),
            (std::vector<std::string>{"emit(notification://clicked, \"main\")", "get_window(main)",
                                      "main.unminimize()", "main.show()", "main.set_focus()"}));
  EXPECT_TRUE(main->navigations().empty());
}

TEST(SetupMainWindow, FailuresStopAtTheFailingOperation) {
  {
    FakeApplication app;
    // No deep-link component: setup stops before the window is created.
    app.set_deep_link(nullptr);
    EXPECT_FALSE(setup_main_window(app).ok());
    EXPECT_TRUE(app.create_requests().empty());
  }
  {
    FakeApplication app;
    app.fail_create_window("no engine runtime");
    const auto status = setup_main_window(app);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "no engine runtime");
    EXPECT_EQ(app.listener_count(DEEP_LINK_EVENT), 0u);
    // No call on the window may be logged, since creation itself failed.
    EXPECT_TRUE(app.log().matching("main.").empty());
  }
  {
    FakeApplication app;
    // The window comes into being inside setup, so the fault is planted through this hook, between
    // its creation and the with_webview() call.
    app.on_window_created = [](fake::FakeWindow& window) {
      window.fail("with_webview", "loop is ending");
    };
    const auto status = setup_main_window(app);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "loop is ending");
    EXPECT_EQ(app.listener_count(DEEP_LINK_EVENT), 0u);
    // Nothing ran, so the refused with_webview() left no configuration waiting in the queue.
    EXPECT_EQ(app.pump(), 0u);
  }
}

}  // namespace
}  // namespace velmoria::app
