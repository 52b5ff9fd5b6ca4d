// The Win32 backend with the program's own routines, driven through the
// stand-in engine: the engine configuration with each required step failing
// and each optional one missing, the navigation rows, the pop-up flow and
// its cap, bridge calls by who really sent them, the built-in pages,
// downloads, permissions by frame, the crash loop and the frame policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/built_in_assets.h"
#include "app/deep_links.h"
#include "program_fixture.h"
#include "shell/win32/script_dialogs.h"
#include "shell/win32/state_folder.h"

namespace velmoria::test::standin {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t SERVICE[] = L"https://velmoria.com/";
constexpr char START_NAVIGATION[] = "ICoreWebView2::Navigate(https://velmoria.com/)";
constexpr char TOKEN[] = "VelmoriaDesktop/1.1.0";

// ---- The engine configuration ------------------------------------------------

TEST_F(ProgramTest, AWholeConfigurationSetsEverySettingAndLoadsTheStartUrl) {
  start();
  EXPECT_EQ(error_output(), "");
  WebView& view = main_view();
  EXPECT_EQ(view.settings().value("IsStatusBarEnabled"), FALSE);
  EXPECT_EQ(view.settings().value("AreBrowserAcceleratorKeysEnabled"), FALSE);
  EXPECT_EQ(view.settings().value("IsSwipeNavigationEnabled"), FALSE);
  EXPECT_EQ(utf8(view.settings().user_agent()), utf8(Settings::ENGINE_USER_AGENT) + " " + TOKEN);
  EXPECT_GE(view.ContextMenuRequested.size(), 1u);
  EXPECT_GE(view.PermissionRequested.size(), 1u);
  EXPECT_EQ(engine().calls_starting(START_NAVIGATION).size(), 1u);
  // The splash page came first, from the asset host.
  ASSERT_FALSE(view.navigations().empty());
  EXPECT_EQ(view.navigations().front(), L"http://velmoria.localhost/index.html");
  // The engine was started as the shell's defaults say.
  ASSERT_EQ(engine().environments().size(), 1u);
  const EnvironmentCreation& creation = engine().environments()[0]->creation();
  EXPECT_EQ(creation.additional_browser_arguments, L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  EXPECT_NE(creation.user_data_folder.find(L"\\AppData\\Local\\"), std::wstring::npos) << utf8(creation.user_data_folder);
  EXPECT_NE(creation.user_data_folder.find(L"com.velmoria.desktop"), std::wstring::npos);
  // The web view: the window's background, the window's inner area, focus.
  const Controller& controller = view.controller();
  ASSERT_TRUE(controller.background().has_value());
  EXPECT_EQ(controller.background()->R, 15);
  EXPECT_EQ(controller.background()->G, 14);
  EXPECT_EQ(controller.background()->B, 23);
  EXPECT_EQ(controller.background()->A, 255);
  RECT client{};
  GetClientRect(controller.parent(), &client);
  EXPECT_EQ(controller.bounds().right - controller.bounds().left, client.right - client.left);
  EXPECT_EQ(controller.bounds().bottom - controller.bounds().top, client.bottom - client.top);
  EXPECT_TRUE(controller.visible());
}

// One case of the configuration: what the engine is made to do, and what
// must follow.
struct ConfigurationCase {
  const char* name;
  std::function<void()> arrange;  // after a clean run has counted the calls
  const char* failure;            // the setup line's code, or "" for none
  bool start_url_loaded;
  bool user_agent_changed;
  bool swipe_off;
};

// A required call that fails: the call after those the program makes
// before its configuration (the backend's own) is the configuration's.
std::function<void()> failing(std::string method) {
  return [method] {
    const int before = ProgramTest::calls_before_configuration(method);
    engine().reset();
    engine().fail(method, E_UNEXPECTED, before);
  };
}
std::function<void()> without(std::string interface_name) {
  return [interface_name] {
    engine().reset();
    engine().remove_interface(interface_name);
  };
}
std::function<void()> null_query(std::string interface_name) {
  return [interface_name] {
    engine().reset();
    engine().query_gives_null(interface_name);
  };
}

class ConfigurationTest : public ProgramTest, public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(ConfigurationTest, StopsAtTheFirstFailingRequiredStepAndSkipsMissingOptionalOnes) {
  const ConfigurationCase& c = GetParam();
  start();  // a clean run, whose calls the arrangement counts
  ASSERT_EQ(error_output(), "");
  stop();
  c.arrange();
  start();
  const std::string out = error_output();
  if (c.failure[0] != '\0') {
    const std::string prefix = std::string("WebView2 setup failed: ") + c.failure + " ";
    EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
    EXPECT_EQ(out.find("WebView2 setup failed", 1), std::string::npos) << "more than one line: " << out;
    EXPECT_GT(out.size(), prefix.size() + 1) << "no message text: " << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "not one line: " << out;
  } else {
    EXPECT_EQ(out, "");
  }
  WebView& view = main_view();
  const auto& navigations = view.navigations();
  EXPECT_EQ(std::find(navigations.begin(), navigations.end(), std::wstring(SERVICE)) != navigations.end(),
            c.start_url_loaded);
  // Without the start URL the window stays on the splash page.
  if (!c.start_url_loaded) EXPECT_EQ(view.source(), L"http://velmoria.localhost/index.html");
  const bool token = utf8(view.settings().user_agent()).find(TOKEN) != std::string::npos;
  EXPECT_EQ(token, c.user_agent_changed);
  EXPECT_EQ(view.settings().value("IsSwipeNavigationEnabled") == FALSE, c.swipe_off);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ConfigurationTest,
    ::testing::Values(
        ConfigurationCase{"web_view", failing("ICoreWebView2Controller::get_CoreWebView2"), "0x8000FFFF", false, false, false},
        ConfigurationCase{"settings", failing("ICoreWebView2::get_Settings"), "0x8000FFFF", false, false, false},
        ConfigurationCase{"status_bar", failing("ICoreWebView2Settings::put_IsStatusBarEnabled"), "0x8000FFFF", false, false, false},
        ConfigurationCase{"no_settings3", without("ICoreWebView2Settings3"), "0x80004002", false, false, false},
        ConfigurationCase{"settings3_without_object", null_query("ICoreWebView2Settings3"), "0x80004003", false, false, false},
        ConfigurationCase{"accelerator_keys", failing("ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled"), "0x8000FFFF", false, false, false},
        ConfigurationCase{"no_settings6", without("ICoreWebView2Settings6"), "", true, true, false},
        ConfigurationCase{"swipe", failing("ICoreWebView2Settings6::put_IsSwipeNavigationEnabled"), "0x8000FFFF", false, false, false},
        ConfigurationCase{"settings2_without_object", null_query("ICoreWebView2Settings2"), "0x80004003", false, false, true},
        ConfigurationCase{"read_user_agent", failing("ICoreWebView2Settings2::get_UserAgent"), "0x8000FFFF", false, false, true},
        ConfigurationCase{"write_user_agent", failing("ICoreWebView2Settings2::put_UserAgent"), "0x8000FFFF", false, false, true},
        ConfigurationCase{"no_web_view_11", without("ICoreWebView2_11"), "", true, true, true},
        ConfigurationCase{"context_menu", failing("ICoreWebView2_11::add_ContextMenuRequested"), "0x8000FFFF", false, true, true},
        ConfigurationCase{"permissions", failing("ICoreWebView2::add_PermissionRequested"), "0x8000FFFF", false, true, true},
        ConfigurationCase{"navigation_completed", failing("ICoreWebView2::add_NavigationCompleted"), "0x8000FFFF", false, true, true},
        ConfigurationCase{"navigate", failing("ICoreWebView2::Navigate"), "0x8000FFFF", false, true, true}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST_F(ProgramTest, WithoutWebView11NoMenuHandlerButPermissionsAndTheOfflinePageStillWork) {
  engine().remove_interface("ICoreWebView2_11");
  engine().set_online(false);
  start();
  WebView& view = main_view();
  EXPECT_EQ(view.ContextMenuRequested.size(), 0u);
  EXPECT_EQ(view.raise_permission_requested(SERVICE, COREWEBVIEW2_PERMISSION_KIND_CAMERA)->state(),
            COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  // The start URL failed to load: the offline page with it as its target.
  ASSERT_TRUE(pump_until([] { return engine().called("ICoreWebView2::Navigate(http://velmoria.localhost/offline.html?to="); }));
  EXPECT_EQ(engine().calls_starting("ICoreWebView2::Navigate(http://velmoria.localhost/offline.html?to=").front(),
            "ICoreWebView2::Navigate(http://velmoria.localhost/offline.html?to=https%3A%2F%2Fvelmoria.com%2F)");
}

TEST_F(ProgramTest, TheContextMenuOpensOnlyOnEditableTextOrASelection) {
  start();
  WebView& view = main_view();
  EXPECT_TRUE(view.raise_context_menu_requested(false, false)->handled());
  EXPECT_FALSE(view.raise_context_menu_requested(true, false)->handled());
  EXPECT_FALSE(view.raise_context_menu_requested(false, true)->handled());
}

// ---- The offline page ------------------------------------------------------------

struct FailedLoadCase {
  const wchar_t* target;
  const char* offline;  // the offline page's address navigated to, or "" for none
};

class FailedLoadTest : public ProgramTest, public ::testing::WithParamInterface<FailedLoadCase> {};

TEST_P(FailedLoadTest, OnlyAFailedLoadOfATrustedPageGivesTheOfflinePage) {
  start();
  engine().set_online(false);
  const FailedLoadCase& c = GetParam();
  const auto before = engine().calls_starting("ICoreWebView2::Navigate(http://velmoria.localhost/offline.html").size();
  main_view().page_navigates(c.target);
  pump_until([&] { return engine().called("engine: navigation completed " + utf8(c.target)); }, 5s);
  pump_until([] { return !engine().has_pending(); }, 2s);
  const auto offline = engine().calls_starting("ICoreWebView2::Navigate(http://velmoria.localhost/offline.html");
  if (c.offline[0] != '\0') {
    ASSERT_EQ(offline.size(), before + 1);
    EXPECT_EQ(offline.back(), std::string("ICoreWebView2::Navigate(") + c.offline + ")");
  } else {
    EXPECT_EQ(offline.size(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, FailedLoadTest,
    ::testing::Values(
        FailedLoadCase{L"https://velmoria.com/room?id=7&x=a b~",
                       "http://velmoria.localhost/offline.html?to=https%3A%2F%2Fvelmoria.com%2Froom%3Fid%3D7%26x%3Da+b%7E"},
        FailedLoadCase{L"https://meet.velmoria.net/m/1", "http://velmoria.localhost/offline.html?to=https%3A%2F%2Fmeet.velmoria.net%2Fm%2F1"},
        // Not trusted: the engine's error page stays.
        FailedLoadCase{L"https://example.com/", ""},
        // Cancelled by the navigation policy (status 14): no offline page.
        FailedLoadCase{L"http://velmoria.com/", ""}));

TEST_F(ProgramTest, TheOfflinePageLoadsOnlyWhereTheFallbackSentTheWindow) {
  start();
  load_in_main(SERVICE);
  engine().set_online(false);
  main_view().page_navigates(L"https://velmoria.com/room/7");
  const std::wstring offline = L"http://velmoria.localhost/offline.html?to=https%3A%2F%2Fvelmoria.com%2Froom%2F7";
  ASSERT_TRUE(pump_until([&] { return main_view().source() == offline; }, 5s)) << utf8(main_view().source());
  // Its own reload, or coming back to it, is the same address.
  EXPECT_FALSE(main_view().raise_navigation_starting(offline, false)->cancelled());
  // Any other address of the offline page is refused, whoever asks and
  // whatever the gesture: the window stays where it is.
  for (const wchar_t* other : {L"http://velmoria.localhost/offline.html?to=https%3A%2F%2Fexample.com%2Fx",
                               L"http://velmoria.localhost/offline.html",
                               L"http://velmoria.localhost/%6Fffline.html?to=https%3A%2F%2Fvelmoria.com%2Froom%2F7"}) {
    EXPECT_TRUE(main_view().raise_navigation_starting(other, false)->cancelled()) << utf8(other);
    EXPECT_TRUE(main_view().raise_navigation_starting(other, true)->cancelled()) << utf8(other);
  }
  engine().set_online(true);
  load_in_main(L"https://example.com/");
  EXPECT_TRUE(main_view()
                  .raise_navigation_starting(L"http://velmoria.localhost/offline.html?to=https%3A%2F%2Fexample.com%2F", true)
                  ->cancelled());
  EXPECT_TRUE(opened.empty()) << opened.front();
}

// ---- Navigation ------------------------------------------------------------------

struct NavigationCase {
  const wchar_t* target;
  bool loads;
  const char* opened;  // what goes to the default handler, or "" for nothing
};

class NavigationTest : public ProgramTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(NavigationTest, TheMainWindowKeepsTheServiceAndAnyHttpsPageAndHandsTheRestOver) {
  start();
  const NavigationCase& c = GetParam();
  auto args = main_view().raise_navigation_starting(c.target, /*user_initiated=*/true);
  EXPECT_EQ(!args->cancelled(), c.loads);
  if (c.opened[0] != '\0') {
    EXPECT_EQ(opened, std::vector<std::string>{c.opened});
  } else {
    EXPECT_TRUE(opened.empty()) << opened.front();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NavigationTest,
    ::testing::Values(NavigationCase{L"https://velmoria.com/room/1", true, ""},
                      NavigationCase{L"https://WWW.Velmoria.com/x", true, ""},
                      NavigationCase{L"https://meet.velmoria.net/m", true, ""},
                      NavigationCase{L"https://example.com/", true, ""},
                      NavigationCase{L"http://velmoria.localhost/index.html", true, ""},
                      // the offline page only where the fallback sent the window
                      NavigationCase{L"http://velmoria.localhost/offline.html?to=x", false, ""},
                      NavigationCase{L"http://velmoria.localhost/offline?to=https%3A%2F%2Fexample.com%2F", false, ""},
                      NavigationCase{L"data:text/html,hi", true, ""},
                      NavigationCase{L"about:blank", true, ""},
                      NavigationCase{L"http://velmoria.com/", false, "http://velmoria.com/"},
                      NavigationCase{L"http://velmoria.localhost:8080/", false, "http://velmoria.localhost:8080/"},
                      NavigationCase{L"mailto:ann@example.com", false, "mailto:ann@example.com"},
                      NavigationCase{L"tel:+15550100", false, "tel:+15550100"},
                      NavigationCase{L"velmoria://room/abc", false, "velmoria://room/abc"},
                      NavigationCase{L"file:///C:/Windows/System32/calc.exe", false, ""},
                      NavigationCase{L"not a url", false, ""}));

TEST_F(ProgramTest, SubFramesFollowTheEngineOnWebSchemesAndOtherSchemesAreCancelledQuietly) {
  start();
  auto frame = main_view().add_frame(L"embed", L"https://velmoria.com/embed");
  EXPECT_FALSE(frame->navigate(L"https://player.example/video"));
  EXPECT_FALSE(frame->navigate(L"about:blank"));
  EXPECT_TRUE(frame->navigate(L"velmoria://room/1"));
  EXPECT_TRUE(frame->navigate(L"mailto:ann@example.com"));
  EXPECT_TRUE(opened.empty()) << opened.front();
}

// Who asks for a top-level navigation: the engine does not say which frame.
// Unasked, the service page launches only while no frame of another origin
// has shown in it; asked, one gesture buys one launch, the service's too.
TEST_F(ProgramTest, AForeignFrameInTheServicePageMakesItsUnaskedNavigationsActForNoPage) {
  start();
  load_in_main(L"https://velmoria.com/room/1");
  EXPECT_TRUE(main_view().raise_navigation_starting(L"mailto:service@example.org", false)->cancelled());
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:service@example.org"});
  // A service frame changes nothing; a foreign one does.
  auto own = main_view().add_frame(L"own", L"https://velmoria.com/embed");
  EXPECT_FALSE(own->navigate(L"https://www.velmoria.com/embed"));
  EXPECT_TRUE(main_view().raise_navigation_starting(L"tel:+15550100", false)->cancelled());
  EXPECT_EQ(opened.size(), 2u);
  auto foreign = main_view().add_frame(L"ad", L"https://other.example/frame");
  EXPECT_FALSE(foreign->navigate(L"https://other.example/frame?x=1"));
  for (const wchar_t* target : {L"mailto:frame@example.org", L"tel:+15550120", L"velmoria://room/burst",
                                L"http://other.example/burst"}) {
    EXPECT_TRUE(main_view().raise_navigation_starting(target, false)->cancelled()) << utf8(target);
  }
  EXPECT_EQ(opened.size(), 2u) << opened.back();
  // The next page starts clean.
  load_in_main(L"https://velmoria.com/room/2");
  EXPECT_TRUE(main_view().raise_navigation_starting(L"mailto:again@example.org", false)->cancelled());
  EXPECT_EQ(opened.back(), "mailto:again@example.org");
}

TEST_F(ProgramTest, OneGestureBuysOneLaunchOnTheServicePageToo) {
  start();
  load_in_main(L"https://velmoria.com/room/1");
  const std::vector<const wchar_t*> burst{L"mailto:burst@example.org", L"tel:+15550120", L"velmoria://room/burst",
                                          L"http://other.example/burst-1", L"http://other.example/burst-2"};
  for (const wchar_t* target : burst) {
    EXPECT_TRUE(main_view().raise_navigation_starting(target, true)->cancelled()) << utf8(target);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:burst@example.org"});
  // With a foreign frame shown, the same burst asked for buys one launch too.
  auto foreign = main_view().add_frame(L"ad", L"https://other.example/frame");
  EXPECT_FALSE(foreign->navigate(L"https://other.example/frame?x=1"));
  pump_for(std::chrono::milliseconds{1100});  // a new gesture (see user_gestures.h)
  for (const wchar_t* target : burst) (void)main_view().raise_navigation_starting(target, true);
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(ProgramTest, TheSecondStartsLinkNavigatesTheMainWindow) {
  start();
  app().emit("deep-link://new-url", R"(["velmoria://room/abc"])");
  EXPECT_TRUE(pump_until([] { return engine().called("ICoreWebView2::Navigate(https://velmoria.com/room/abc)"); }));
}

TEST_F(ProgramTest, AStartWithALinkLoadsTheLinksPageInsteadOfTheHome) {
  start({"velmoria.exe", "velmoria://room/xyz?k=1"});
  EXPECT_TRUE(engine().called("ICoreWebView2::Navigate(https://velmoria.com/room/xyz?k=1)"));
  EXPECT_FALSE(engine().called(START_NAVIGATION));
}

// When a second start's link arrives while the main window starts.
enum class LinkMoment {
  WhileTheWindowIsMade,   // before the engine has made the controller
  WhileTheSplashLoads,    // the splash page asked for, not loaded yet
};

class StartUpLinkTest : public ProgramTest, public ::testing::WithParamInterface<LinkMoment> {};

TEST_P(StartUpLinkTest, ALinkDuringStartUpTakesTheStartUrlsPlaceAndGoesOutConfigured) {
  constexpr char SPLASH_NAVIGATION[] = "ICoreWebView2::Navigate(http://velmoria.localhost/index.html)";
  begin();
  ASSERT_FALSE(HasFatalFailure());
  if (GetParam() == LinkMoment::WhileTheWindowIsMade) {
    ASSERT_TRUE(engine().webviews().empty());
  } else {
    ASSERT_TRUE(pump_until([&] { return engine().called(SPLASH_NAVIGATION); }));
    ASSERT_FALSE(engine().called("engine: navigation completed http://velmoria.localhost/index.html"));
  }
  // The program's listener, here and now (an event would wait in the
  // queue behind the engine's answers).
  app::on_deep_link_event(app(), R"(["velmoria://room/x"])");
  const std::string room_request = "engine: request https://velmoria.com/room/x";
  ASSERT_TRUE(pump_until([&] { return engine().called(room_request); })) << "the link never went out";
  pump_until([] { return !engine().has_pending(); }, 2s);

  // The splash page first, then the link in place of the start URL, which
  // is never asked for.
  const std::vector<std::wstring> expected{L"http://velmoria.localhost/index.html", L"https://velmoria.com/room/x"};
  EXPECT_EQ(main_view().navigations(), expected);
  EXPECT_FALSE(engine().called(START_NAVIGATION));
  // The engine was configured before the link went out.
  const std::vector<std::string> requests = engine().calls_starting(room_request);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], room_request + " User-Agent: " + utf8(Settings::ENGINE_USER_AGENT) + " " + TOKEN);
  EXPECT_EQ(main_view().source(), L"https://velmoria.com/room/x");
  EXPECT_EQ(error_output(), "");
}

INSTANTIATE_TEST_SUITE_P(Moments, StartUpLinkTest,
                         ::testing::Values(LinkMoment::WhileTheWindowIsMade, LinkMoment::WhileTheSplashLoads));

// ---- Pop-ups ---------------------------------------------------------------------

// The labels of the open pop-up windows.
std::vector<std::string> popup_labels(shell::Application& app) {
  std::vector<std::string> labels;
  for (const auto& window : app.windows()) {
    if (window->label().rfind("popup-", 0) == 0) labels.push_back(window->label());
  }
  return labels;
}

std::uint64_t popup_number(const std::string& label) { return std::stoull(label.substr(6)); }

TEST_F(ProgramTest, APopUpIsAHiddenWebViewOfTheOpenersEnvironmentThatPassesItsFirstAddressOn) {
  start();
  WebView& view = main_view();
  auto request = view.raise_new_window_requested(L"about:blank", true, {POINT{10, 20}, SIZE{300, 200}});
  ASSERT_TRUE(pump_until([&] { return request->new_window() != nullptr && !engine().has_pending(); }));
  EXPECT_TRUE(!request->deferral_taken() || request->deferral_completed());
  EXPECT_EQ(view.windows_of_its_own(), 0);
  WebView& popup = *request->new_window();
  EXPECT_EQ(&popup.environment(), &view.environment());
  EXPECT_FALSE(popup.controller().visible());
  const auto labels = popup_labels(app());
  ASSERT_EQ(labels.size(), 1u);
  const std::string label = labels[0];
  auto window = this->window(label);
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->is_visible().value());
  // The engine shows the requested page in it; the page then sets its
  // address: that goes to the default browser and the pop-up closes.
  EXPECT_EQ(popup.source(), L"about:blank");
  auto away = popup.raise_navigation_starting(L"https://example.com/doc", false);
  EXPECT_TRUE(away->cancelled());
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/doc"});
  EXPECT_TRUE(pump_until([&] { return !this->window(label); }));

  // The next one has the next number (an empty address is about:blank).
  auto next = view.raise_new_window_requested(L"", true);
  ASSERT_TRUE(pump_until([&] { return next->new_window() != nullptr; }));
  const auto after = popup_labels(app());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(popup_number(after[0]), popup_number(label) + 1);
  EXPECT_EQ(next->new_window()->source(), L"about:blank");
}

TEST_F(ProgramTest, AnHttpsNewWindowGoesToTheBrowserAndNoWindowOpens) {
  start();
  auto request = main_view().raise_new_window_requested(L"https://velmoria.com/help", true);
  pump_for(100ms);
  EXPECT_TRUE(request->handled());
  EXPECT_EQ(request->new_window(), nullptr);
  EXPECT_EQ(main_view().windows_of_its_own(), 0);
  EXPECT_EQ(opened, std::vector<std::string>{"https://velmoria.com/help"});
  EXPECT_TRUE(popup_labels(app()).empty());
}

// A window asked for without a press, with the features that document.open
// with three arguments passes as window.open does, from a foreign frame and
// from a foreign top page: none shows. An address of its own is refused
// (handled, no web view: the engine never makes the window, so nothing of
// it runs); an empty one is a hidden pop-up, which shows nothing.
TEST_F(ProgramTest, AWindowAskedForWithoutAPressNeverShows) {
  start();
  WebView& view = main_view();
  auto frame = view.add_frame(L"ad", L"https://other.example/frame");
  const RequestedFeatures features{POINT{0, 0}, SIZE{320, 240}};
  std::vector<Ref<NewWindowArgs>> requests;
  for (const Frame* from : {static_cast<const Frame*>(frame.get()), static_cast<const Frame*>(nullptr)}) {
    if (!from) load_in_main(L"https://other.example/");
    requests.push_back(view.raise_new_window_requested(L"https://other.example/opened", false, features, from));
    requests.push_back(view.raise_new_window_requested(L"", false, features, from));
  }
  pump_until([&] { return !engine().has_pending() && requests[3]->new_window() != nullptr; });
  pump_for(100ms);
  for (std::size_t i = 0; i < requests.size(); i += 2) {
    EXPECT_TRUE(requests[i]->handled()) << i;
    EXPECT_EQ(requests[i]->new_window(), nullptr) << i;
    ASSERT_NE(requests[i + 1]->new_window(), nullptr) << i;
    EXPECT_FALSE(requests[i + 1]->new_window()->controller().visible()) << i;
  }
  EXPECT_EQ(view.windows_of_its_own(), 0);
  for (const std::string& label : popup_labels(app())) EXPECT_FALSE(window(label)->is_visible().value()) << label;
}

// The developer tools run script as the page they inspect: off in every
// window of the program, the main window and its pop-ups.
TEST_F(ProgramTest, TheDeveloperToolsAreOffInEveryWindow) {
  start();
  WebView& view = main_view();
  EXPECT_EQ(view.settings().value("AreDevToolsEnabled"), FALSE);
  auto request = view.raise_new_window_requested(L"about:blank", true);
  ASSERT_TRUE(pump_until([&] { return request->new_window() != nullptr && !engine().has_pending(); }));
  EXPECT_EQ(request->new_window()->settings().value("AreDevToolsEnabled"), FALSE);
}

TEST_F(ProgramTest, AtMostFourHiddenPopUpsAreOpenAndAPopUpOpensNoneOfItsOwn) {
  start();
  WebView& view = main_view();
  std::vector<Ref<NewWindowArgs>> requests;
  for (int i = 0; i < 5; ++i) requests.push_back(view.raise_new_window_requested(L"about:blank", true));
  pump_until([&] { return !engine().has_pending() && requests[3]->new_window() != nullptr; });
  pump_for(100ms);
  for (int i = 0; i < 4; ++i) EXPECT_NE(requests[i]->new_window(), nullptr) << i;
  EXPECT_EQ(requests[4]->new_window(), nullptr);
  EXPECT_TRUE(requests[4]->handled());
  EXPECT_EQ(view.windows_of_its_own(), 0);
  EXPECT_EQ(popup_labels(app()).size(), 4u);
  // From inside a pop-up: refused by the shell, no window.
  WebView& popup = *requests[0]->new_window();
  auto inner = popup.raise_new_window_requested(L"about:blank", true);
  pump_for(100ms);
  EXPECT_TRUE(inner->handled());
  EXPECT_EQ(inner->new_window(), nullptr);
  EXPECT_EQ(popup.windows_of_its_own(), 0);
  EXPECT_EQ(popup_labels(app()).size(), 4u);
}

// ---- The script bridge -----------------------------------------------------------

constexpr wchar_t IS_MAXIMIZED_CALL[] =
    LR"({"id":7,"cmd":"plugin:window|is_maximized","args":{"label":"main"}})";

bool answered_ok(const std::vector<std::wstring>& posted) {
  for (const auto& message : posted) {
    const std::string text = utf8(message);
    if (text.find("\"velmoriaBridgeReply\":true") != std::string::npos && text.find("\"id\":7") != std::string::npos &&
        text.find("\"ok\":true") != std::string::npos)
      return true;
  }
  return false;
}
bool refused(const std::vector<std::wstring>& posted) {
  for (const auto& message : posted) {
    const std::string text = utf8(message);
    if (text.find("\"ok\":false") != std::string::npos &&
        text.find("Command plugin:window|is_maximized not allowed by ACL") != std::string::npos)
      return true;
  }
  return false;
}

TEST_F(ProgramTest, ABridgeCallIsJudgedByTheDocumentThatReallySentIt) {
  start();
  WebView& view = main_view();
  ASSERT_EQ(view.source(), SERVICE);
  // The service's own top page.
  view.raise_web_string(IS_MAXIMIZED_CALL);
  ASSERT_TRUE(pump_until([&] { return answered_ok(view.posted()); })) << utf8(view.posted().empty() ? L"" : view.posted().back());
  // A foreign frame of that page: refused, whatever it says of itself.
  auto frame = view.add_frame(L"ad", L"https://ads.example/frame");
  frame->post_string(IS_MAXIMIZED_CALL);
  ASSERT_TRUE(pump_until([&] { return refused(frame->posted()); }));
  EXPECT_FALSE(answered_ok(frame->posted()));
}

TEST_F(ProgramTest, AServicePageFramedByAForeignPageGetsNoWindowCommands) {
  start();
  load_in_main(L"https://evil.example/");
  WebView& view = main_view();
  auto frame = view.add_frame(L"service", SERVICE);
  frame->post_string(IS_MAXIMIZED_CALL);
  ASSERT_TRUE(pump_until([&] { return !frame->posted().empty(); }));
  EXPECT_TRUE(refused(frame->posted())) << utf8(frame->posted().back());
  // And the foreign top page itself.
  view.raise_web_string(IS_MAXIMIZED_CALL);
  ASSERT_TRUE(pump_until([&] { return refused(view.posted()); }));
}

// ---- The built-in pages ------------------------------------------------------------

struct AssetCase {
  const wchar_t* uri;
  const char* key;
  const wchar_t* type;
};

class AssetTest : public ProgramTest, public ::testing::WithParamInterface<AssetCase> {};

TEST_P(AssetTest, TheAssetHostIsAnsweredFromTheProgramsTable) {
  start();
  const AssetCase& c = GetParam();
  auto args = main_view().raise_web_resource_requested(c.uri);
  pump_until([&] { return args->response() != nullptr; }, 2s);
  const WebResourceResponse* response = args->response();
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->header(L"Content-Type"), c.type);
  EXPECT_EQ(response->body(), app::serve_built_in_asset(c.key).body);
  EXPECT_EQ(response->header(L"Content-Security-Policy"), L"");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AssetTest,
    ::testing::Values(AssetCase{L"http://velmoria.localhost/", "/index.html", L"text/html"},
                      AssetCase{L"http://velmoria.localhost/offline.html?to=https%3A%2F%2Fvelmoria.com%2F",
                                "/offline.html", L"text/html"},
                      AssetCase{L"http://velmoria.localhost/offline", "/offline.html", L"text/html"},
                      AssetCase{L"http://velmoria.localhost/icon.svg", "/icon.svg", L"image/svg+xml"},
                      AssetCase{L"http://velmoria.localhost/no/such", "/index.html", L"text/html"}));

TEST_F(ProgramTest, OnlyTheAssetHostWithoutAPortIsTheShells) {
  start();
  WebView& view = main_view();
  EXPECT_TRUE(view.filtered(L"http://velmoria.localhost/index.html", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT));
  EXPECT_FALSE(view.filtered(L"http://velmoria.localhost:8080/index.html", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT));
  EXPECT_FALSE(view.filtered(L"https://velmoria.localhost/index.html", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT));
  EXPECT_FALSE(view.filtered(L"http://evil.example/velmoria.localhost/", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT));
}

// ---- Downloads ----------------------------------------------------------------------

TEST_F(ProgramTest, AServicePageDownloadsIntoTheDownloadsFolderUnderANewName) {
  const auto folder = shell::win32::downloads_folder();
  ASSERT_TRUE(folder.has_value());
  std::filesystem::create_directories(*folder);
  const std::filesystem::path existing = *folder / "report-standin.pdf";
  { std::FILE* f = _wfopen(existing.c_str(), L"wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
  start();
  auto args = main_view().raise_download_starting(L"https://velmoria.com/files/report-standin.pdf", L"application/pdf", L"",
                                                  (*folder / "report-standin.pdf").wstring());
  EXPECT_FALSE(args->cancelled());
  const std::filesystem::path chosen = args->result_path();
  EXPECT_EQ(chosen.parent_path(), *folder);
  EXPECT_NE(chosen.filename(), existing.filename()) << "an existing file would be replaced";
  EXPECT_NE(chosen.filename().wstring().find(L"report-standin"), std::wstring::npos) << chosen.wstring();
  std::error_code ignored;
  std::filesystem::remove(existing, ignored);
  std::filesystem::remove(chosen, ignored);
}

TEST_F(ProgramTest, AForeignPageDownloadsNothing) {
  start();
  load_in_main(L"https://example.com/");
  auto args = main_view().raise_download_starting(L"https://example.com/x.exe", L"application/octet-stream", L"",
                                                  L"C:\\x.exe");
  EXPECT_TRUE(args->cancelled());
}

// ---- Permissions ----------------------------------------------------------------------

TEST_F(ProgramTest, PermissionsAreGrantedToTheServiceAndDeniedToForeignFramesOfIt) {
  start();
  WebView& view = main_view();
  EXPECT_EQ(view.raise_permission_requested(L"https://velmoria.com/room/1", COREWEBVIEW2_PERMISSION_KIND_CAMERA)->state(),
            COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(view.raise_permission_requested(L"https://example.com/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE)->state(),
            COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
  EXPECT_EQ(view.raise_permission_requested(L"not a url", COREWEBVIEW2_PERMISSION_KIND_CAMERA)->state(),
            COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
  auto foreign = view.add_frame(L"ad", L"https://ads.example/");
  EXPECT_EQ(foreign->request_permission(COREWEBVIEW2_PERMISSION_KIND_CAMERA)->state(), COREWEBVIEW2_PERMISSION_STATE_DENY);
  auto own = view.add_frame(L"own", L"https://meet.velmoria.net/embed");
  EXPECT_EQ(own->request_permission(COREWEBVIEW2_PERMISSION_KIND_CAMERA)->state(), COREWEBVIEW2_PERMISSION_STATE_ALLOW);
}

// ---- Authentication challenges ----------------------------------------------------

TEST_F(ProgramTest, OnlyTheServicesOwnChallengeInTheMainWindowGetsTheDialogOncePerInput) {
  start();
  WebView& view = main_view();
  load_in_main(L"https://velmoria.com/room/1");
  ASSERT_TRUE(window("main")->is_visible().value());
  // A foreign frame's (or any foreign host's) challenge, and a proxy's
  // (the engine names the proxy's address): cancelled, the gate unspent.
  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://other.example/frame.html")->outcome(),
            AuthOutcome::Cancelled);
  EXPECT_EQ(view.raise_basic_authentication_requested(L"http://proxy.corp:3128/")->outcome(), AuthOutcome::Cancelled);
  EXPECT_EQ(view.raise_basic_authentication_requested(L"http://velmoria.com/")->outcome(), AuthOutcome::Cancelled);
  EXPECT_EQ(view.raise_basic_authentication_requested(L"not a url")->outcome(), AuthOutcome::Cancelled);
  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://meet.velmoria.net/x")->outcome(), AuthOutcome::Dialog);
  // Asked again with no new input (a page looping): cancelled.
  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://velmoria.com/y")->outcome(), AuthOutcome::Cancelled);
  // A person's navigation is a new input (once clear of the burst of the
  // load's own flagged requests, user_gestures.h): the next may show.
  (void)view.raise_navigation_starting(L"https://velmoria.com/room/2", true);
  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://velmoria.com/z")->outcome(), AuthOutcome::Cancelled);
  pump_for(1100ms);
  (void)view.raise_navigation_starting(L"https://velmoria.com/room/2", true);
  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://velmoria.com/room/2")->outcome(), AuthOutcome::Dialog);
  EXPECT_EQ(view.authentication_dialogs(), 2);

  // A foreign top page: no dialog, whatever host challenges.
  load_in_main(L"https://other.example/");
  (void)view.raise_navigation_starting(L"https://other.example/next", true);
  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://other.example/")->outcome(), AuthOutcome::Cancelled);
  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://velmoria.com/")->outcome(), AuthOutcome::Cancelled);
  EXPECT_EQ(view.authentication_dialogs(), 2);
}

TEST_F(ProgramTest, AChallengeWhoseAddressCannotBeReadGetsNoDialog) {
  start();
  load_in_main(L"https://velmoria.com/room/1");
  engine().fail("ICoreWebView2BasicAuthenticationRequestedEventArgs::get_Uri", E_UNEXPECTED);
  EXPECT_EQ(main_view().raise_basic_authentication_requested(L"https://velmoria.com/")->outcome(), AuthOutcome::Cancelled);
  EXPECT_EQ(main_view().authentication_dialogs(), 0);
}

TEST_F(ProgramTest, AHiddenPopUpGetsNoAuthenticationDialog) {
  start();
  WebView& view = main_view();
  load_in_main(L"https://velmoria.com/room/1");
  auto request = view.raise_new_window_requested(L"about:blank", true);
  ASSERT_TRUE(pump_until([&] { return request->new_window() != nullptr && !engine().has_pending(); }));
  WebView& popup = *request->new_window();
  EXPECT_EQ(popup.raise_basic_authentication_requested(L"https://velmoria.com/")->outcome(), AuthOutcome::Cancelled);
  EXPECT_EQ(popup.authentication_dialogs(), 0);
}

// ---- Screen capture ------------------------------------------------------------------

// Who asks is the frame the engine names, by its own document's origin: the
// engine's picker for the service's documents (a blob: of its own too),
// nothing for any other (a foreign frame's blob:, data:, about:blank or
// srcdoc document, a frame nested in a foreign one, a foreign top page).
TEST_F(ProgramTest, ScreenCaptureGoesOnlyToADocumentOfAGrantedOrigin) {
  start();
  WebView& view = main_view();
  load_in_main(L"https://velmoria.com/room/1");
  EXPECT_EQ(view.request_screen_capture()->outcome(), CaptureOutcome::Picker);
  auto foreign = view.add_frame(L"ad", L"https://ads.example/frame");
  for (const wchar_t* document : {L"https://ads.example/frame", L"blob:https://ads.example/0f1e", L"data:text/html,x",
                                  L"about:blank", L"about:srcdoc"}) {
    if (foreign->source() != document) {
      ASSERT_FALSE(foreign->navigate(document)) << utf8(document);
    }
    auto args = foreign->request_screen_capture();
    EXPECT_EQ(args->outcome(), CaptureOutcome::Refused) << utf8(document);
    // Refused in the frame's own event: the web view's is not asked.
    EXPECT_EQ(args->raised_on, std::vector<std::string>{"frame"}) << utf8(document);
  }
  EXPECT_EQ(view.request_screen_capture(L"https://ads.example/inner")->outcome(), CaptureOutcome::Refused);
  EXPECT_EQ(view.request_screen_capture(L"https://velmoria.com.ads.example/")->outcome(), CaptureOutcome::Refused);
  auto own = view.add_frame(L"own", L"https://meet.velmoria.net/embed");
  EXPECT_EQ(own->request_screen_capture()->outcome(), CaptureOutcome::Picker);
  ASSERT_FALSE(own->navigate(L"blob:https://meet.velmoria.net/5a6b"));
  EXPECT_EQ(own->request_screen_capture()->outcome(), CaptureOutcome::Picker);
  EXPECT_EQ(view.capture_pickers(), 3);
  // A foreign top page, and a hidden pop-up of the service's.
  load_in_main(L"https://other.example/");
  EXPECT_EQ(view.request_screen_capture()->outcome(), CaptureOutcome::Refused);
  load_in_main(L"https://velmoria.com/room/1");
  auto request = view.raise_new_window_requested(L"about:blank", true);
  ASSERT_TRUE(pump_until([&] { return request->new_window() != nullptr && !engine().has_pending(); }));
  EXPECT_EQ(request->new_window()->request_screen_capture(L"https://velmoria.com/embed")->outcome(),
            CaptureOutcome::Refused);
  EXPECT_EQ(view.capture_pickers(), 3);
}

// ---- Notifications ---------------------------------------------------------------------

TEST_F(ProgramTest, OnlyTheGrantedOriginsNotificationsAreShown) {
  start();
  WebView& view = main_view();
  load_in_main(L"https://velmoria.com/room/1");
  struct Case {
    const wchar_t* origin;
    NotificationOutcome outcome;
  };
  for (const Case& c : {Case{L"https://velmoria.com/", NotificationOutcome::EngineShown},
                        Case{L"https://meet.velmoria.net", NotificationOutcome::EngineShown},
                        Case{L"https://ads.example/", NotificationOutcome::LeftToTheHost},
                        Case{L"http://velmoria.com/", NotificationOutcome::LeftToTheHost},
                        Case{L"https://velmoria.com.ads.example/", NotificationOutcome::LeftToTheHost},
                        Case{L"null", NotificationOutcome::LeftToTheHost},
                        Case{L"", NotificationOutcome::LeftToTheHost}}) {
    EXPECT_EQ(view.raise_notification_received(c.origin, L"Ring")->outcome(), c.outcome) << utf8(c.origin);
  }
  EXPECT_EQ(view.engine_notifications(), 2);
}

// ---- Script dialogs --------------------------------------------------------------------

// Answers the shell's script dialogs of this thread from inside their
// modal loop (a timer of the thread, which that loop runs), and notes what
// it saw.
class DialogAnswers {
 public:
  DialogAnswers() {
    s_self = this;
    m_timer = SetTimer(nullptr, 0, 20, &DialogAnswers::tick);
  }
  ~DialogAnswers() {
    KillTimer(nullptr, m_timer);
    s_self = nullptr;
  }
  DialogAnswers(const DialogAnswers&) = delete;
  DialogAnswers& operator=(const DialogAnswers&) = delete;
  // How the next dialogs are answered: the button, and the text typed
  // into a prompt first.
  void answer_with(int button, std::wstring text = L"") {
    m_button = button;
    m_text = std::move(text);
  }
  int shown = 0;
  std::vector<std::wstring> captions;

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    if (s_self == nullptr) return;
    EnumThreadWindows(GetCurrentThreadId(), &DialogAnswers::each, 0);
  }
  static BOOL CALLBACK each(HWND window, LPARAM) {
    wchar_t name[32] = L"";
    GetClassNameW(window, name, 32);
    if (std::wstring_view(name) != shell::win32::SCRIPT_DIALOG_CLASS || !IsWindowVisible(window) ||
        GetPropW(window, L"velmoria-answered") != nullptr) {
      return TRUE;
    }
    SetPropW(window, L"velmoria-answered", reinterpret_cast<HANDLE>(1));
    wchar_t caption[256] = L"";
    GetWindowTextW(window, caption, 256);
    s_self->captions.emplace_back(caption);
    ++s_self->shown;
    if (HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr)) SetWindowTextW(edit, s_self->m_text.c_str());
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(s_self->m_button, BN_CLICKED), 0);
    return TRUE;
  }
  static inline DialogAnswers* s_self = nullptr;
  UINT_PTR m_timer = 0;
  int m_button = IDOK;
  std::wstring m_text;
};

bool settled(const Ref<ScriptDialogArgs>& args) { return args->outcome() != DialogOutcome::Pending; }

TEST_F(ProgramTest, ScriptDialogsAreTheShellsOnePerInputAndNoneForAFrameOfAnotherOrigin) {
  start();
  WebView& view = main_view();
  load_in_main(L"https://velmoria.com/room/1");
  ASSERT_TRUE(window("main")->is_visible().value());
  // Every dialog reaches the shell first.
  EXPECT_EQ(view.settings().value("AreDefaultScriptDialogsEnabled"), FALSE);
  DialogAnswers dialogs;
  // A foreign frame: none of any kind, answered at once as dismissed; the
  // window's rule is not spent on it.
  auto foreign = view.add_frame(L"ad", L"https://ads.example/frame");
  for (auto kind : {COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM,
                    COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT}) {
    auto args = foreign->script_dialog(kind, L"Win a prize", L"yes");
    EXPECT_EQ(args->outcome(), DialogOutcome::Answered) << kind;
    EXPECT_FALSE(args->accepted()) << kind;
    EXPECT_FALSE(args->prompt_result().has_value()) << kind;
  }
  ASSERT_FALSE(foreign->navigate(L"data:text/html,x"));
  EXPECT_EQ(foreign->script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT)->outcome(), DialogOutcome::Answered);
  pump_for(100ms);
  EXPECT_EQ(dialogs.shown, 0);
  // The service's own: the shell's dialog, and the person's answer.
  dialogs.answer_with(IDOK, L"typed");
  auto prompt = view.raise_script_dialog(L"https://velmoria.com/room/1", COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT,
                                         L"Your name?", L"ann");
  ASSERT_TRUE(pump_until([&] { return settled(prompt); }));
  EXPECT_EQ(prompt->prompt_result(), std::optional<std::wstring>(L"typed"));
  EXPECT_EQ(dialogs.shown, 1);
  EXPECT_EQ(dialogs.captions, std::vector<std::wstring>{L"velmoria.com"});
  // The next with no new input: none (the leave-page question: leave).
  auto again = view.raise_script_dialog(L"https://velmoria.com/room/1", COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM);
  EXPECT_EQ(again->outcome(), DialogOutcome::Answered);
  EXPECT_FALSE(again->accepted());
  auto leave = view.raise_script_dialog(L"https://velmoria.com/room/1", COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD);
  EXPECT_EQ(leave->outcome(), DialogOutcome::Answered);
  EXPECT_TRUE(leave->accepted());
  // A new input: the next shows; Cancel is the page's false.
  pump_for(1100ms);
  (void)view.raise_navigation_starting(L"https://velmoria.com/room/2", true);
  dialogs.answer_with(IDCANCEL);
  auto confirm = view.raise_script_dialog(L"https://meet.velmoria.net/m/1", COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM,
                                          L"Leave the call?");
  ASSERT_TRUE(pump_until([&] { return settled(confirm); }));
  EXPECT_FALSE(confirm->accepted());
  EXPECT_EQ(dialogs.shown, 2);
  // A foreign top page gets what a browser's tab would, by the same rule;
  // a frame of another origin inside it gets none.
  load_in_main(L"https://other.example/");
  pump_for(1100ms);
  (void)view.raise_navigation_starting(L"https://other.example/next", true);
  dialogs.answer_with(IDOK);
  auto inner = view.add_frame(L"inner", L"https://third.example/");
  EXPECT_EQ(inner->script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT)->outcome(), DialogOutcome::Answered);
  EXPECT_EQ(view.raise_script_dialog(L"about:blank", COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT)->outcome(),
            DialogOutcome::Answered);
  pump_for(100ms);
  EXPECT_EQ(dialogs.shown, 2);
  auto other = view.raise_script_dialog(L"https://other.example/x", COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"hi");
  ASSERT_TRUE(pump_until([&] { return settled(other); }));
  EXPECT_TRUE(other->accepted());
  EXPECT_EQ(dialogs.shown, 3);
  EXPECT_EQ(view.raise_script_dialog(L"https://other.example/", COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT)->outcome(),
            DialogOutcome::Answered);
  pump_for(100ms);
  EXPECT_EQ(dialogs.shown, 3);
  EXPECT_EQ(view.engine_dialogs(), 0);
}

TEST_F(ProgramTest, AHiddenPopUpShowsNoScriptDialog) {
  start();
  WebView& view = main_view();
  load_in_main(L"https://velmoria.com/room/1");
  DialogAnswers dialogs;
  auto request = view.raise_new_window_requested(L"about:blank", true);
  ASSERT_TRUE(pump_until([&] { return request->new_window() != nullptr && !engine().has_pending(); }));
  WebView& popup = *request->new_window();
  EXPECT_EQ(popup.settings().value("AreDefaultScriptDialogsEnabled"), FALSE);
  auto args = popup.raise_script_dialog(L"https://velmoria.com/popup", COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM);
  EXPECT_EQ(args->outcome(), DialogOutcome::Answered);
  EXPECT_FALSE(args->accepted());
  pump_for(100ms);
  EXPECT_EQ(dialogs.shown, 0);
}

// ---- Keyboard lock, pointer lock, print ----------------------------------------------

// The engine asks nothing before these: the shell's page script refuses
// them in every frame (not only the top one) whose origin is not granted.
TEST_F(ProgramTest, EveryFrameGetsTheLockOfKeyboardLockPointerLockAndPrint) {
  start();
  const auto& scripts = main_view().scripts();
  const auto lock = std::find_if(scripts.begin(), scripts.end(), [](const std::wstring& script) {
    return script.find(L"requestPointerLock") != std::wstring::npos;
  });
  ASSERT_NE(lock, scripts.end());
  const std::string text = utf8(*lock);
  EXPECT_EQ(text.find("window === window.top"), std::string::npos) << "top frame only";
  EXPECT_NE(text.find(R"(const GRANTED = ["https://velmoria.com","https://www.velmoria.com","https://meet.velmoria.net"];)"),
            std::string::npos)
      << text.substr(0, 1200);
  for (const char* member : {"\"Keyboard\"", "\"lock\"", "\"print\""}) EXPECT_NE(text.find(member), std::string::npos) << member;
}

// ---- The end of the page's process ---------------------------------------------------------

TEST_F(ProgramTest, APageProcessThatKeepsEndingGivesTheOfflinePageOnTheThirdEnd) {
  start();
  WebView& view = main_view();
  const auto offline = [] {
    return engine().called("ICoreWebView2::Navigate(http://velmoria.localhost/offline.html?to=https%3A%2F%2Fvelmoria.com%2F)");
  };
  view.raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  pump_until([] { return !engine().has_pending(); }, 2s);
  view.raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  pump_until([] { return !engine().has_pending(); }, 2s);
  EXPECT_EQ(view.reloads(), 2);
  EXPECT_FALSE(offline());
  // Another process of the engine is not the page's.
  view.raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  EXPECT_EQ(view.reloads(), 2);
  view.raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_TRUE(pump_until(offline));
  EXPECT_EQ(view.reloads(), 2);
}

// ---- The frame policy ---------------------------------------------------------------------

TEST_F(ProgramTest, TheNativeFrameComesBackWhenAnUntrustedPageStartsToLoad) {
  start();
  auto main = window("main");
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->is_decorated().value());  // frameless on the splash and the service
  load_in_main(L"https://velmoria.com/other");
  EXPECT_FALSE(main->is_decorated().value());
  load_in_main(L"https://example.com/");
  EXPECT_TRUE(main->is_decorated().value());
}

TEST_F(ProgramTest, PageFullScreenFollowsThePageAndIsNotTheWindowsOwn) {
  start();
  WebView& view = main_view();
  RECT before{};
  GetWindowRect(view.controller().parent(), &before);
  view.raise_full_screen_changed(true);
  RECT screen{};
  GetWindowRect(view.controller().parent(), &screen);
  const HMONITOR monitor = MonitorFromWindow(view.controller().parent(), MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{sizeof info};
  GetMonitorInfoW(monitor, &info);
  EXPECT_EQ(screen.right - screen.left, info.rcMonitor.right - info.rcMonitor.left);
  EXPECT_EQ(screen.bottom - screen.top, info.rcMonitor.bottom - info.rcMonitor.top);
  // The web view fills the window.
  EXPECT_EQ(view.controller().bounds().right - view.controller().bounds().left,
            info.rcMonitor.right - info.rcMonitor.left);
  view.raise_full_screen_changed(false);
  pump_for(50ms);
  RECT after{};
  GetWindowRect(view.controller().parent(), &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_FALSE(window("main")->is_decorated().value());
}

}  // namespace
}  // namespace velmoria::test::standin
