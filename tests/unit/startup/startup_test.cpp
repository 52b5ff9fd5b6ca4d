// The real program's front, copied alone into a temporary folder so that no
// client module is anywhere it looks: a second start still hands over and
// ends with status 0 (it never needs the module), and a first start ends
// with the loader's error line and a failure status. `--version` and
// `--help` answer on standard output and end with 0 without reaching a
// running copy; every other command line is still handed over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/handover_payload.h"
#include "shell/posix/instance_transport.h"
#include "spawn_vectors.h"
#include "temp_dir.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr auto EXIT_LIMIT = 20s;  // a bound for a process to get anywhere, not a speed check

struct Exited {
  std::optional<int> status;  // nullopt: did not end in time, or was killed
  std::string standard_error;
  std::string standard_output;  // only when an output file was given
};

// Runs `program` with XDG_RUNTIME_DIR set to `runtime_dir`, no display and
// no engine asked for (plus `extra_env`, "NAME=value" entries); its standard
// output goes to `output_file` when one is given.
Exited run(const std::string& program, const std::vector<std::string>& args,
           const std::string& runtime_dir, const std::string& output_file = {},
           const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argv_ptrs = test::c_strings(argv);
  std::vector<std::string> env =
      test::environment_without({"XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "VELMORIA_ENGINE"});
  env.push_back("XDG_RUNTIME_DIR=" + runtime_dir);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> env_ptrs = test::c_strings(env);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  if (!output_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv_ptrs.data(),
                                  env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  Exited result;
  if (error != 0) {
    ::close(fds[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + EXIT_LIMIT;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n > 0) {
        result.standard_error.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      break;  // end of file: the process has closed its standard error
    }
  }
  ::close(fds[0]);
  int status = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  if (waited == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return result;
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (!output_file.empty()) {
    std::ifstream out(output_file, std::ios::binary);
    result.standard_output.assign(std::istreambuf_iterator<char>(out), {});
  }
  return result;
}

// A running copy as far as a second start can see: the lock held and the
// hand-over endpoint open, recording what arrives.
class RunningCopy {
 public:
  explicit RunningCopy(const std::string& runtime_dir)
      : m_transport("com.velmoria.desktop", runtime_dir) {}
  ~RunningCopy() { m_transport.release(); }

  [[nodiscard]] bool start() {
    if (m_transport.acquire() != shell::InstanceTransport::LockOutcome::Acquired) return false;
    return m_transport
        .open_endpoint([this](std::uint64_t tag, std::string_view bytes) {
          std::lock_guard lock(m_mutex);
          m_received.push_back(shell::decode_handover_payload(tag, bytes));
        })
        .ok();
  }
  // Stops the endpoint (joining its thread) and gives what it received.
  std::vector<std::optional<shell::HandoverPayload>> stop() {
    m_transport.release();
    std::lock_guard lock(m_mutex);
    return m_received;
  }

 private:
  shell::posix::UnixInstanceTransport m_transport;
  std::mutex m_mutex;
  std::vector<std::optional<shell::HandoverPayload>> m_received;
};

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_dir = folder / "run";
    std::filesystem::create_directory(runtime_dir);
    std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);
    program = folder / "velmoria";
    std::filesystem::copy_file(VELMORIA_FRONT_PATH, program);
  }

  test::TempDir folder;
  std::string runtime_dir;
  std::string program;
};

TEST_F(FrontTest, SecondStartHandsOverWithoutTheModuleAndEndsWithZero) {
  shell::posix::UnixInstanceTransport first("com.velmoria.desktop", runtime_dir);
  ASSERT_EQ(first.acquire(), shell::InstanceTransport::LockOutcome::Acquired);
  std::mutex mutex;
  std::vector<std::optional<shell::HandoverPayload>> received;
  ASSERT_TRUE(first
                  .open_endpoint([&](std::uint64_t tag, std::string_view bytes) {
                    std::lock_guard lock(mutex);
                    received.push_back(shell::decode_handover_payload(tag, bytes));
                  })
                  .ok());

  const Exited second = run(program, {"velmoria://room/abc"}, runtime_dir);
  EXPECT_EQ(second.status, std::optional<int>{0});
  EXPECT_EQ(second.standard_error, "");
  first.release();  // joins the endpoint's thread
  ASSERT_EQ(received.size(), 1U);
  ASSERT_TRUE(received[0].has_value());
  EXPECT_EQ(received[0]->args, (std::vector<std::string>{program, "velmoria://room/abc"}));
}

// The engine is decided before a module is loaded, and only that engine's
// module is looked for: the loader's line names it and never the other.
TEST_F(FrontTest, FirstStartWithoutTheModuleFailsWithTheLoadersLine) {
  constexpr const char* GTK_MODULE = "libvelmoria-client-gtk.so";
  constexpr const char* CHROMIUM_MODULE = "libvelmoria-client-chromium.so";
  const bool chromium_installed = ::access("/usr/bin/chromium", X_OK) == 0;
  struct Case {
    const char* engine;
    const char* module;
  };
  for (const Case& c : {Case{"gtk", GTK_MODULE},
                        Case{"chromium", chromium_installed ? CHROMIUM_MODULE : GTK_MODULE}}) {
    SCOPED_TRACE(c.engine);
    const Exited first = run(program, {}, runtime_dir, {}, {std::string("VELMORIA_ENGINE=") + c.engine});
    EXPECT_EQ(first.status, std::optional<int>{1});
    const std::string& text = first.standard_error;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // At most the engine's line (when it is not the build's default), then
    // the loader's.
    const auto lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_TRUE(lines == 1 || (lines == 2 && text.rfind("engine: ", 0) == 0)) << text;
    const std::string last = text.substr(lines == 2 ? text.find('\n') + 1 : 0);
    const std::string prefix = "error while running Velmoria: ";
    EXPECT_EQ(last.rfind(prefix, 0), 0U) << text;
    EXPECT_NE(last.find(c.module), std::string::npos) << text;
    const char* other = std::string_view(c.module) == GTK_MODULE ? CHROMIUM_MODULE : GTK_MODULE;
    EXPECT_EQ(text.find(other), std::string::npos) << text;
    // The lock it took went with it: the next start is a first copy again.
    shell::posix::UnixInstanceTransport next("com.velmoria.desktop", runtime_dir);
    EXPECT_EQ(next.acquire(), shell::InstanceTransport::LockOutcome::Acquired);
    next.release();
  }
}

TEST_F(FrontTest, VersionAndHelpAnswerWithoutReachingTheRunningCopy) {
  struct Case {
    std::string option;
    std::string first_line;
  };
  for (const Case& c : {Case{"--version", "velmoria 1.1.0\n"},
                        Case{"--help", "Usage: velmoria [LINK]\n"}}) {
    SCOPED_TRACE(c.option);
    RunningCopy first(runtime_dir);
    ASSERT_TRUE(first.start());
    const Exited answer = run(program, {c.option}, runtime_dir, folder / "stdout");
    EXPECT_EQ(answer.status, std::optional<int>{0});
    EXPECT_EQ(answer.standard_error, "");
    EXPECT_EQ(answer.standard_output.substr(0, answer.standard_output.find('\n') + 1),
              c.first_line);
    EXPECT_TRUE(first.stop().empty()) << c.option << " reached the running copy";
  }
  // With no copy running, the front answers too, and loads no client module
  // (without one, a start that went on would fail with the loader's line).
  const Exited alone = run(program, {"--version"}, runtime_dir, folder / "stdout");
  EXPECT_EQ(alone.status, std::optional<int>{0});
  EXPECT_EQ(alone.standard_output, "velmoria 1.1.0\n");
  EXPECT_EQ(alone.standard_error, "");
}

TEST_F(FrontTest, HelpNamesWhatTheManualPageNames) {
  const Exited help = run(program, {"--help"}, runtime_dir, folder / "stdout");
  ASSERT_EQ(help.status, std::optional<int>{0});
  for (const char* text : {"--help", "--version", "velmoria://room/abc", "[LINK]"}) {
    EXPECT_NE(help.standard_output.find(text), std::string::npos) << text;
  }
}

TEST_F(FrontTest, EveryOtherCommandLineIsStillHandedOver) {
  const std::vector<std::vector<std::string>> command_lines{
      {"--version", "velmoria://room/abc"}, {"--help", "--version"}, {"-v"}, {"-h"},
      {"--versions"},  {"--help=all"},        {"--VERSION"},          {"velmoria://room/--version"},
  };
  for (const auto& args : command_lines) {
    SCOPED_TRACE(args.front());
    RunningCopy first(runtime_dir);
    ASSERT_TRUE(first.start());
    const Exited second = run(program, args, runtime_dir, folder / "stdout");
    EXPECT_EQ(second.status, std::optional<int>{0});
    EXPECT_EQ(second.standard_output, "");
    const auto received = first.stop();
    ASSERT_EQ(received.size(), 1U);
    ASSERT_TRUE(received[0].has_value());
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(received[0]->args, expected);
  }
}

}  // namespace
}  // namespace velmoria
