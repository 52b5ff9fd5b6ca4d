/*
 * Drives the handlers for navigations, new windows, downloads and page loads against a fake
 * application, and checks both the returned decision and the calls the fake logged. A request
 * carries its origin, a page and a gesture number, from which the launch gate decides whether the
 * opener may be called. LAST_LAUNCH_GESTURE, POPUP_COUNTER and OFFLINE_ADDRESSES keep their state
 * from one test to the next, so tests count from the value they find or clear the set first.
 * Pop-up tests take the navigation handler out of the recorded create request, call it as the
 * shell would, and move the fake clock by hand with advance().
 */
#include "app/navigation.h"

#include <gtest/gtest.h>

#include "app/configuration.h"
#include "app/offline_fallback.h"
#include "app/offline_page.h"
#include "fake/fake_shell.h"
#include "test_urls.h"

namespace velmoria::app {
namespace {

using fake::FakeApplication;
using test::parsed;

// Requests made by a service page, which may launch the default handler
// without a gesture.
const shell::RequestOrigin& service_origin() {
  // Gesture 0 means no gesture, so this origin passes the gate on its page alone and uses up no
  // gesture number. That lets many tests share it without affecting one another. Being static, it
  // can be returned by reference and have its address taken, as the offline page test does.
  static const shell::RequestOrigin origin{parsed("https://velmoria.com/room/1"), 0};
  return origin;
}
// Size, position and environment are left at their defaults, which the test for a pop-up without
// geometry relies on.
shell::NewWindowFeatures service_features() {
  shell::NewWindowFeatures features;
  features.origin = service_origin();
  return features;
}
// What a main-window navigation comes to: loaded in place, handed to the
// default handler (and cancelled), or cancelled and handed to no one.
enum class Outcome { InPlace, HandedOut, Dropped };
// The asset host over http: the built-in pages where the shell serves that
// origin itself (Windows), an outside http URL elsewhere.
constexpr Outcome HTTP_ASSET_HOST_OUTCOME =
    SHELL_SERVES_ASSET_HOST_OVER_HTTP ? Outcome::InPlace : Outcome::HandedOut;
// The offline page is refused at an address the fallback has not noted, and the table below notes
// none. Where the shell serves this origin the result is therefore Dropped, not InPlace; elsewhere
// the address is one more http URL and goes to the opener.
constexpr Outcome HTTP_ASSET_OFFLINE_OUTCOME =
    SHELL_SERVES_ASSET_HOST_OVER_HTTP ? Outcome::Dropped : Outcome::HandedOut;

struct MainNavigationCase {
  const char* target;
  // Fixes two expectations at once: the handler's return value and what the opener's log must
  // hold.
  Outcome outcome;
};

class MainNavigation : public ::testing::TestWithParam<MainNavigationCase> {};

// The return value separates InPlace (true) from the other two outcomes (false), and the log then
// separates HandedOut from Dropped. Both checks are needed: for mailto: and file: the handler
// returns the same false.
TEST_P(MainNavigation, LoadsInPlaceOrHandsToTheDefaultHandler) {
  const auto& c = GetParam();
  FakeApplication app;
  const auto target = parsed(c.target);

  EXPECT_EQ(on_main_navigation(app, target, service_origin()), c.outcome == Outcome::InPlace);

  if (c.outcome == Outcome::HandedOut) {
    // The expected text uses the parsed href, not the table's string, because parsing may
    // normalise an address. Comparing the whole log also shows that the opener was called once and
    // nothing else was touched.
    EXPECT_EQ(app.log().entries(),
              std::vector<std::string>{"opener.open_url(" + target.href() + ")"});
  } else {
    EXPECT_TRUE(app.log().entries().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MainNavigation,
    ::testing::Values(
        // trusted
        MainNavigationCase{"https://velmoria.com/room/1", Outcome::InPlace},
        MainNavigationCase{"https://www.velmoria.com/", Outcome::InPlace},
        MainNavigationCase{"https://meet.velmoria.net/x", Outcome::InPlace},
        MainNavigationCase{TEST_ASSET_ORIGIN "/index.html", Outcome::InPlace},
        // data, blob
        MainNavigationCase{"data:text/html,hello", Outcome::InPlace},
        MainNavigationCase{"blob:https://velmoria.com/6f1c", Outcome::InPlace},
        // any https, about
        MainNavigationCase{"https://example.org/page", Outcome::InPlace},
        MainNavigationCase{"https://192.0.2.1/", Outcome::InPlace},
        MainNavigationCase{"about:blank", Outcome::InPlace},
        MainNavigationCase{"about:srcdoc", Outcome::InPlace},
        // everything else goes out
        MainNavigationCase{"http://velmoria.com/", Outcome::HandedOut},
        MainNavigationCase{"http://example.org/", Outcome::HandedOut},
        // where the shell serves no http origin, the asset host over http is
        // any local server, an http URL like the others; where it does
        // (Windows), it is the built-in pages
        MainNavigationCase{"http://velmoria.localhost/index.html?to=x", HTTP_ASSET_HOST_OUTCOME},
        // (the offline page there only where the fallback sent the window)
        MainNavigationCase{"http://velmoria.localhost/offline.html?to=x", HTTP_ASSET_OFFLINE_OUTCOME},
        // ... on the default port only: another port is a local server.
        MainNavigationCase{"http://velmoria.localhost:8123/", Outcome::HandedOut},
        MainNavigationCase{"https://velmoria.localhost/", Outcome::InPlace},  // https: any host stays
        MainNavigationCase{"mailto:someone@example.org", Outcome::HandedOut},
        MainNavigationCase{"tel:+15551234", Outcome::HandedOut},
        MainNavigationCase{"velmoria://room/abc", Outcome::HandedOut},
        MainNavigationCase{"ftp://example.org/f", Outcome::HandedOut},
        MainNavigationCase{"zoommtg://join?x=1", Outcome::HandedOut},
        // but never a local file
        MainNavigationCase{"file:///etc/hosts", Outcome::Dropped},
        MainNavigationCase{"FILE:///proc/self/cwd/evil.sh", Outcome::Dropped},
        MainNavigationCase{"file://localhost/home/u/Downloads/a.sh", Outcome::Dropped},
        MainNavigationCase{"file:///C:/Users/u/evil.exe", Outcome::Dropped},
        MainNavigationCase{"resource:///org/gtk/libgtk/icons/x.png", Outcome::Dropped}));

// The offline page loads only where the offline fallback sent the window;
// any other navigation to it is cancelled and handed to no one, whoever
// asks and whatever its "to".
TEST(MainNavigationOfflinePage, LoadsOnlyAtAnAddressTheFallbackWentTo) {
  // Addresses noted by an earlier test would still be in the set and could let a row below load.
  OFFLINE_ADDRESSES.clear();
  // The noted address carries room/1 as its target. The room/2 row differs from it in the target
  // alone and must still be refused, so a match needs the whole address and not just the page.
  const auto noted = parsed(offline_url_for("https://velmoria.com/room/1"));
  OFFLINE_ADDRESSES.note(noted);
  const shell::RequestOrigin foreign{parsed("https://other.example/"), 0};
  // The gesture lies 100 above the last one spent, so the gate would let this origin launch
  // something. An empty log for it shows that the offline page is held back for its own sake and
  // not because the gate was shut.
  const shell::RequestOrigin clicked{std::nullopt, LAST_LAUNCH_GESTURE.load() + 100};
  struct Case {
    std::string address;
    bool loads;
  };
  // The refused rows include other spellings of the page: one without .html and one with its first
  // letter percent-encoded. Both must be recognised as the offline page, or they would load like
  // index.html in the last row.
  const Case cases[] = {
      {noted.href(), true},
      {offline_url_for("https://other.example/offline-target?x=1"), false},
      {offline_url_for("https://velmoria.com/room/2"), false},
      {std::string(TEST_ASSET_ORIGIN) + "/offline.html", false},
      {std::string(TEST_ASSET_ORIGIN) + "/offline?to=https%3A%2F%2Fvelmoria.com%2Froom%2F1", false},
      {std::string(TEST_ASSET_ORIGIN) + "/%6Fffline.html?to=https%3A%2F%2Fother.example%2F", false},
      // the other built-in pages stay the program's own
      {std::string(TEST_ASSET_ORIGIN) + "/index.html", true},
  };
  for (const Case& c : cases) {
    for (const shell::RequestOrigin* origin : {&service_origin(), &foreign, &clicked}) {
      // A new application for each of the 21 pairs of address and origin keeps the log to a single
      // navigation.
      FakeApplication app;
      SCOPED_TRACE(c.address);
      EXPECT_EQ(on_main_navigation(app, parsed(c.address.c_str()), *origin), c.loads);
      EXPECT_TRUE(app.log().entries().empty());
    }
  }
  // With the set emptied, the address that loaded a moment ago is refused: the permission lies in
  // the set and not in the URL. Clearing also leaves nothing behind for later tests.
  OFFLINE_ADDRESSES.clear();
  FakeApplication app;
  EXPECT_FALSE(on_main_navigation(app, noted, service_origin()));
}

// A failed hand-over must not fall back to loading the address in the window, so the handler
// returns false whether the opener reports an error or there is no opener at all.
TEST(MainNavigationFailure, AnOpenerThatFailsOrIsMissingStillCancels) {
  FakeApplication app;
  app.fake_opener().fail();
  EXPECT_FALSE(on_main_navigation(app, parsed("mailto:a@example.org"), service_origin()));
  // The fake logs the call even though it fails, so one entry proves that the hand-over was tried.
  EXPECT_EQ(app.log().entries().size(), 1u);

  app.set_opener(nullptr);
  EXPECT_FALSE(on_main_navigation(app, parsed("tel:1"), service_origin()));
}

// Unasked, only the program's own pages launch; asked, one gesture buys one
// launch whoever asks, the program's own pages included.

TEST(LaunchGate, ServicePagesLaunchUnaskedAndEveryPageOncePerGesture) {
  struct Step {
    const char* page;  // nullptr: no page (none committed, or the backend does not know who asked)
    std::uint64_t gesture;
    bool launches;
  };
  // Starts above the last gesture spent by earlier tests, since a number at or below that one
  // counts as used. With a last value of 0, g is 10 and the steps spend 10, 11, 12 and 13. The
  // step with g - 1 uses 9, which was never spent itself but is refused because 10 already was.
  const std::uint64_t g = LAST_LAUNCH_GESTURE.load() + 10;
  // The order of the steps matters, because each runs on the state the earlier ones left. The
  // service page is let through with gesture 0 yet refused with the spent gesture g: a request
  // that carries a gesture is judged by its number, even from the service.
  const Step steps[] = {
      {"https://velmoria.com/room", 0, true},       // the service, no gesture
      {"https://meet.velmoria.net/", 0, true},
      {"https://velmoria.com/room", 0, true},       // ... as often as it asks
      {"https://other.example/", 0, false},         // foreign, no gesture
      {nullptr, 0, false},                          // nobody known, no gesture
      {"http://velmoria.com/", 0, false},           // the service's host over http is not its page
      {"data:text/html,x", 0, false},
      {"https://other.example/", g, true},          // a click buys one launch
      {"https://other.example/", g, false},         // ... not two
      {"https://velmoria.com/", g, false},          // ... not even for the service page
      {"https://other.example/", g - 1, false},     // nor an older gesture
      {nullptr, g + 1, true},                       // nobody known: the click still buys one
      {nullptr, g + 1, false},
      {"https://velmoria.com/", g + 2, true},       // the service spends its gesture too
      {"https://velmoria.com/", g + 2, false},      // ... and a burst gets one launch
      {"https://other.example/", g + 2, false},
      {"https://velmoria.com/", 0, true},           // unasked, the service still launches
      {"https://other.example/", g + 3, true},      // the next click buys the next
  };
  for (const Step& step : steps) {
    shell::RequestOrigin origin;
    // A null page leaves the optional empty, which is how a request from an unknown page reaches
    // the gate.
    if (step.page) origin.page = parsed(step.page);
    origin.gesture = step.gesture;
    // The call itself spends the gesture when it answers true, so it may be made just once per
    // step. The message prints page and gesture because several steps share the same page.
    EXPECT_EQ(may_launch(origin), step.launches) << (step.page ? step.page : "(none)") << " " << step.gesture;
  }
}

TEST(LaunchGate, AForeignPageWithoutAGestureIsCancelledQuietly) {
  FakeApplication app;
  const shell::RequestOrigin foreign{parsed("https://other.example/"), 0};
  EXPECT_FALSE(on_main_navigation(app, parsed("mailto:a@example.org"), foreign));
  // The empty braces leave the fields before the origin at their defaults. A new-window request
  // passes through the same gate as a main navigation, so the tel: URL is refused without reaching
  // the opener.
  EXPECT_EQ(on_new_window_requested(app, parsed("tel:1"), shell::NewWindowFeatures{{}, {}, {}, foreign}).kind,
            shell::NewWindowDecision::Kind::Refuse);
  EXPECT_TRUE(app.fake_opener().opened().empty());
  // Its https navigations still load in place.
  EXPECT_TRUE(on_main_navigation(app, parsed("https://other.example/next"), foreign));
}

// New-window requests.

std::string next_popup_label() { return "popup-" + std::to_string(POPUP_COUNTER.load()); }

// Refuse here means that no window is made, not that the URL goes nowhere: the log shows it handed
// to the opener. The data: URL, which the main window would load in place, goes out as well, since
// a new window is built for about URLs and not for this one.
TEST(NewWindow, NonAboutRequestsGoOutAndSpendNoNumber) {
  for (const char* requested :
       {"https://velmoria.com/room", "https://example.org/", "http://velmoria.localhost/",
        "mailto:a@example.org", "data:text/html,x", "velmoria://room"}) {
    FakeApplication app;
    // Read anew for each request, because tests that built pop-ups before this one have moved the
    // counter.
    const auto before = POPUP_COUNTER.load();
    const auto url = parsed(requested);

    const auto decision = on_new_window_requested(app, url, service_features());

    EXPECT_EQ(decision.kind, shell::NewWindowDecision::Kind::Refuse) << requested;
    EXPECT_EQ(decision.window, nullptr);
    EXPECT_EQ(POPUP_COUNTER.load(), before) << requested;
    EXPECT_EQ(app.log().entries(),
              std::vector<std::string>{"opener.open_url(" + url.href() + ")"});
    EXPECT_TRUE(app.create_requests().empty());
  }
}

// The requests come from the service page, which may launch without a gesture, so the empty log is
// due to the URL and not to the gate.
TEST(NewWindow, LocalFileRequestsAreRefusedAndGoNowhere) {
  for (const char* requested :
       {"file:///proc/self/cwd/evil.sh", "file:///home/u/Downloads/evil.sh", "File://localhost/etc/passwd",
        "resource:///org/gtk/x"}) {
    FakeApplication app;
    const auto before = POPUP_COUNTER.load();

    const auto decision = on_new_window_requested(app, parsed(requested), service_features());

    EXPECT_EQ(decision.kind, shell::NewWindowDecision::Kind::Refuse) << requested;
    EXPECT_EQ(decision.window, nullptr);
    EXPECT_EQ(POPUP_COUNTER.load(), before) << requested;
    EXPECT_TRUE(app.log().entries().empty()) << requested;
  }
}

// There is no origin argument and hence no gate here, and the function makes no exception for the
// built-in pages: index.html goes out too. The expected list is also in the order of the calls,
// with the file: and resource: URLs left out.
TEST(OpenExternally, HandsEveryUrlOutButALocalFile) {
  FakeApplication app;
  for (const char* url : {"file:///etc/hosts", "resource:///a", "https://example.org/f", "mailto:a@b.c",
                          "smb://server/share", TEST_ASSET_ORIGIN "/index.html"})
    open_externally(app, parsed(url));
  EXPECT_EQ(app.fake_opener().opened(),
            (std::vector<std::string>{"https://example.org/f", "mailto:a@b.c", "smb://server/share",
                                      TEST_ASSET_ORIGIN "/index.html"}));
  EXPECT_TRUE(is_local_file_url(parsed("file:///")));
  // The scheme merely begins with the letters "file". A comparison that stopped before the colon
  // would wrongly take it for a local file.
  EXPECT_FALSE(is_local_file_url(parsed("filesystem:https://velmoria.com/temporary/a")));
}

// The features carry no origin, neither page nor gesture, and the pop-up is still built: an about
// request launches nothing, so it needs no permission from the gate.
TEST(NewWindow, AboutRequestBuildsAHiddenPopupWithTheRequestedFeatures) {
  FakeApplication app;
  // Must be read before the request, which takes this number and moves the counter on.
  const std::string label = next_popup_label();
  // The handle is opaque to the handler, so any shared pointer will do. The later comparison is by
  // pointer and shows that the very same handle reached the new window.
  auto environment = std::make_shared<int>(7);
  shell::NewWindowFeatures features;
  features.size = shell::LogicalSize{420, 300};
  features.position = shell::LogicalPosition{10, 20};
  features.environment.handle = environment;

  const auto decision = on_new_window_requested(app, parsed("about:srcdoc"), features);

  ASSERT_EQ(decision.kind, shell::NewWindowDecision::Kind::UseWindow);
  ASSERT_NE(decision.window, nullptr);
  EXPECT_EQ(decision.window->label(), label);
  EXPECT_EQ(decision.window, app.get_window(label));
  EXPECT_TRUE(app.fake_opener().opened().empty());

  ASSERT_EQ(app.create_requests().size(), 1u);
  const auto& a = app.create_requests()[0];
  EXPECT_EQ(a.label, label);
  EXPECT_EQ(a.url.kind, shell::WebViewUrl::Kind::External);
  EXPECT_EQ(a.url.value, "about:blank");  // whichever about URL was asked for
  ASSERT_TRUE(a.inner_size);
  EXPECT_EQ(a.inner_size->width, 420);
  EXPECT_EQ(a.inner_size->height, 300);
  ASSERT_TRUE(a.position);
  EXPECT_EQ(a.position->x, 10);
  EXPECT_EQ(a.position->y, 20);
  EXPECT_EQ(a.environment.handle, environment);
  EXPECT_FALSE(a.visible);
  // This handler is how the pop-up learns the real address it is meant to open; without it the
  // hidden window could never pass that address on.
  EXPECT_TRUE(a.on_navigation);
  // Everything else at the shell's defaults.
  const shell::WindowAttributes defaults;
  EXPECT_FALSE(a.on_new_window);
  EXPECT_FALSE(a.on_page_load);
  EXPECT_TRUE(a.main_frame_init_scripts.empty());
  EXPECT_EQ(a.title, defaults.title);
  EXPECT_EQ(a.decorations, defaults.decorations);
  EXPECT_EQ(a.center, defaults.center);
  EXPECT_EQ(a.resizable, defaults.resizable);
  EXPECT_FALSE(a.min_inner_size);
  EXPECT_FALSE(a.background_color);
}

TEST(NewWindow, WithoutRequestedGeometryThePopupHasNone) {
  FakeApplication app;
  ASSERT_EQ(on_new_window_requested(app, parsed("about:blank"), service_features()).kind,
            shell::NewWindowDecision::Kind::UseWindow);
  // at() throws when no request was recorded, so a missing window fails the test instead of
  // reading past the end.
  EXPECT_FALSE(app.create_requests().at(0).inner_size);
  EXPECT_FALSE(app.create_requests().at(0).position);
}

TEST(NewWindow, NumbersAreConsecutiveAndSpentWhenTheBuildFails) {
  FakeApplication app;
  const std::uint64_t start = POPUP_COUNTER.load();
  // Names the k-th label counted from the counter's value at the start. If start is 7, the three
  // requests below take popup-7, popup-8 (whose build fails) and popup-9, and the counter ends at
  // 10.
  const auto label = [start](std::uint64_t k) { return "popup-" + std::to_string(start + k); };

  EXPECT_EQ(on_new_window_requested(app, parsed("about:blank"), service_features()).window->label(), label(0));
  app.fail_create_window();
  const auto refused = on_new_window_requested(app, parsed("about:blank"), service_features());
  EXPECT_EQ(refused.kind, shell::NewWindowDecision::Kind::Refuse);
  EXPECT_EQ(refused.window, nullptr);
  EXPECT_TRUE(app.fake_opener().opened().empty());
  app.succeed_create_window();
  EXPECT_EQ(on_new_window_requested(app, parsed("about:blank"), service_features()).window->label(), label(2));

  // The fake records a create request even when it then fails it, which is why there are three
  // entries for two windows and why the failed one's label can be checked.
  ASSERT_EQ(app.create_requests().size(), 3u);
  EXPECT_EQ(app.create_requests()[1].label, label(1));
  EXPECT_EQ(POPUP_COUNTER.load(), start + 3);
}

TEST(NewWindow, LabelsHaveNoLeadingZerosOrSign) {
  FakeApplication app;
  const auto decision = on_new_window_requested(app, parsed("about:blank"), service_features());
  const std::string& label = decision.window->label();
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix. The prefix is six characters long, hence the substr(6) below.
  ASSERT_EQ(label.rfind("popup-", 0), 0u);
  const std::string digits = label.substr(6);
  ASSERT_FALSE(digits.empty());
  // A lone zero is a proper number; something like "007" is not.
  EXPECT_TRUE(digits == "0" || digits.front() != '0');
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
}

// How many hidden pop-ups there may be, and for how long.

TEST(PopupLimit, AtMostFourAtATimeAndARefusalSpendsNoNumber) {
  FakeApplication app;
  app.add_window("main");
  const std::uint64_t start = POPUP_COUNTER.load();
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < MAX_HIDDEN_POPUPS; ++i) {
    const auto decision = on_new_window_requested(app, parsed("about:blank"), service_features());
    ASSERT_EQ(decision.kind, shell::NewWindowDecision::Kind::UseWindow) << i;
    labels.push_back(decision.window->label());
  }
  // Pins the value, because the rest of the test writes the limit as a plain 4.
  EXPECT_EQ(MAX_HIDDEN_POPUPS, 4u);
  EXPECT_EQ(open_hidden_popups(app), 4u);

  for (const char* requested : {"about:blank", "about:srcdoc", "about:blank"}) {
    app.log().clear();
    const auto refused = on_new_window_requested(app, parsed(requested), service_features());
    EXPECT_EQ(refused.kind, shell::NewWindowDecision::Kind::Refuse) << requested;
    EXPECT_EQ(refused.window, nullptr);
    // Neither a window nor a timer may appear in the log: the limit is checked before anything is
    // built, so a refusal leaves nothing to undo and no number spent.
    EXPECT_TRUE(app.log().matching("create_window").empty()) << requested;
    EXPECT_TRUE(app.log().matching("run_after").empty()) << requested;
    EXPECT_EQ(POPUP_COUNTER.load(), start + 4) << requested;
  }
  EXPECT_EQ(app.create_requests().size(), 4u);

  // Other requests are not limited by the pop-ups.
  EXPECT_EQ(on_new_window_requested(app, parsed("https://example.org/x"), service_features()).kind,
            shell::NewWindowDecision::Kind::Refuse);
  EXPECT_EQ(app.fake_opener().opened(), std::vector<std::string>{"https://example.org/x"});

  // One closes: the next request gets a pop-up, with the next number.
  ASSERT_TRUE(app.fake_window(labels[1])->close().ok());
  const auto next = on_new_window_requested(app, parsed("about:blank"), service_features());
  ASSERT_EQ(next.kind, shell::NewWindowDecision::Kind::UseWindow);
  EXPECT_EQ(next.window->label(), "popup-" + std::to_string(start + 4));
  EXPECT_EQ(open_hidden_popups(app), 4u);
  EXPECT_EQ(on_new_window_requested(app, parsed("about:blank"), service_features()).kind,
            shell::NewWindowDecision::Kind::Refuse);
  // The main window is never closed or counted.
  EXPECT_FALSE(app.fake_window("main")->closed());
}

TEST(PopupLimit, OnlyPopupWindowsCount) {
  FakeApplication app;
  // Labels close to the pattern: "popup" lacks the dash, and "xpopup-1" has the right text in the
  // wrong place. A window counts when its label begins with "popup-".
  for (const char* label : {"main", "settings", "popup", "xpopup-1"}) app.add_window(label);
  EXPECT_EQ(open_hidden_popups(app), 0u);
  app.add_window("popup-12");
  EXPECT_EQ(open_hidden_popups(app), 1u);
}

TEST(PopupLifetime, APopupStillOpenAfterThirtySecondsIsClosed) {
  FakeApplication app;
  auto main = app.add_window("main");
  const auto decision = on_new_window_requested(app, parsed("about:blank"), service_features());
  ASSERT_EQ(decision.kind, shell::NewWindowDecision::Kind::UseWindow);
  const std::string label = decision.window->label();
  // Holding the window here keeps it readable after the application has let it go, so closed() can
  // still be asked at the end.
  auto popup = app.fake_window(label);
  EXPECT_EQ(POPUP_BLANK_LIFETIME, std::chrono::seconds{30});
  EXPECT_TRUE(app.log().contains("run_after(30000ms)"));
  EXPECT_EQ(app.pending_timers(), 1u);

  // Content written into it keeps it on about URLs, which it may load.
  EXPECT_TRUE(app.create_requests().at(0).on_navigation(parsed("about:blank"), service_origin()));
  // One millisecond short of the limit no timer fires; the single millisecond below then reaches
  // it exactly. advance() returns how many timers fired, so the two calls give 0 and 1.
  EXPECT_EQ(app.advance(POPUP_BLANK_LIFETIME - std::chrono::milliseconds{1}), 0u);
  EXPECT_FALSE(popup->closed());

  app.log().clear();
  EXPECT_EQ(app.advance(std::chrono::milliseconds{1}), 1u);
  EXPECT_TRUE(popup->closed());
  EXPECT_EQ(app.get_window(label), nullptr);
  EXPECT_EQ(app.log().matching(label + ".close"), std::vector<std::string>{label + ".close()"});
  EXPECT_TRUE(app.fake_opener().opened().empty());
  EXPECT_FALSE(main->closed());
  EXPECT_EQ(app.pending_timers(), 0u);
}

// The first pop-up opens at 0 s and the second at 10 s, so their times end at 30 s and 40 s. The
// first is already gone when its timer fires, and that must do nothing to it or to the second.
TEST(PopupLifetime, EachPopupHasItsOwnTimeAndOneThatPassedItsAddressOnIsLeftAlone) {
  FakeApplication app;
  const auto first = on_new_window_requested(app, parsed("about:blank"), service_features()).window->label();
  app.advance(std::chrono::seconds{10});
  const auto second = on_new_window_requested(app, parsed("about:blank"), service_features()).window->label();
  // The first passes a real address on and closes at once.
  EXPECT_FALSE(app.create_requests().at(0).on_navigation(parsed("https://example.org/"), service_origin()));
  EXPECT_EQ(app.get_window(first), nullptr);

  app.log().clear();
  app.advance(std::chrono::seconds{20});  // the first's time is over
  // The dot ends the label, so that a search for popup-1 does not also find popup-12.
  EXPECT_TRUE(app.log().matching(first + ".").empty());
  EXPECT_NE(app.fake_window(second), nullptr);
  app.advance(std::chrono::seconds{10});  // and now the second's
  EXPECT_EQ(app.fake_window(second), nullptr);
  EXPECT_EQ(app.log().matching(second + ".close"), std::vector<std::string>{second + ".close()"});
}

// The window is built before its timer is asked for. When the timer fails, the new window has to
// be closed again, or it would stay hidden with nothing to end it.
TEST(PopupLifetime, APopupWhoseLifeCannotBeBoundedIsNotKept) {
  FakeApplication app;
  app.fail_run_after();
  const std::uint64_t before = POPUP_COUNTER.load();
  const auto decision = on_new_window_requested(app, parsed("about:blank"), service_features());
  EXPECT_EQ(decision.kind, shell::NewWindowDecision::Kind::Refuse);
  EXPECT_EQ(decision.window, nullptr);
  // One create request but no pop-up left open: the window did exist for a moment, which is what
  // sets this refusal apart from one made by the limit.
  ASSERT_EQ(app.create_requests().size(), 1u);
  EXPECT_EQ(open_hidden_popups(app), 0u);
  EXPECT_EQ(POPUP_COUNTER.load(), before + 1);  // a window was tried: its number is spent
}

TEST(PopupGraceAfterMain, HiddenPopupsLeftFiveSecondsAfterTheMainWindowAreClosed) {
  FakeApplication app;
  auto main = app.add_window("main");
  const auto idle = on_new_window_requested(app, parsed("about:blank"), service_features()).window->label();
  const auto busy = on_new_window_requested(app, parsed("about:blank"), service_features()).window->label();
  const auto late = on_new_window_requested(app, parsed("about:blank"), service_features()).window->label();
  ASSERT_EQ(open_hidden_popups(app), 3u);

  EXPECT_EQ(POPUP_GRACE_AFTER_MAIN, std::chrono::seconds{5});
  // Building the pop-ups logged their own 30-second timers. Clearing them lets the next check show
  // that one 5-second timer serves all the pop-ups.
  app.log().clear();
  on_main_window_destroyed(app);
  EXPECT_EQ(app.log().entries(), std::vector<std::string>{"run_after(5000ms)"});
  EXPECT_EQ(open_hidden_popups(app), 3u);  // nothing closes at once

  // Within the grace one passes its address on (and closes itself).
  app.advance(std::chrono::seconds{2});
  EXPECT_FALSE(app.create_requests().at(2).on_navigation(parsed("https://example.org/late"), service_origin()));
  EXPECT_EQ(app.get_window(late), nullptr);
  ASSERT_EQ(app.fake_opener().opened().size(), 1u);

  // 2 s and 2.999 s make 4.999 s, just inside the grace; the next millisecond completes it. The
  // pop-ups' own 30 seconds are far from over, so it is the grace that closes them.
  app.advance(std::chrono::seconds{3} - std::chrono::milliseconds{1});
  EXPECT_EQ(open_hidden_popups(app), 2u);
  app.advance(std::chrono::milliseconds{1});
  EXPECT_EQ(open_hidden_popups(app), 0u);
  EXPECT_EQ(app.get_window(idle), nullptr);
  EXPECT_EQ(app.get_window(busy), nullptr);
  EXPECT_EQ(app.fake_opener().opened().size(), 1u);  // the closed ones handed nothing out
  EXPECT_FALSE(main->closed());  // only pop-ups are closed
}

TEST(PopupGraceAfterMain, WithoutATimerThePopupsCloseAtOnce) {
  FakeApplication app;
  (void)on_new_window_requested(app, parsed("about:blank"), service_features());
  (void)on_new_window_requested(app, parsed("about:blank"), service_features());
  ASSERT_EQ(open_hidden_popups(app), 2u);
  // The failure is switched on only after the pop-ups exist, because building one needs a working
  // timer as well.
  app.fail_run_after();
  on_main_window_destroyed(app);
  EXPECT_EQ(open_hidden_popups(app), 0u);
}

// A timer may fire after its pop-up has gone, so a label that finds no window must end with the
// lookup. A close that fails is logged and otherwise passed over.
TEST(PopupLifetime, ClosingAGoneOrFailingPopupIsIgnored) {
  FakeApplication app;
  on_popup_lifetime_over(app, "popup-999999");
  EXPECT_EQ(app.log().entries(), std::vector<std::string>{"get_window(popup-999999)"});
  auto popup = app.add_window("popup-7");
  popup->fail("close");
  on_popup_lifetime_over(app, "popup-7");
  EXPECT_TRUE(app.log().contains("popup-7.close()"));
}

// Pop-up navigation, through the handler the pop-up was built with.

struct PopupFixture {
  // Declared first and so destroyed last: the window and the handler below come from this
  // application and must not outlive it.
  FakeApplication app;
  std::shared_ptr<fake::FakeWindow> popup;
  shell::NavigationHandler handler;

  PopupFixture() {
    const auto decision = on_new_window_requested(app, parsed("about:blank"), service_features());
    popup = app.fake_window(decision.window->label());
    handler = app.create_requests().at(0).on_navigation;
    // Drops the entries made while building the pop-up, so that tests can compare the whole log
    // with what one navigation did.
    app.log().clear();
  }
};

TEST(PopupNavigation, AboutUrlsStay) {
  PopupFixture f;
  EXPECT_TRUE(f.handler(parsed("about:blank"), service_origin()));
  EXPECT_TRUE(f.handler(parsed("about:srcdoc"), service_origin()));
  EXPECT_TRUE(f.app.log().entries().empty());
  EXPECT_FALSE(f.popup->closed());
}

// The log fixes the order: the address goes to the opener first, and then the window is looked up
// by its label and closed. Closing first would end the pop-up before its address had been passed
// on. The data: URL goes out too, although the main window would keep it.
TEST(PopupNavigation, ARealUrlOpensExternallyThenThePopupCloses) {
  for (const char* target : {"https://velmoria.com/doc", "https://example.org/", "data:text/html,x",
                             "mailto:a@example.org"}) {
    PopupFixture f;
    const auto url = parsed(target);
    const std::string label = f.popup->label();

    EXPECT_FALSE(f.handler(url, service_origin())) << target;

    EXPECT_EQ(f.app.log().entries(),
              (std::vector<std::string>{"opener.open_url(" + url.href() + ")",
                                        "get_window(" + label + ")", label + ".close()"}));
    EXPECT_TRUE(f.popup->closed());
    EXPECT_EQ(f.app.get_window(label), nullptr);
  }
}

// Unlike a refused new-window request, here a window already exists, so dropping the URL is not
// enough and the pop-up still has to be closed.
TEST(PopupNavigation, ALocalFileIsHandedToNoOneAndThePopupCloses) {
  for (const char* target : {"file:///proc/self/cwd/evil.sh", "resource:///org/x"}) {
    PopupFixture f;
    const std::string label = f.popup->label();

    EXPECT_FALSE(f.handler(parsed(target), service_origin())) << target;

    EXPECT_TRUE(f.app.fake_opener().opened().empty()) << target;
    EXPECT_TRUE(f.app.log().matching("opener.").empty()) << target;
    EXPECT_TRUE(f.popup->closed()) << target;
  }
}

// The answer stays false however the closing goes, since loading the address in the hidden window
// would open it a second time.
TEST(PopupNavigation, CancelsWhenClosingFailsOrThePopupIsGone) {
  PopupFixture f;
  f.popup->fail("close");
  EXPECT_FALSE(f.handler(parsed("https://example.org/"), service_origin()));
  EXPECT_EQ(f.app.fake_opener().opened().size(), 1u);

  f.popup->succeed("close");
  // Closed by hand, so the handler's next lookup finds no window. The second address still reaches
  // the opener, which makes two in all, but no call is made on the pop-up itself.
  ASSERT_TRUE(f.popup->close().ok());
  f.app.log().clear();
  EXPECT_FALSE(f.handler(parsed("https://example.org/2"), service_origin()));
  EXPECT_EQ(f.app.fake_opener().opened().size(), 2u);
  EXPECT_TRUE(f.app.log().matching(f.popup->label() + ".").empty());
}

// Downloads started by the main window's pages.

struct DownloadCase {
  const char* page;       // the committed page; null: none yet
  const char* requester;  // the frame that vouched; null: nobody
  const char* referrer;   // null: no Referer
  const char* source;     // null: does not parse
  shell::DownloadDecision decision;
};

class MainDownload : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(MainDownload, OnlyTheServicePagesDownloadsAreSaved) {
  const auto& c = GetParam();
  // Fields not set below stay empty, so a null in the table reaches the handler as a fact that is
  // not known.
  shell::DownloadRequest request;
  if (c.page) request.page = parsed(c.page);
  if (c.requester) request.requester = parsed(c.requester);
  if (c.referrer) request.referrer = parsed(c.referrer);
  if (c.source) request.source = parsed(c.source);
  EXPECT_EQ(on_main_download(request), c.decision)
      << "page " << (c.page ? c.page : "-") << ", requester " << (c.requester ? c.requester : "-")
      << ", referrer " << (c.referrer ? c.referrer : "-") << ", source " << (c.source ? c.source : "-");
}

constexpr auto Save = shell::DownloadDecision::Save;
constexpr auto Cancel = shell::DownloadDecision::Cancel;
constexpr const char* SERVICE_PAGE = "https://velmoria.com/room/1";
constexpr const char* SERVICE_FRAME = "https://velmoria.com/";
INSTANTIATE_TEST_SUITE_P(
    Table, MainDownload,
    ::testing::Values(
        // A service page, and a service frame in it, start a download of the service's own: saved.
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, "https://velmoria.com/room/1", "https://velmoria.com/f/a.pdf", Save},
        DownloadCase{SERVICE_PAGE, "https://meet.velmoria.net/", "https://meet.velmoria.net/",
                     "https://www.velmoria.com/a.pdf", Save},
        DownloadCase{TEST_ASSET_ORIGIN "/offline.html", TEST_ASSET_ORIGIN "/",
                     TEST_ASSET_ORIGIN "/offline.html",
                     TEST_ASSET_ORIGIN "/icon.svg", Save},
        // Without a Referer the voucher and the file's own host decide.
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, nullptr, "https://velmoria.com/f/a.pdf", Save},
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, nullptr, "blob:https://velmoria.com/6f1c-22", Save},
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, nullptr, "blob:https://meet.velmoria.net/6f1c-22", Save},
        // A file that is not on a trusted host: cancelled, whoever asks.
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, "https://meet.velmoria.net/", "https://cdn.example/a.pdf", Cancel},
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, "https://velmoria.com/", "https://other.example/frame.html", Cancel},
        DownloadCase{"https://www.velmoria.com/", SERVICE_FRAME, "https://www.velmoria.com/x", "data:text/plain,a",
                     Cancel},
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, nullptr, "data:application/x-sh,echo", Cancel},
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, nullptr, "http://velmoria.com/f/a.pdf", Cancel},
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, nullptr, "blob:https://other.example/6f1c-22", Cancel},
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, nullptr, "blob:http://velmoria.com/6f1c-22", Cancel},
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, nullptr, "blob:null/6f1c-22", Cancel},
        // Nobody vouched (a foreign frame's request carrying the service page as Referer): cancelled.
        DownloadCase{SERVICE_PAGE, nullptr, "https://velmoria.com/iframe-host.html", "https://velmoria.com/f/a.pdf",
                     Cancel},
        DownloadCase{SERVICE_PAGE, nullptr, nullptr, "blob:https://velmoria.com/6f1c-22", Cancel},
        DownloadCase{SERVICE_PAGE, "https://other.example/", "https://velmoria.com/", "https://velmoria.com/a", Cancel},
        // A foreign Referer: cancelled.
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, "https://other.example/frame.html", "https://velmoria.com/f/a.pdf",
                     Cancel},
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, "http://velmoria.com/", "https://velmoria.com/f/a.pdf", Cancel},
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, "https://velmoria.com.evil.org/", "https://velmoria.com/a", Cancel},
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, "about:blank", "https://velmoria.com/a", Cancel},
        // The window shows a foreign page: cancelled.
        DownloadCase{"https://other.example/", SERVICE_FRAME, "https://velmoria.com/x", "https://velmoria.com/a", Cancel},
        DownloadCase{"http://velmoria.com/", SERVICE_FRAME, "https://velmoria.com/x", "https://velmoria.com/a", Cancel},
        DownloadCase{"about:blank", SERVICE_FRAME, "https://velmoria.com/x", "https://velmoria.com/a", Cancel},
        DownloadCase{"data:text/html,x", SERVICE_FRAME, "https://velmoria.com/x", "https://velmoria.com/a", Cancel},
        DownloadCase{nullptr, SERVICE_FRAME, "https://velmoria.com/x", "https://velmoria.com/a", Cancel},
        DownloadCase{"https://other.example/", SERVICE_FRAME, nullptr, "blob:https://velmoria.com/6f1c-22", Cancel},
        // Nothing known of what is downloaded: cancelled.
        DownloadCase{SERVICE_PAGE, SERVICE_FRAME, "https://velmoria.com/room/1", nullptr, Cancel}));

// Page loads of the main window.

struct PageLoadCase {
  const char* url;
  shell::PageLoadPhase phase;
  // Whether the handler must switch the frame on, for a window that starts without one.
  bool frame_on;
};

class MainPageLoad : public ::testing::TestWithParam<PageLoadCase> {};

TEST_P(MainPageLoad, UntrustedPagesGetTheFrameBackWhenTheyStart) {
  const auto& c = GetParam();
  fake::FakeWindow window("main", fake::make_call_log());
  // Starts without a frame, so finding one afterwards can only be the handler's doing.
  window.state().decorated = false;

  on_main_page_load(window, parsed(c.url), c.phase);

  if (c.frame_on) {
    EXPECT_TRUE(window.state().decorated);
  } else {
    EXPECT_FALSE(window.state().decorated);
  }
  // For a service page the count must be 0, not merely the frame off: the handler leaves the frame
  // as it is and does not switch it off itself.
  EXPECT_EQ(window.engine().calls().log().matching("main.set_decorations").size(),
            c.frame_on ? 1u : 0u);
}

using Phase = shell::PageLoadPhase;
// The same address gives true at Started and false at Finished, so the frame comes back as the
// load begins and is not asked for twice. The offline page over http counts as built-in only where
// the shell serves that origin, hence the negated constant.
INSTANTIATE_TEST_SUITE_P(
    Table, MainPageLoad,
    ::testing::Values(PageLoadCase{"https://example.org/", Phase::Started, true},
                      PageLoadCase{"https://example.org/", Phase::Finished, false},
                      PageLoadCase{"data:text/html,x", Phase::Started, true},
                      PageLoadCase{"about:blank", Phase::Started, true},
                      PageLoadCase{"http://velmoria.com/", Phase::Started, true},
                      PageLoadCase{"https://velmoria.com.evil.org/", Phase::Started, true},
                      PageLoadCase{"https://velmoria.com/room", Phase::Started, false},
                      PageLoadCase{"https://www.velmoria.com/", Phase::Started, false},
                      PageLoadCase{TEST_ASSET_ORIGIN "/index.html", Phase::Started,
                                   false},
                      PageLoadCase{"http://velmoria.localhost/offline.html", Phase::Started,
                                   !SHELL_SERVES_ASSET_HOST_OVER_HTTP},
                      PageLoadCase{"http://velmoria.localhost:8123/", Phase::Started, true}));

TEST(MainPageLoadFrame, AskedAlsoWhenAlreadyOnAndAFailureIsIgnored) {
  fake::FakeWindow window("main", fake::make_call_log());
  // The frame is already on, yet both loads log a call: the handler asks without looking at the
  // present state. The second call is made to fail, and the test simply goes on, since the result
  // is not passed to the caller.
  window.state().decorated = true;
  on_main_page_load(window, parsed("https://example.org/"), Phase::Started);
  window.fail("set_decorations");
  on_main_page_load(window, parsed("https://example.org/"), Phase::Started);
  EXPECT_EQ(window.engine().calls().log().entries(),
            (std::vector<std::string>{"main.set_decorations(true)", "main.set_decorations(true)"}));
}

}  // namespace
}  // namespace velmoria::app
