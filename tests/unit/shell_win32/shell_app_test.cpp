// The Win32 shell application: components in order, posting from another
// thread, events, the setup routine's outcome, and window creation without
// an engine adapter.
#include "shell/win32/shell_app.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "shell/deep_link.h"

namespace velmoria::shell::win32 {
namespace {

// Runs whole applications through ShellBuilder: components and a setup routine are added, build
// makes the application, and run returns the exit code. Components, events and posted work append
// to one shared Log, so a single comparison of its lines proves the order of the steps. Other
// tests do their checks inside the setup routine, where the Application is at hand, and carry
// results out through captured locals.
struct Log {
  std::vector<std::string> lines;
};

// Writes one line when it is initialised and one on the way out, which makes the order of
// components visible.
class LoggingComponent final : public Component {
 public:
  LoggingComponent(std::string name, Log& log) : m_name(std::move(name)), m_log(log) {}
  std::string_view name() const override { return m_name; }
  Status initialize(Application&, const Context& context, const std::vector<std::string>& argv) override {
    // The line ends with the number of arguments, so {"velmoria.exe", "a"} gives "init first
    // com.velmoria.desktop 2".
    m_log.lines.push_back("init " + m_name + " " + context.identifier + " " + std::to_string(argv.size()));
    return {};
  }
  void on_exit(Application&) override { m_log.lines.push_back("exit " + m_name); }

 private:
  std::string m_name;
  // Held by reference: the Log must outlive the component, so the tests declare it before the
  // builder and the application.
  Log& m_log;
};

Context test_context() {
  Context context;
  context.identifier = "com.velmoria.desktop";
  return context;
}

TEST(ShellApp, InitialisesInOrderRunsPostsAndEventsAndFinishesTheComponents) {
  Log log;
  ShellBuilder builder;
  builder.add_component(std::make_unique<LoggingComponent>("first", log));
  builder.add_component(std::make_unique<LoggingComponent>("second", log));
  builder.setup([&log](Application& app) -> Status {
    log.lines.push_back("setup");
    // The listener is added before the emit, and its line is expected ahead of the one posted from
    // the thread.
    app.listen_any("x://event", [&log](std::string_view payload) { log.lines.push_back("event " + std::string(payload)); });
    app.emit("x://event", "[1]");
    // Joining means the post has been made before setup returns, so its line has a fixed place
    // ahead of the exit lines.
    std::thread([&app, &log] { app.post([&log] { log.lines.push_back("posted from a thread"); }); }).join();
    EXPECT_TRUE(app.windows().empty());
    EXPECT_EQ(app.get_window("main"), nullptr);
    return {};
  });
  auto built = builder.build(test_context(), {"velmoria.exe", "a"});
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(built.value()->run(), 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"init first com.velmoria.desktop 2",
                                                 "init second com.velmoria.desktop 2", "setup", "event [1]",
                                                 "posted from a thread", "exit first", "exit second"}));
}

TEST(ShellApp, AFailedSetupEndsWithOneAndSkipsTheComponentsWayOut) {
  Log log;
  ShellBuilder builder;
  builder.add_component(std::make_unique<LoggingComponent>("only", log));
  // The error from setup becomes exit code 1, and the log holds the init line without an exit
  // line.
  builder.setup([](Application&) -> Status { return Error{"no"}; });
  auto built = builder.build(test_context(), {"velmoria.exe"});
  ASSERT_TRUE(built);
  EXPECT_EQ(built.value()->run(), 1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"init only com.velmoria.desktop 1"}));
}

TEST(ShellApp, TheDeepLinkAndOpenerComponentsAreReachable) {
  ShellBuilder builder;
  builder.add_component(make_deep_link_component({"velmoria"}));
  builder.add_component(make_opener_component());
  builder.setup([](Application& app) -> Status {
    EXPECT_NE(app.deep_link(), nullptr);
    EXPECT_NE(app.opener(), nullptr);
    auto current = app.deep_link()->get_current();
    EXPECT_TRUE(current.ok());
    EXPECT_TRUE(current.value().has_value());  // the start's link was accepted
    return {};
  });
  // The second argument is a link of the scheme given to the deep link component, which is why
  // get_current has a value during setup.
  auto built = builder.build(test_context(), {"velmoria.exe", "velmoria://room/x"});
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(built.value()->run(), 0);
}

TEST(ShellApp, ATimerRunsOnTheLoop) {
  ShellBuilder builder;
  // Declared outside the callback because it is written by the timer and read again after run
  // returns.
  bool fired = false;
  builder.setup([&fired](Application& app) -> Status {
    // Keep the loop for the timer: the setup's own exit is a posted quit,
    // which only ends the loop once the queue is empty.
    EXPECT_TRUE(app.run_after(std::chrono::milliseconds{1}, [&fired] { fired = true; }));
    // By the end of this sleep the 1 ms timer is due, so the loop below should not wait long.
    Sleep(50);
    // The loop stops once the timer has fired, or when GetMessageW returns 0 for a quit or -1 for
    // an error.
    MSG message;
    while (!fired && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return {};
  });
  auto built = builder.build(test_context(), {"velmoria.exe"});
  ASSERT_TRUE(built);
  EXPECT_EQ(built.value()->run(), 0);
  EXPECT_TRUE(fired);
}

// The engine's loader is looked for beside the executable only; without it
// window creation fails with its own line, not the missing-runtime dialog.
TEST(ShellApp, WithoutTheLoaderBesideTheProgramWindowCreationSaysSo) {
  ShellBuilder builder;
  std::string error;
  builder.setup([&error](Application& app) -> Status {
    WindowAttributes attributes;
    attributes.label = "main";
    auto window = app.create_window(attributes);
    EXPECT_FALSE(window);
    // The window result ends with the callback, so its message is copied out for the check after
    // run.
    if (!window) error = window.error().message;
    EXPECT_TRUE(app.windows().empty());
    return {};
  });
  auto built = builder.build(test_context(), {"velmoria.exe"});
  ASSERT_TRUE(built);
  // Setup returns success although the window failed, so the exit code stays 0.
  EXPECT_EQ(built.value()->run(), 0);
  // Just the fixed start of the message is compared; what follows the colon is left open.
  EXPECT_NE(error.find("WebView2Loader.dll could not be loaded: "), std::string::npos) << error;
}

}  // namespace
}  // namespace velmoria::shell::win32
