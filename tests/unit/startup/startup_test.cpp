// The real program's front, copied alone into a temporary folder so that no
// client module is anywhere it looks: a second start still hands over and
// ends with status 0 (it never needs the module), and a first start ends
// with the loader's error line and a failure status.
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
#include <mutex>
#include <optional>
#include <string>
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
};

// Runs `program` with XDG_RUNTIME_DIR set to `runtime_dir` and no display.
Exited run(const std::string& program, const std::vector<std::string>& args,
           const std::string& runtime_dir) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argv_ptrs = test::c_strings(argv);
  std::vector<std::string> env =
      test::environment_without({"XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"});
  env.push_back("XDG_RUNTIME_DIR=" + runtime_dir);
  std::vector<char*> env_ptrs = test::c_strings(env);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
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
  return result;
}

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

TEST_F(FrontTest, FirstStartWithoutTheModuleFailsWithTheLoadersLine) {
  const Exited first = run(program, {}, runtime_dir);
  EXPECT_EQ(first.status, std::optional<int>{1});
  const std::string prefix = "error while running Velmoria: ";
  EXPECT_EQ(first.standard_error.rfind(prefix, 0), 0U) << first.standard_error;
  EXPECT_NE(first.standard_error.find("libvelmoria-client.so"), std::string::npos);
  EXPECT_EQ(first.standard_error.back(), '\n');
  EXPECT_EQ(std::count(first.standard_error.begin(), first.standard_error.end(), '\n'), 1);
  // The lock it took went with it: the next start is a first copy again.
  shell::posix::UnixInstanceTransport next("com.velmoria.desktop", runtime_dir);
  EXPECT_EQ(next.acquire(), shell::InstanceTransport::LockOutcome::Acquired);
}

}  // namespace
}  // namespace velmoria
