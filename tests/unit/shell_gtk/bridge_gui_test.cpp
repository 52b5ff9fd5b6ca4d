// The script bridge in real web views: every call is judged by the frame
// that really sent it. A page of the asset host calls from its top frame and
// from a cross-origin (data:) subframe, tries to claim another frame in its
// call, and sends a malformed call; the access check records what the shell
// told it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/builder.h"
#include "shell/shell.h"

namespace velmoria::shell::gtk {
// The GTK backend's builder (shell/gtk/shell_app.h, which needs the toolkit's headers).
[[nodiscard]] std::unique_ptr<Builder> make_gtk_builder();
}  // namespace velmoria::shell::gtk


// These tests need an X display (ctest runs them under xvfb-run). Without
// one they are skipped, except under CI=true, where a skip would let the
// suite pass without testing the bridge in a real engine.
#define NEEDS_DISPLAY()                                                                    \
  do {                                                                                     \
    const char* display = std::getenv("DISPLAY");                                          \
    if (display == nullptr || *display == '\0') {                                          \
      const char* ci = std::getenv("CI");                                                  \
      if (ci != nullptr && std::string_view(ci) == "true") {                               \
        FAIL() << "no X display and CI=true: install xvfb (xvfb-run) and reconfigure";     \
      }                                                                                    \
      GTEST_SKIP() << "needs an X display (run under xvfb-run)";                           \
    }                                                                                      \
  } while (false)

namespace velmoria::shell {
namespace {

// Runs the loop; a stuck page ends it with status 2 after a while instead of
// hanging the test.
int run_with_watchdog(RunningApplication& running) {
  Application& app = running.app();
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done_cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }))
      app.post([&app] { app.exit(2); });
  });
  const int status = running.run();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_cv.notify_all();
  watchdog.join();
  return status;
}

// Builds a shell with one 400x300 window "main" on `url` and runs it until
// the window closes; the exit status, or nothing when the build failed.
// The configuration record's place of the built-in pages.
Context with_built_in_pages() {
  Context context;
  context.asset_scheme = "velmoria-app";
  context.asset_host = "velmoria.localhost";
  return context;
}

std::optional<int> run_main_window(Context context, WebViewUrl url) {
  auto builder = gtk::make_gtk_builder();
  builder->setup([url = std::move(url)](Application& app) -> Status {
    WindowAttributes attributes;
    attributes.label = "main";
    attributes.url = url;
    attributes.inner_size = LogicalSize{400, 300};
    auto window = app.create_window(std::move(attributes));
    if (!window) return window.error();
    return {};
  });
  auto built = builder->build(std::move(context), {"shell_gtk_bridge_gui_test"});
  if (!built) {
    ADD_FAILURE() << built.error().message;
    return std::nullopt;
  }
  return run_with_watchdog(*built.value());
}

constexpr const char* PROBE_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body>
<script>
  const d = window.velmoriaDesktop;
  const report = (name) => d.invoke("probe|" + name).catch(() => {});
  d.invoke("probe|top").catch((e) => report("top-rejected:" + e));
  report("webrtc-" + typeof RTCPeerConnection);
  report("media-" + typeof (navigator.mediaDevices && navigator.mediaDevices.getUserMedia));
  // A call may say anything about itself; the relay's frame address decides.
  window.dispatchEvent(new CustomEvent("velmoria-bridge:request", {detail: JSON.stringify(
      {id: "forged", cmd: "probe|forged", args: {}, frame: "https://velmoria.com/", top: false})}));
  d.invoke("probe|bad-args", 5).catch((e) => report("malformed:" + e));
  window.addEventListener("message", (event) => {
    if (event.data === "frame-done") d.invoke("plugin:window|close", {label: "main"});
  });
</script>
<iframe src="data:text/html,%3Cscript%3Ewindow.velmoriaDesktop.invoke('probe%7Cframe').catch((e)%3D%3Ewindow.velmoriaDesktop.invoke('probe%7Cframe-rejected:'%2Be)).finally(()%3D%3Eparent.postMessage('frame-done','*'))%3C/script%3E"></iframe>
</body></html>)";

struct Recorded {
  std::string command;
  CallContext context;
};

TEST(BridgeInWebViews, CallsAreJudgedByTheFrameThatSentThem) {
  NEEDS_DISPLAY();

  std::vector<Recorded> recorded;
  Context context = with_built_in_pages();
  context.access_check = [&](std::string_view command, std::string_view window, std::string_view webview,
                             const CallContext& call) {
    recorded.push_back({std::string(command), call});
    return command == "plugin:window|close" && window == "main" && webview == "main" &&
           call.kind == CallContext::Kind::Local;
  };
  context.serve_asset = [](std::string_view) { return AssetResponse{PROBE_PAGE, "text/html"}; };

  ASSERT_EQ(run_main_window(std::move(context), WebViewUrl::app("probe.html")), 0)
      << "the page did not close its window";

  auto find = [&](std::string_view prefix) -> const Recorded* {
    for (const auto& r : recorded)
      if (r.command.rfind(prefix, 0) == 0) return &r;
    return nullptr;
  };
  const Recorded* top = find("probe|top");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->context.kind, CallContext::Kind::Local);
  EXPECT_EQ(top->context.top.kind, CallContext::Kind::Local) << "a top frame is its own top page";
  const Recorded* top_rejected = find("probe|top-rejected:");
  ASSERT_NE(top_rejected, nullptr);
  EXPECT_EQ(top_rejected->command, "probe|top-rejected:Command probe|top not allowed by ACL");

  const Recorded* frame = find("probe|frame");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->context.kind, CallContext::Kind::Remote);
  EXPECT_EQ(frame->context.url.rfind("data:text/html,", 0), 0u) << frame->context.url;
  // The page shows in the splash view over the window's own web view, which
  // has committed nothing: the frame's top page is none that a grant names.
  EXPECT_EQ(frame->context.top.kind, CallContext::Kind::Remote);
  EXPECT_EQ(frame->context.top.url, "");
  const Recorded* frame_rejected = find("probe|frame-rejected:");
  ASSERT_NE(frame_rejected, nullptr);
  EXPECT_EQ(frame_rejected->context.kind, CallContext::Kind::Remote);

  const Recorded* forged = find("probe|forged");
  ASSERT_NE(forged, nullptr);
  EXPECT_EQ(forged->context.kind, CallContext::Kind::Local) << "the claim inside the call must not count";

  const Recorded* malformed = find("probe|malformed:");
  ASSERT_NE(malformed, nullptr);
  EXPECT_EQ(malformed->command, "probe|malformed:malformed bridge call: the arguments of probe|bad-args must be an object");
  EXPECT_EQ(find("probe|bad-args"), nullptr) << "a malformed call reaches no check";

  const Recorded* media = find("probe|media-");
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->command, "probe|media-function");
  const Recorded* webrtc = find("probe|webrtc-");
  ASSERT_NE(webrtc, nullptr);
  std::printf("engine: %s\n", webrtc->command.c_str());
}

}  // namespace
}  // namespace velmoria::shell

namespace velmoria::shell {
namespace {

// window.open() without a URL, then a new location: the new-window handler
// gets about:blank and builds a hidden window in the requester's
// environment; the location change reaches that window's navigation handler.
constexpr const char* POPUP_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script>
  const popup = window.open();
  if (popup) popup.location.href = "https://popup-target.invalid/path?q=1";
</script></body></html>)";

TEST(PopupsInWebViews, WindowOpenThenLocationReachesThePopupsNavigationHandler) {
  NEEDS_DISPLAY();

  std::vector<std::string> log;
  Context context = with_built_in_pages();
  context.serve_asset = [](std::string_view) { return AssetResponse{POPUP_PAGE, "text/html"}; };
  auto builder = gtk::make_gtk_builder();
  builder->setup([&log](Application& app) -> Status {
    WindowAttributes attributes;
    attributes.label = "main";
    attributes.url = WebViewUrl::app("index.html");
    attributes.inner_size = LogicalSize{400, 300};
    attributes.on_new_window = [&app, &log](const url::Url& requested, NewWindowFeatures features) {
      log.push_back("new-window " + requested.href());
      WindowAttributes popup;
      popup.label = "popup-0";
      popup.url = WebViewUrl::external("about:blank");
      popup.visible = false;
      popup.environment = features.environment;
      popup.on_navigation = [&app, &log](const url::Url& target, const shell::RequestOrigin&) {
        if (target.scheme() == "about") return true;
        log.push_back("popup-navigation " + target.href());
        if (auto self = app.get_window("popup-0")) (void)self->close();
        if (auto main = app.get_window("main")) (void)main->close();
        return false;
      };
      auto built = app.create_window(std::move(popup));
      if (!built) return NewWindowDecision::refuse();
      log.push_back(std::string("popup visible ") + (built.value()->is_visible().value() ? "yes" : "no"));
      return NewWindowDecision::use(built.value());
    };
    auto window = app.create_window(std::move(attributes));
    if (!window) return window.error();
    return {};
  });
  auto built = builder->build(std::move(context), {"shell_gtk_bridge_gui_test"});
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(run_with_watchdog(*built.value()), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"new-window about:blank", "popup visible no",
                                           "popup-navigation https://popup-target.invalid/path?q=1"}));
}

}  // namespace
}  // namespace velmoria::shell

namespace velmoria::shell {
namespace {

// A page from outside (here a data: page) cannot frame a built-in page: the
// shell's scheme is local, and the built-in pages carry the window commands
// of local pages.
TEST(BuiltInPagesInWebViews, APageFromOutsideCannotFrameThem) {
  NEEDS_DISPLAY();

  std::vector<std::string> calls;
  Context context = with_built_in_pages();
  context.serve_asset = [](std::string_view) {
    return AssetResponse{"<!doctype html><script>window.velmoriaDesktop.invoke('probe|framed')</script>",
                         "text/html"};
  };
  context.access_check = [&calls](std::string_view command, std::string_view, std::string_view,
                                  const CallContext& call) {
    calls.emplace_back(command);
    return command == "plugin:window|close" && call.kind == CallContext::Kind::Remote;
  };
  const WebViewUrl outside = WebViewUrl::external(
      "data:text/html,<iframe src='velmoria-app://velmoria.localhost/index.html'></iframe>"
      "<script>setTimeout(() => window.velmoriaDesktop.invoke('plugin:window|close', "
      "{label: 'main'}), 1500)</script>");
  ASSERT_EQ(run_main_window(std::move(context), outside), 0) << "the page did not close its window";
  // The framed page never ran: only the outside page's own call arrived.
  EXPECT_EQ(calls, std::vector<std::string>{"plugin:window|close"});
}

}  // namespace
}  // namespace velmoria::shell

namespace velmoria::shell {
namespace {

// Timers of the event loop: each task runs once, after its delay, in the
// order the delays fall due; one still waiting when the loop ends never runs
// and does not hold the end up.
TEST(TimersInTheLoop, RunAfterTheirDelayAndNotAfterTheLoopHasEnded) {
  NEEDS_DISPLAY();

  using Clock = std::chrono::steady_clock;
  std::vector<std::string> ran;
  Clock::time_point set_at;
  Clock::duration second_after{};
  auto builder = gtk::make_gtk_builder();
  builder->setup([&](Application& app) -> Status {
    WindowAttributes attributes;
    attributes.label = "main";
    attributes.url = WebViewUrl::external("about:blank");
    attributes.visible = false;
    auto window = app.create_window(std::move(attributes));
    if (!window) return window.error();
    set_at = Clock::now();
    if (auto set = app.run_after(std::chrono::seconds(60), [&] { ran.push_back("late"); }); !set) return set;
    if (auto set = app.run_after(std::chrono::milliseconds(300), [&app, &ran, &set_at, &second_after] {
          second_after = Clock::now() - set_at;
          ran.push_back("second");
          if (auto main = app.get_window("main")) (void)main->close();
        });
        !set)
      return set;
    return app.run_after(std::chrono::milliseconds(50), [&] { ran.push_back("first"); });
  });
  auto built = builder->build(Context{}, {"shell_gtk_bridge_gui_test"});
  ASSERT_TRUE(built.ok()) << built.error().message;
  const auto started = Clock::now();
  EXPECT_EQ(run_with_watchdog(*built.value()), 0);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(20)) << "the waiting timer held the end up";
  EXPECT_FALSE(built.value()->app().run_after(std::chrono::milliseconds(1), [] {}).ok())
      << "a timer was accepted after the loop had ended";
  built.value().reset();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_GE(second_after, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace velmoria::shell
