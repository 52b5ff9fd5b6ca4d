// The single-instance protocol between real processes: copies of
// instance_probe (the real component and transport, no toolkit) started in a
// private runtime folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/handover_payload.h"
#include "shell/posix/instance_transport.h"
#include "spawn_vectors.h"
#include "other_user.h"
#include "temp_dir.h"

namespace velmoria::shell::posix {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

const std::string PROBE = INSTANCE_PROBE_PATH;
const std::string SOCKET_NAME = "com.velmoria.desktop-siw";
const std::string LOCK_NAME = "com.velmoria.desktop-sim";
// Generous bounds for processes to get somewhere; not speed checks.
constexpr auto START_LIMIT = 20s;

// One running probe with its standard output on a pipe.
class Probe {
 public:
  Probe(const std::string& runtime_dir, const std::vector<std::string>& args,
        const std::string& cwd = {}, bool hang = false) {
    std::vector<std::string> argv{PROBE};
    if (hang) argv.emplace_back("--hang");
    argv.emplace_back("--");
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argv_ptrs = test::c_strings(argv);
    std::vector<std::string> env = test::environment_without({"XDG_RUNTIME_DIR"});
    env.push_back("XDG_RUNTIME_DIR=" + runtime_dir);
    std::vector<char*> env_ptrs = test::c_strings(env);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error{"pipe2"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const int error =
        ::posix_spawn(&m_pid, PROBE.c_str(), &actions, nullptr, argv_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    m_out = pipe_fds[0];
    if (error != 0) throw std::runtime_error{"posix_spawn: "s + std::strerror(error)};
    ::fcntl(m_out, F_SETFL, O_NONBLOCK);
  }
  ~Probe() {
    if (!m_status) {
      ::kill(m_pid, SIGKILL);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
    ::close(m_out);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // The next line of output, or nullopt when none came within `limit`.
  std::optional<std::string> next_line(Clock::duration limit = START_LIMIT) {
    const auto deadline = Clock::now() + limit;
    while (true) {
      if (const auto at = m_buffer.find('\n'); at != std::string::npos) {
        std::string line = m_buffer.substr(0, at);
        m_buffer.erase(0, at + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(m_out, chunk, sizeof chunk);
      if (n == 0) return std::nullopt;  // output closed
      if (n > 0) m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The exit status, or nullopt while it still runs after `limit`. A
  // process ended by a signal gives 128 + the signal.
  std::optional<int> wait_exit(Clock::duration limit = START_LIMIT) {
    const auto deadline = Clock::now() + limit;
    while (!m_status) {
      int status = 0;
      const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
      if (done == m_pid) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(5ms);
    }
    return m_status;
  }

  // Everything it wrote that was not read yet (for a process that ended).
  std::string rest_of_output() {
    std::string all = m_buffer;
    while (auto line = next_line(100ms)) all += *line + "\n";
    return all + m_buffer;
  }

  void terminate() { ::kill(m_pid, SIGTERM); }
  [[nodiscard]] pid_t pid() const noexcept { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_buffer;
  std::optional<int> m_status;
};

std::string received_line(const std::string& cwd, const std::vector<std::string>& args) {
  std::string line = "received\t" + cwd + "\t" + PROBE;
  for (const auto& a : args) line += "\t" + a;
  return line;
}

// Sends raw bytes as a client would; returns the answer byte, or nullopt
// when the connection was closed unanswered.
std::optional<unsigned char> send_raw(const std::string& socket_path, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  timeval limit{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  std::optional<unsigned char> answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);  // nothing more is coming
    unsigned char reply = 0;
    if (::recv(fd, &reply, 1, 0) == 1) answer = reply;
  }
  ::close(fd);
  return answer;
}

std::string message(std::uint32_t tag, const std::string& payload,
                    std::optional<std::uint32_t> length = std::nullopt) {
  const auto header = encode_handover_header({tag, length.value_or(static_cast<std::uint32_t>(payload.size()))});
  return std::string(header.begin(), header.end()) + payload;
}

class SingleInstanceIntegration : public ::testing::Test {
 protected:
  std::string socket_path() const { return runtime / SOCKET_NAME; }
  test::TempDir runtime;
  test::TempDir work;
};

TEST_F(SingleInstanceIntegration, SecondCopyHandsOverCwdAndArgsAndExitsZero) {
  Probe first{runtime.path(), {}};
  ASSERT_EQ(first.next_line(), "ready");

  const std::string cwd = work / "Meeting notes é";
  std::filesystem::create_directory(cwd);
  Probe second{runtime.path(), {"velmoria://join/42?pwd=a|b", "two words", "bad\xFF"}, cwd};
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.rest_of_output(), "");  // it never ran as a copy of its own

  EXPECT_EQ(first.next_line(),
            received_line(cwd, {"velmoria://join/42?pwd=a|b", "two words", "bad\xEF\xBF\xBD"}));

  first.terminate();
  EXPECT_EQ(first.next_line(), "exited");
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_FALSE(std::filesystem::exists(socket_path()));

  // With the first copy gone the next start is a first copy itself.
  Probe next{runtime.path(), {}};
  EXPECT_EQ(next.next_line(), "ready");
}

TEST_F(SingleInstanceIntegration, TwentyCopiesAtOnceLeaveOneRunningThatGetsEveryOtherCommandLine) {
  constexpr int COPIES = 20;
  std::vector<std::unique_ptr<Probe>> probes;
  for (int i = 0; i < COPIES; ++i) {
    probes.push_back(std::make_unique<Probe>(runtime.path(), std::vector<std::string>{"copy-" + std::to_string(i)},
                                             work.path()));
  }
  std::set<int> running;
  for (int i = 0; i < COPIES; ++i) running.insert(i);
  const auto deadline = Clock::now() + START_LIMIT;
  while (running.size() > 1 && Clock::now() < deadline) {
    for (auto it = running.begin(); it != running.end();) {
      if (auto status = probes[*it]->wait_exit(0s)) {
        EXPECT_EQ(*status, 0) << "copy-" << *it;
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(running.size(), 1U);
  const int survivor = *running.begin();
  Probe& first = *probes[survivor];
  ASSERT_EQ(first.next_line(), "ready");

  std::set<std::string> expected, delivered;
  for (int i = 0; i < COPIES; ++i) {
    if (i != survivor) expected.insert(received_line(work.path(), {"copy-" + std::to_string(i)}));
  }
  for (int i = 0; i < COPIES - 1; ++i) {
    const auto line = first.next_line();
    ASSERT_TRUE(line.has_value()) << "only " << i << " hand-overs arrived";
    delivered.insert(*line);
  }
  EXPECT_EQ(delivered, expected);
}

TEST_F(SingleInstanceIntegration, AStaleSocketOfADeadCopyIsTakenOver) {
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, nobody listens
    const int lock = ::open((runtime / LOCK_NAME).c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(lock, 0);
    ::close(lock);
  }
  Probe first{runtime.path(), {}};
  ASSERT_EQ(first.next_line(), "ready");
  Probe second{runtime.path(), {"velmoria://join/7"}, work.path()};
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(first.next_line(), received_line(work.path(), {"velmoria://join/7"}));
}

TEST_F(SingleInstanceIntegration, LockHeldButNoEndpointTheSecondCopyGivesUpAndExitsZero) {
  const int lock = ::open((runtime / LOCK_NAME).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);  // a copy that has closed its endpoint
  Probe second{runtime.path(), {"velmoria://join/1"}};
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.rest_of_output(), "");
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  ::close(lock);
}

TEST_F(SingleInstanceIntegration, WireMessagesOfEveryKind) {
  Probe first{runtime.path(), {}};
  ASSERT_EQ(first.next_line(), "ready");

  // The older form is accepted.
  EXPECT_EQ(send_raw(socket_path(), message(1542, "/old|/prog|velmoria://x\0junk"s)), HANDOVER_REPLY);
  EXPECT_EQ(first.next_line(), "received\t/old\t/prog\tvelmoria://x");
  // An unknown tag is answered and ignored; an oversized or cut-off message
  // is dropped unanswered. None of them reaches the callback: the next line
  // is the one of the last, well-formed message.
  EXPECT_EQ(send_raw(socket_path(), message(99, "/d\0/p"s)), HANDOVER_REPLY);
  EXPECT_EQ(send_raw(socket_path(), message(1543, "/d", HANDOVER_MAX_PAYLOAD + 1)), std::nullopt);
  EXPECT_EQ(send_raw(socket_path(), message(1543, "/d\0/p"s).substr(0, 10)), std::nullopt);
  EXPECT_EQ(send_raw(socket_path(), message(1543, "/after\0/p"s)), HANDOVER_REPLY);
  EXPECT_EQ(first.next_line(), "received\t/after\t/p");
}

TEST_F(SingleInstanceIntegration, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  Probe first{runtime.path(), {}};
  ASSERT_EQ(first.next_line(), "ready");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Connect with another effective uid (what SO_PEERCRED reports), keeping
    // file-system access as root so the private folder can be reached.
    if (::seteuid(65534) != 0) ::_exit(3);
    ::setfsuid(0);
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != 0) ::_exit(4);
    const auto answer = send_raw(socket_path(), message(1543, "/intruder\0/p"s));
    ::_exit(answer ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 3/4: could not change user";

  EXPECT_EQ(send_raw(socket_path(), message(1543, "/ours\0/p"s)), HANDOVER_REPLY);
  EXPECT_EQ(first.next_line(), "received\t/ours\t/p");
}

// A line written to `fd` by a child, or nullopt within `limit`.
std::optional<std::string> read_line(int fd, Clock::duration limit = START_LIMIT) {
  std::string line;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char ch = 0;
    if (::read(fd, &ch, 1) != 1) return std::nullopt;
    if (ch == '\n') return line;
    line.push_back(ch);
  }
  return std::nullopt;
}

// The check above for a first copy that is not root (a check written for
// root alone would pass there): its own user's message arrives, another
// user's does not.
TEST_F(SingleInstanceIntegration, APeerOfAnotherUserIsRefusedByAFirstCopyThatIsNotRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  ASSERT_EQ(::chown(runtime.path().c_str(), test::THIS_USER, test::THIS_USER), 0);
  int lines[2], stop[2];
  ASSERT_EQ(::pipe2(lines, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  const pid_t first = test::start_as_user(test::THIS_USER, [&] {
    ::close(lines[0]);
    ::close(stop[1]);
    UnixInstanceTransport transport{"com.velmoria.desktop", runtime.path()};
    if (transport.acquire() != InstanceTransport::LockOutcome::Acquired) return 1;
    const Status open = transport.open_endpoint([&](std::uint64_t, std::string_view payload) {
      std::string line{payload};
      std::replace(line.begin(), line.end(), '\0', '|');
      line.push_back('\n');
      [[maybe_unused]] const ssize_t n = ::write(lines[1], line.data(), line.size());
    });
    if (!open.ok()) return 2;
    [[maybe_unused]] const ssize_t n = ::write(lines[1], "ready\n", 6);
    char ignored = 0;
    [[maybe_unused]] const ssize_t end = ::read(stop[0], &ignored, 1);  // until the test is done
    transport.release();
    return 0;
  });
  ::close(lines[1]);
  ::close(stop[0]);
  ASSERT_EQ(read_line(lines[0]), "ready");

  const pid_t intruder = ::fork();
  ASSERT_GE(intruder, 0);
  if (intruder == 0) {
    // Another effective uid, keeping file-system access as root so the
    // private folder can be reached.
    if (::seteuid(test::OTHER_USER) != 0) ::_exit(3);
    ::setfsuid(0);
    const auto answer = send_raw(socket_path(), message(1543, "/intruder\0/p"s));
    ::_exit(answer ? 1 : 0);
  }
  EXPECT_EQ(test::wait_for_user(intruder), 0) << "1: answered, 3: could not change user";
  EXPECT_EQ(test::run_as_user(test::THIS_USER,
                              [&] { return send_raw(socket_path(), message(1543, "/ours\0/p"s)) ? 0 : 1; }),
            0);
  EXPECT_EQ(read_line(lines[0]), "/ours|/p");
  ::close(stop[1]);
  EXPECT_EQ(test::wait_for_user(first), 0);
  ::close(lines[0]);
}

// A second copy talks only to a first copy of its own user: a listener of
// another user at the socket's name (where a folder others can write let it
// in) gets not one byte of the command line.
TEST_F(SingleInstanceIntegration, ASecondCopyHandsNothingToAListenerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0777), 0);
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t listener = test::start_as_user(test::OTHER_USER, [&] {
    ::close(report[0]);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) return 1;
    ::chmod(socket_path().c_str(), 0777);  // anyone may connect
    [[maybe_unused]] ssize_t n = ::write(report[1], "listening\n", 10);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 15000) != 1) return 2;
    const int connection = ::accept(fd, nullptr, nullptr);
    std::size_t received = 0;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(connection, buffer, sizeof buffer)) > 0) received += static_cast<std::size_t>(got);
    const std::string line = std::to_string(received) + "\n";
    n = ::write(report[1], line.data(), line.size());
    return 0;
  });
  ::close(report[1]);
  ASSERT_EQ(read_line(report[0]), "listening");
  const int result = test::run_as_user(test::THIS_USER, [&] {
    UnixInstanceTransport transport{"com.velmoria.desktop", runtime.path()};
    return transport.try_hand_over(1543, "/secret\0velmoria://room/x"s, 3s) ==
                   InstanceTransport::HandoverOutcome::Failed
               ? 0
               : 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_line(report[0]), "0") << "bytes the other user's listener received";
  EXPECT_EQ(test::wait_for_user(listener), 0);
  ::close(report[0]);
}

// The number of open file descriptors of a process.
std::size_t open_fds(pid_t pid) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++n;
  }
  return n;
}

// A connection to the hand-over socket that sends nothing, or nullopt.
std::optional<int> connect_idle(const std::string& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

// A thousand connections of the same user that never send a byte (far more
// than the first copy keeps at once), and one that announces a 4 GiB
// message: a real second start right after is not queued behind them, its
// link arrives (within the second copy's own hand-over limit, or it would
// give up and the link be lost), and once they are gone the first copy
// holds no more descriptors than before.
TEST_F(SingleInstanceIntegration, IdleConnectionsNeverHoldUpAHandOver) {
  Probe first{runtime.path(), {}};
  ASSERT_EQ(first.next_line(), "ready");
  const std::size_t fds_before = open_fds(first.pid());

  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) {
    const auto fd = connect_idle(socket_path());
    ASSERT_TRUE(fd.has_value()) << "connection " << i << ": " << std::strerror(errno);
    idle.push_back(*fd);
  }
  EXPECT_EQ(send_raw(socket_path(), message(1543, "", 0xFFFFFFFFu)), std::nullopt);

  Probe second{runtime.path(), {"velmoria://join/77"}, work.path()};
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(first.next_line(), received_line(work.path(), {"velmoria://join/77"}));

  for (const int fd : idle) ::close(fd);
  // Closed connections are seen and dropped as the first copy serves; one
  // more hand-over makes it look at all it still holds.
  EXPECT_EQ(send_raw(socket_path(), message(1543, "/d\0/p"s)), HANDOVER_REPLY);
  EXPECT_EQ(first.next_line(), "received\t/d\t/p");
  std::size_t fds_after = open_fds(first.pid());
  for (int i = 0; i < 200 && fds_after > fds_before; ++i) {
    std::this_thread::sleep_for(10ms);
    fds_after = open_fds(first.pid());
  }
  EXPECT_LE(fds_after, fds_before);

  first.terminate();
  EXPECT_EQ(first.next_line(), "exited");
  EXPECT_EQ(first.wait_exit(), 0);
}

TEST_F(SingleInstanceIntegration, SlowAStalledClientHoldsUpNoOneAndIsDroppedUnanswered) {
  Probe first{runtime.path(), {}};
  ASSERT_EQ(first.next_line(), "ready");
  const int stalled = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(stalled, 0);
  timeval limit{15, 0};
  ::setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path().c_str());
  ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::send(stalled, "\x07\x06", 2, MSG_NOSIGNAL), 2);  // half a header, then silence

  Probe second{runtime.path(), {"velmoria://join/5"}, work.path()};
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(first.next_line(), received_line(work.path(), {"velmoria://join/5"}));

  unsigned char reply = 0;
  EXPECT_EQ(::recv(stalled, &reply, 1, 0), 0);  // closed by the first copy after its read time-out
  ::close(stalled);
}

TEST_F(SingleInstanceIntegration, SlowAHangingFirstCopyIsGivenUpAfterTheTimeOut) {
  Probe first{runtime.path(), {}, {}, /*hang=*/true};
  ASSERT_EQ(first.next_line(), "ready");
  Probe second{runtime.path(), {"velmoria://join/9"}};
  EXPECT_EQ(second.wait_exit(30s), 0);
  EXPECT_EQ(second.rest_of_output(), "");
  first.terminate();
  EXPECT_EQ(first.next_line(), "exited");  // the lost hand-over never ran
  EXPECT_EQ(first.wait_exit(), 0);
}

}  // namespace
}  // namespace velmoria::shell::posix
