/*
 * Checks what a second start of the program does to the one already running: its command line goes
 * to the deep-link component first, and then the main window is unminimised, shown and focused.
 * The first tests run on a fake application and compare its ordered log. The later ones use
 * RunningClient, which joins the real component and setup routine to the fake shell, and pump the
 * application before they read where the window navigated.
 */
#include "app/second_instance.h"

#include <gtest/gtest.h>

#include "app/configuration.h"
#include "app/main_window.h"
#include "fake/fake_shell.h"
#include "shell/deep_link.h"

namespace velmoria::app {
namespace {

using fake::FakeApplication;

TEST(RaiseMainWindow, UnminimisesShowsAndFocusesInThatOrder) {
  FakeApplication app;
  auto main = app.add_window("main");
  main->state().minimized = true;
  main->state().visible = false;

  EXPECT_EQ(raise_main_window(app), main);

  EXPECT_EQ(app.log().entries(),
            (std::vector<std::string>{"get_window(main)", "main.unminimize()", "main.show()",
                                      "main.set_focus()"}));
  EXPECT_FALSE(main->state().minimized);
  EXPECT_TRUE(main->state().visible);
  EXPECT_TRUE(main->state().focused);
}

TEST(RaiseMainWindow, EachFailureIsIgnoredAndTheNextStepRuns) {
  for (const char* failing : {"unminimize", "show", "set_focus"}) {
    FakeApplication app;
    auto main = app.add_window("main");
    main->fail(failing);
    EXPECT_EQ(raise_main_window(app), main) << failing;
    // Four entries are the window lookup and the three steps, so the failed step was logged and
    // those after it still ran.
    EXPECT_EQ(app.log().entries().size(), 4u) << failing;
  }
}

TEST(RaiseMainWindow, NoMainWindowGivesNothing) {
  FakeApplication app;
  // Another window is open to show that the lookup goes by the label `main` and does not settle
  // for whatever window there is.
  auto popup = app.add_window("popup-0");
  EXPECT_EQ(raise_main_window(app), nullptr);
  EXPECT_EQ(app.log().entries(), std::vector<std::string>{"get_window(main)"});
}

TEST(OnSecondInstance, HandsTheArgumentsToTheDeepLinkComponentThenRaises) {
  FakeApplication app;
  app.add_window("main");
  on_second_instance(app, {"/usr/bin/velmoria", "velmoria://room/xyz"}, "/home/u");
  EXPECT_EQ(app.log().entries(),
            (std::vector<std::string>{"deep_link.handle_cli(/usr/bin/velmoria, velmoria://room/xyz)",
                                      "get_window(main)", "main.unminimize()", "main.show()",
                                      "main.set_focus()"}));
}

TEST(OnSecondInstance, WithoutComponentOrWindowNothingBreaks) {
  FakeApplication app;
  app.set_deep_link(nullptr);
  on_second_instance(app, {"velmoria"}, "");
  EXPECT_EQ(app.log().entries(), std::vector<std::string>{"get_window(main)"});
}

// A second start end to end: the real deep-link component, the setup routine
// and its listener over the fake shell.
struct RunningClient {
  FakeApplication app;
  std::unique_ptr<shell::DeepLinkComponent> component =
      shell::make_deep_link_component({std::string{DEEP_LINK_SCHEME}});
  std::shared_ptr<fake::FakeWindow> main;

  explicit RunningClient(std::vector<std::string> argv = {"velmoria"}) {
    // The application is given a bare pointer while `component` owns the object, so the two are
    // kept together in this struct.
    app.set_deep_link(component.get());
    // Comes before the setup routine, so that a link in the program's own arguments is known by
    // the time the start URL is chosen.
    EXPECT_TRUE(component->initialize(app, shell::Context{}, argv).ok());
    EXPECT_TRUE(setup_main_window(app).ok());
    app.pump();
    main = app.fake_window("main");
    // Starts minimised so that a test can see whether the raise took place.
    main->state().minimized = true;
  }
};

TEST(SecondStart, ALinkOfTheSchemeLoadsItsInAppUrlAndRaises) {
  RunningClient client;
  on_second_instance(client.app, {"velmoria", "velmoria://room/xyz"}, "/");
  client.app.pump();
  EXPECT_EQ(client.main->navigations(), std::vector<std::string>{"https://velmoria.com/room/xyz"});
  EXPECT_FALSE(client.main->state().minimized);
  EXPECT_TRUE(client.main->state().focused);
}

TEST(SecondStart, OtherCommandLinesOnlyRaise) {
  // No link, two links, an https address, and the scheme without `//`: none of them may navigate,
  // yet each still restores the window.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"velmoria"},
        std::vector<std::string>{"velmoria", "velmoria://room/a", "velmoria://room/b"},
        std::vector<std::string>{"velmoria", "https://velmoria.com/room"},
        std::vector<std::string>{"velmoria", "velmoria:https://evil.example/"}}) {
    RunningClient client;
    on_second_instance(client.app, args, "/");
    client.app.pump();
    EXPECT_TRUE(client.main->navigations().empty()) << args.back();
    EXPECT_FALSE(client.main->state().minimized) << args.back();
  }
}

TEST(StartUp, TheProgramsOwnLinkIsTheStartUrl) {
  // The scheme is matched whatever its case, and the query is carried over to the https address.
  RunningClient client({"velmoria", "VELMORIA://room/abc?x=1"});
  EXPECT_EQ(client.main->engine().web_view().navigations,
            std::vector<std::string>{"https://velmoria.com/room/abc?x=1"});
}

}  // namespace
}  // namespace velmoria::app
