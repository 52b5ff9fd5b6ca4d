/*
 * Checks how the shell calls code that may fail: the setup routine, whose outcome
 * run_setup_routine turns into a Status, and the components, which are told in list order of a new
 * window or of the exit. An exception from one component must not keep the later ones from their
 * turn. RecordingComponent writes each call into a log shared by the components of a test, and the
 * order in that log is what gets compared.
 */
#include "shell/lifecycle.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake/fake_shell.h"

namespace velmoria::shell {
namespace {

struct SetupCase {
  const char* name;
  SetupRoutine routine;
  bool ok;
  std::string error;
};

// A null routine counts as success. A std::exception gives its what() text as the error, and any
// other thrown value, such as the 3 here, a fixed message because it carries no text to read.
TEST(LifecycleTest, TheSetupRoutinesStatusOrWhatItThrew) {
  const std::vector<SetupCase> cases = {
      {"no routine", nullptr, true, ""},
      {"succeeds", [](Application&) { return Status{}; }, true, ""},
      {"fails", [](Application&) -> Status { return Error{"no window"}; }, false, "no window"},
      {"throws an exception", [](Application&) -> Status { throw std::runtime_error("bad state"); }, false,
       "bad state"},
      {"throws something else", [](Application&) -> Status { throw 3; }, false, "the setup routine failed"},
  };
  for (const auto& c : cases) {
    fake::FakeApplication app;
    const Status status = run_setup_routine(c.routine, app);
    EXPECT_EQ(status.ok(), c.ok) << c.name;
    // Read for successful statuses too, where the message is expected to be empty.
    EXPECT_EQ(status.error().message, c.error) << c.name;
  }
}

TEST(LifecycleTest, TheSetupRoutineGetsTheApplication) {
  fake::FakeApplication app;
  Application* seen = nullptr;
  EXPECT_TRUE(run_setup_routine([&seen](Application& a) { seen = &a; return Status{}; }, app).ok());
  // Compares addresses: the routine must get the very application passed in.
  EXPECT_EQ(seen, &app);
}

// Keeps a reference to the log, so the log has to outlive the component. The tests declare the log
// before the component list, which is therefore destroyed first.
class RecordingComponent final : public Component {
 public:
  RecordingComponent(std::string name, std::vector<std::string>& exits, bool throws)
      : m_name(std::move(name)), m_exits(exits), m_throws(throws) {}
  [[nodiscard]] std::string_view name() const override { return m_name; }
  Status initialize(Application&, const Context&, const std::vector<std::string>&) override { return {}; }
  void on_window_created(Application&, Window& window) override {
    // Recorded before the throw, as in on_exit, so a component that fails still leaves its entry
    // and the log proves it was called.
    m_exits.push_back(m_name + " saw " + std::string(window.label()));
    if (m_throws) throw std::runtime_error("window fault");
  }
  void on_exit(Application&) override {
    m_exits.push_back(m_name);
    if (m_throws) throw std::runtime_error("exit fault");
  }

 private:
  std::string m_name;
  std::vector<std::string>& m_exits;
  bool m_throws;
};

// The throwing component stands in the middle, so the log shows both the one before it and the one
// after it.
TEST(LifecycleTest, EveryComponentExitsInOrderAlsoAfterOneThatThrows) {
  std::vector<std::string> exits;
  std::vector<std::unique_ptr<Component>> components;
  components.push_back(std::make_unique<RecordingComponent>("single-instance", exits, false));
  components.push_back(std::make_unique<RecordingComponent>("window-state", exits, true));
  components.push_back(std::make_unique<RecordingComponent>("deep-link", exits, false));
  fake::FakeApplication app;
  run_exit_steps(components, app);
  EXPECT_EQ(exits, (std::vector<std::string>{"single-instance", "window-state", "deep-link"}));
}

// Here the first component throws, so "opener" appears in the log only if the walk goes on after
// the exception.
TEST(LifecycleTest, EveryComponentSeesANewWindowInOrderAlsoAfterOneThatThrows) {
  std::vector<std::string> seen;
  std::vector<std::unique_ptr<Component>> components;
  components.push_back(std::make_unique<RecordingComponent>("window-state", seen, true));
  components.push_back(std::make_unique<RecordingComponent>("opener", seen, false));
  fake::FakeApplication app;
  fake::FakeWindow window{"popup-1", fake::make_call_log()};
  run_window_created_steps(components, app, window);
  EXPECT_EQ(seen, (std::vector<std::string>{"window-state saw popup-1", "opener saw popup-1"}));
}

}  // namespace
}  // namespace velmoria::shell
