/*
 * Tests the lookup of the session's Wayland socket path and the relay that stands between the
 * browser engine and the compositor. The test plays both ends: it listens as the compositor,
 * connects as the engine to the relay's own socket, and compares the raw bytes and descriptors
 * that come out with those put in. No main loop is run here, so the relay has to move data without
 * help from the test's thread. Messages are built by hand in the Wayland wire format, in host byte
 * order.
 */
#include "shell/chromium/wayland_relay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace velmoria::shell::chromium {
namespace {

TEST(WaylandSocketPath, TheSessionsDisplayAsGtkReadsIt) {
  struct Case {
    const char* display;
    const char* runtime;
    const char* backend;
    std::optional<std::string> path;
  };
  // A display that starts with a slash is used as it stands and needs no runtime folder; any other
  // name is joined to that folder, and without one there is no path. An empty display counts as
  // unset. A backend list rules Wayland out unless it names wayland or holds "*".
  const Case cases[] = {
      {"wayland-0", "/run/user/1000", nullptr, "/run/user/1000/wayland-0"},
      {"/mnt/rt/wayland-1", nullptr, nullptr, "/mnt/rt/wayland-1"},
      {"wayland-0", "/run/user/1000", "wayland", "/run/user/1000/wayland-0"},
      {"wayland-0", "/run/user/1000", "x11,wayland", "/run/user/1000/wayland-0"},
      {"wayland-0", "/run/user/1000", "*", "/run/user/1000/wayland-0"},
      {"wayland-0", "/run/user/1000", "x11", std::nullopt},
      {"wayland-0", nullptr, nullptr, std::nullopt},
      {"", "/run/user/1000", nullptr, std::nullopt},
      {nullptr, "/run/user/1000", nullptr, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wayland_socket_path(c.display, c.runtime, c.backend), c.path)
        << (c.display ? c.display : "(unset)") << " " << (c.backend ? c.backend : "(unset)");
}

// ---- A fake compositor and engine on real sockets -------------------------

// A request or event: words, then a string (when not empty), then words.
std::string message(std::uint32_t object, std::uint16_t opcode, std::vector<std::uint32_t> before,
                    std::string_view text = {}, std::vector<std::uint32_t> words = {}) {
  std::string args;
  auto put = [&](std::uint32_t w) { args.append(reinterpret_cast<const char*>(&w), 4); };
  for (auto w : before) put(w);
  if (!text.empty()) {
    put(static_cast<std::uint32_t>(text.size() + 1));
    args.append(text);
    // The length word counts the terminating NUL but not the padding, which runs to the next
    // multiple of four. For "velmoria" the length is 9 and (8 + 1 + 3) & ~3 is 12, so four NULs
    // follow the eight letters.
    args.append(((text.size() + 1 + 3) & ~std::size_t{3}) - text.size(), '\0');
  }
  for (auto w : words) put(w);
  std::string m;
  // The upper half of the second word is the whole message size, header included, and the lower
  // half the opcode. One argument word gives 12 << 16 | opcode.
  const std::uint32_t header[2] = {object, static_cast<std::uint32_t>(8 + args.size()) << 16 | opcode};
  m.append(reinterpret_cast<const char*>(header), 8);
  return m + args;
}

// A negative fd sends the bytes alone. The receiver gets its own duplicate of the descriptor, so
// the caller still owns fd and may close it right after the call. A partial send counts as
// failure.
bool send_with_fd(int socket, const std::string& bytes, int fd) {
  iovec io{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (fd >= 0) {
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  return sendmsg(socket, &m, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads `size` bytes (within a few seconds) and the descriptors that came.
std::string receive(int socket, std::size_t size, std::vector<int>& fds) {
  // A timeout, an end of stream or an error returns what has arrived so far, so callers see a
  // short string. The descriptors added to fds belong to the caller, who must close them.
  std::string got;
  while (got.size() < size) {
    pollfd p{socket, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) break;
    char buffer[4096];
    // Never asks for more than is still wanted, so bytes of a following message stay in the socket
    // for the next call.
    iovec io{buffer, std::min(sizeof buffer, size - got.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(socket, &m, 0);
    if (n <= 0) break;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
      // The payload length divided by the size of an int gives the number of descriptors:
      // CMSG_LEN(4) - CMSG_LEN(0) is 4, so one.
      for (std::size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        fds.push_back(fd);
      }
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

int listen_on(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The struct is zeroed and its last byte is left out of the copy, so the path stays terminated.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  // The backlog lets a connect finish before accept is called, which a test using both ends from
  // one thread relies on.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return -1;
  return fd;
}

int connect_to(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

// A byte through a descriptor that came over the relay reaches its pipe.
bool pipe_works(int write_end, int read_end) {
  char c = 'x';
  if (write(write_end, &c, 1) != 1) return false;
  char d = 0;
  return read(read_end, &d, 1) == 1 && d == 'x';
}

class WaylandRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/wayland-relay-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    m_compositor_path = m_folder + "/compositor";
    m_listener = listen_on(m_compositor_path);
    ASSERT_GE(m_listener, 0);
  }
  void TearDown() override {
    // Descriptors start at -1, so a test that stopped early closes only what it opened.
    for (int fd : {m_listener, m_engine, m_compositor})
      if (fd >= 0) close(fd);
    // Closing a listener leaves its socket file behind, and rmdir needs an empty folder. The relay
    // is a local of each test, so it is already destroyed by now.
    unlink(m_compositor_path.c_str());
    rmdir(m_folder.c_str());
  }
  std::string m_folder, m_compositor_path;
  int m_listener = -1, m_engine = -1, m_compositor = -1;
};

TEST_F(WaylandRelayTest, RequestsAndEventsPassWithTheirDescriptorsAndTheShellSpeaksForTheWindow) {
  auto relay = WaylandRelay::start(m_compositor_path, m_folder, "velmoria", false);
  ASSERT_TRUE(relay.ok()) << relay.error().message;
  struct stat st{};
  const std::string socket_folder = relay.value()->socket_path().substr(0, relay.value()->socket_path().rfind('/'));
  ASSERT_EQ(stat(socket_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the engine's display is the user's alone";

  m_engine = connect_to(relay.value()->socket_path());
  ASSERT_GE(m_engine, 0);
  m_compositor = accept(m_listener, nullptr, nullptr);
  ASSERT_GE(m_compositor, 0);

  // The registry's bind: name, then interface, version and id.
  const std::string chain = message(1, 1, {2}) + message(2, 0, {7}, "xdg_wm_base", {5, 5}) +
                            message(2, 0, {31}, "xdg_activation_v1", {1, 21}) + message(5, 2, {30, 29}) +
                            message(30, 1, {35});
  int requests_pipe[2];
  ASSERT_EQ(pipe(requests_pipe), 0);
  // A shared-memory pool's descriptor travels with the engine's requests.
  const std::string sent = chain + message(35, 3, {}, "chrome-app-Default") + message(7, 0, {4096});
  ASSERT_TRUE(send_with_fd(m_engine, sent, requests_pipe[1]));
  close(requests_pipe[1]);
  // Only the application id differs. Its message shrinks from 32 bytes to 24 (8 header, 4 length,
  // 12 padded text), so the relay must rewrite the size in the header too, or the message after it
  // would be misread.
  const std::string want = chain + message(35, 3, {}, "velmoria") + message(7, 0, {4096});
  std::vector<int> fds;
  EXPECT_EQ(receive(m_compositor, want.size(), fds), want);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_TRUE(pipe_works(fds[0], requests_pipe[0]));
  close(fds[0]);
  close(requests_pipe[0]);

  // Events come back unchanged, also with a descriptor (a keymap).
  int events_pipe[2];
  ASSERT_EQ(pipe(events_pipe), 0);
  const std::string event = message(0xff000001u, 0, {1, 2, 3});
  ASSERT_TRUE(send_with_fd(m_compositor, event, events_pipe[1]));
  close(events_pipe[1]);
  fds.clear();
  EXPECT_EQ(receive(m_engine, event.size(), fds), event);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_TRUE(pipe_works(fds[0], events_pipe[0]));
  close(fds[0]);
  close(events_pipe[0]);

  // A second start's token goes with the engine's next activation.
  relay.value()->use_token_for_next_activation("launcher", std::chrono::seconds(5));
  // Object 21 is the xdg_activation_v1 bound in the chain above, which is how the relay can tell
  // this request from others.
  const std::string activation = message(21, 2, {}, "engine", {29});
  ASSERT_TRUE(send_with_fd(m_engine, activation + activation, -1));
  // The token is spent on the first activation; the second, sent in the same write, keeps the
  // engine's own. The replaced message grows from 24 bytes to 28.
  const std::string relayed = message(21, 2, {}, "launcher", {29}) + activation;
  fds.clear();
  EXPECT_EQ(receive(m_compositor, relayed.size(), fds), relayed);
}

TEST_F(WaylandRelayTest, AnEngineThatSendsNoWaylandLosesItsConnectionAndTheRelayStaysUp) {
  auto relay = WaylandRelay::start(m_compositor_path, m_folder, "velmoria", false);
  ASSERT_TRUE(relay.ok()) << relay.error().message;
  m_engine = connect_to(relay.value()->socket_path());
  ASSERT_GE(m_engine, 0);
  m_compositor = accept(m_listener, nullptr, nullptr);
  ASSERT_GE(m_compositor, 0);
  // This header claims a size of 2 bytes, less than the 8 of the header itself, so no valid
  // message can follow from it.
  const std::uint32_t garbage[2] = {1, 2u << 16};
  ASSERT_TRUE(send_with_fd(m_engine, std::string(reinterpret_cast<const char*>(garbage), 8), -1));
  std::vector<int> fds;
  EXPECT_EQ(receive(m_compositor, 1, fds), "") << "the compositor's side is closed, nothing passed";
  EXPECT_EQ(receive(m_engine, 1, fds), "") << "the engine's side is closed";

  // A new connection is relayed as before.
  const int again = connect_to(relay.value()->socket_path());
  ASSERT_GE(again, 0);
  const int compositor_again = accept(m_listener, nullptr, nullptr);
  ASSERT_GE(compositor_again, 0);
  const std::string sync = message(1, 0, {3});
  ASSERT_TRUE(send_with_fd(again, sync, -1));
  EXPECT_EQ(receive(compositor_again, sync.size(), fds), sync);
  // These two are not fixture members, so TearDown would not close them.
  close(again);
  close(compositor_again);
}

TEST(WaylandRelay, ItsSocketAndFolderGoWithIt) {
  char folder[] = "/tmp/wayland-relay-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string path;
  {
    // Starting succeeds although nothing listens at the compositor's path; the lack shows only
    // once an engine connects. The inner scope destroys the relay before the checks below.
    auto relay = WaylandRelay::start(std::string(folder) + "/none", folder, "velmoria", false);
    ASSERT_TRUE(relay.ok()) << relay.error().message;
    path = relay.value()->socket_path();
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    // No compositor: the engine's connection is closed at once.
    const int engine = connect_to(path);
    ASSERT_GE(engine, 0);
    std::vector<int> fds;
    EXPECT_EQ(receive(engine, 1, fds), "");
    close(engine);
  }
  struct stat st{};
  EXPECT_NE(stat(path.c_str(), &st), 0);
  EXPECT_NE(stat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
  // Succeeds only on an empty folder, so it also shows that the relay left nothing else behind.
  EXPECT_EQ(rmdir(folder), 0);
}

}  // namespace
}  // namespace velmoria::shell::chromium
