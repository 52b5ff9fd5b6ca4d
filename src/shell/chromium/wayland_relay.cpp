/*
 * Relays Wayland connections between the engine and the compositor, both over Unix sockets.
 * Starting the relay makes a private folder, listens there and runs an acceptor thread, which
 * pairs each engine connection with a fresh one to the compositor. Two threads then pump each
 * pair, one per direction: bytes towards the compositor pass through the connection's request
 * rewriter, bytes towards the engine go unchanged. Descriptors received wait in the pumping
 * thread's own list until bytes carry them on. When either direction stops, it shuts down both
 * sockets, which stops the other. Destroying the relay joins every thread before it removes the
 * socket and folder.
 */
#include "shell/chromium/wayland_relay.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/chromium/wayland_requests.h"

namespace velmoria::shell::chromium {

namespace {

// libwayland takes at most this many descriptors with one message read.
constexpr std::size_t MAX_FDS_PER_SEND = 28;
// The kernel's limit of descriptors in one message.
constexpr std::size_t MAX_FDS_PER_RECEIVE = 253;
// Bytes taken per read, not a limit on messages: a longer one arrives over several reads, so the
// request rewriter can be handed pieces that end in mid-message.
constexpr std::size_t CHUNK = 16 * 1024;

// The list is walked item by item and whole items are compared: "x11,wayland" first yields "x11",
// drops four characters, then matches "wayland". An unset or empty list allows it, while "x11,"
// runs out of items and does not.
bool backend_allows_wayland(const char* backend) {
  if (!backend || !*backend) return true;
  std::string_view list{backend};
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    if (item == "wayland" || item == "*") return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// A path must leave room for its terminating null. With Linux's 108-byte sun_path, 107 characters
// fit and 108 give nullopt, rather than a cut path that would name another socket.
std::optional<sockaddr_un> address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// The caller owns the returned descriptor; every failure gives -1 with nothing left open.
int connect_to(const std::string& path) {
  const auto address = address_of(path);
  if (!address) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void close_all(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}

// Reads what has come, with the descriptors sent along (appended to `fds`).
// 0 at the end of the stream, -1 on an error.
ssize_t receive(int fd, char* buffer, std::size_t size, std::vector<int>& fds) {
  // Control messages are read through cmsghdr pointers, so the byte buffer needs that type's
  // alignment.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MAX_FDS_PER_RECEIVE)];
  for (;;) {
    iovec io{buffer, size};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Close-on-exec is set as the descriptors arrive, so a program started by another thread at
    // that moment cannot inherit them.
    const ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The length counts the header too. Where CMSG_LEN(0) is 16, a length of 24 means two 4-byte
      // descriptors.
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int passed = -1;
        std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        fds.push_back(passed);
      }
    }
    // Descriptors lost on the way would break the stream for good.
    if (message.msg_flags & MSG_CTRUNC) return -1;
    return got;
  }
}

// Sends all of `data`; the descriptors go with its first bytes, at most
// MAX_FDS_PER_SEND with each send (one byte each while more are left).
// Those sent are closed here; any that found no byte to go with wait in `fds`.
bool send_all(int fd, std::string_view data, std::vector<int>& fds) {
  // Index of the first descriptor not yet sent. On failure nothing is closed or erased here, so
  // the caller's close_all still finds the whole list.
  std::size_t fd_at = 0;
  while (!data.empty()) {
    const std::size_t count = std::min(fds.size() - fd_at, MAX_FDS_PER_SEND);
    const bool more_fds = fds.size() - fd_at > count;
    // With 60 descriptors and 100 bytes, the sends carry 1 byte with 28, 1 byte with 28, then 98
    // bytes with 4. Holding bytes back matters because descriptors need at least one byte to
    // travel with.
    iovec io{const_cast<char*>(data.data()), more_fds ? 1 : data.size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MAX_FDS_PER_SEND)];
    if (count > 0) {
      message.msg_control = control;
      message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
      cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * count);
      std::memcpy(CMSG_DATA(c), fds.data() + fd_at, sizeof(int) * count);
    }
    // A peer that has closed must give an error here; without MSG_NOSIGNAL the SIGPIPE could end
    // the whole program.
    const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // Even a short send has delivered all its descriptors, so the next round must not send them
    // again, only the remaining bytes.
    fd_at += count;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  for (std::size_t i = 0; i < fd_at; ++i) close(fds[i]);
  fds.erase(fds.begin(), fds.begin() + static_cast<std::ptrdiff_t>(fd_at));
  return true;
}

// All lines of one batch share one monotonic timestamp, in seconds and milliseconds: 12 s and
// 345678901 ns print as 12.345.
void trace_lines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  for (const std::string& line : lines)
    std::fprintf(stderr, "[%7ld.%03ld] velmoria relay %s\n", static_cast<long>(now.tv_sec),
                 static_cast<long>(now.tv_nsec / 1000000), line.c_str());
  std::fflush(stderr);
}

// Owns both sockets. It is shared by its two pump threads and the relay's list, and the sockets
// close when the last of them lets go.
struct Connection {
  Connection(int engine_fd, int compositor_fd, std::string app_id)
      : engine(engine_fd), compositor(compositor_fd), requests(std::move(app_id)) {}
  ~Connection() {
    close(engine);
    close(compositor);
  }
  // Shuts down but does not close: that wakes a thread blocked in either socket, while the
  // descriptor numbers stay reserved, so no thread can touch an unrelated file that reused one.
  // Both pumps and the destructor may call it, in any order.
  void end() {
    ended = true;
    shutdown(engine, SHUT_RDWR);
    shutdown(compositor, SHUT_RDWR);
  }
  const int engine;
  const int compositor;
  std::atomic<bool> ended{false};
  std::mutex mutex;  // guards requests
  WaylandRequests requests;
};

}  // namespace

// Where both locks are needed, this mutex is taken before a connection's own. The pump threads
// take only the latter.
struct WaylandRelay::State {
  std::string compositor;
  std::string folder;
  std::string socket_path;
  std::string app_id;
  bool trace = false;
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::mutex mutex;  // guards connections and threads
  std::vector<std::shared_ptr<Connection>> connections;
  std::vector<std::thread> threads;
  std::thread acceptor;

  void accept_loop();
  void engine_to_compositor(const std::shared_ptr<Connection>& c) const;
  static void compositor_to_engine(const std::shared_ptr<Connection>& c);
};

// "wayland-0" with "/run/user/1000" gives "/run/user/1000/wayland-0". An absolute name is returned
// as it is, even without a runtime folder; a relative one then gives nullopt.
std::optional<std::string> wayland_socket_path(const char* wayland_display, const char* runtime_dir,
                                               const char* gdk_backend) {
  if (!wayland_display || !*wayland_display || !backend_allows_wayland(gdk_backend)) return std::nullopt;
  const std::string name = wayland_display;
  if (name.front() == '/') return name;
  if (!runtime_dir || !*runtime_dir) return std::nullopt;
  return std::string(runtime_dir) + "/" + name;
}

// Only connects and hangs up, without a byte of the protocol, so true means that something listens
// there.
bool wayland_compositor_answers(const std::string& socket_path) {
  const int fd = connect_to(socket_path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void WaylandRelay::State::accept_loop() {
  for (;;) {
    const int engine = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (engine < 0) {
      // The destructor's shutdown of the listener makes accept4 fail; the flag tells this from a
      // passing error.
      if (stopping) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Only this user's programs (the folder is the user's alone, too).
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(engine, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
      close(engine);
      continue;
    }
    // Each engine connection gets its own upstream one. If the compositor refuses, only this
    // client is dropped and the loop goes on listening.
    const int upstream = connect_to(compositor);
    if (upstream < 0) {
      close(engine);
      continue;
    }
    auto c = std::make_shared<Connection>(engine, upstream, app_id);
    std::lock_guard lock(mutex);
    // A connection that arrives during shutdown gets no threads; its sockets close as `c` goes out
    // of scope.
    if (stopping) {
      c->end();
      return;
    }
    // Connections that have ended go (their threads hold them until they finish).
    std::erase_if(connections, [](const std::shared_ptr<Connection>& old) { return old->ended.load(); });
    connections.push_back(c);
    threads.emplace_back([this, c]() { engine_to_compositor(c); });
    threads.emplace_back([c]() { compositor_to_engine(c); });
  }
}

void WaylandRelay::State::engine_to_compositor(const std::shared_ptr<Connection>& c) const {
  std::vector<char> buffer(CHUNK);
  std::vector<int> fds;
  for (;;) {
    const ssize_t got = receive(c->engine, buffer.data(), buffer.size(), fds);
    if (got <= 0) break;
    std::optional<std::string> out;
    std::vector<std::string> traced;
    {
      // Held for the rewriting only, not for the send below, which can block and would then hold
      // up use_token_for_next_activation.
      std::lock_guard lock(c->mutex);
      out = c->requests.take(std::string_view(buffer.data(), static_cast<std::size_t>(got)),
                             std::chrono::steady_clock::now());
      traced = c->requests.take_trace();
    }
    if (!out) break;
    if (trace) trace_lines(traced);
    // The rewriter may give back nothing to send yet. Descriptors already received then stay in
    // `fds` and go with the next bytes that do.
    if (!out->empty() && !send_all(c->compositor, *out, fds)) break;
  }
  close_all(fds);
  c->end();
}

void WaylandRelay::State::compositor_to_engine(const std::shared_ptr<Connection>& c) {
  std::vector<char> buffer(CHUNK);
  std::vector<int> fds;
  for (;;) {
    const ssize_t got = receive(c->compositor, buffer.data(), buffer.size(), fds);
    if (got <= 0) break;
    if (!send_all(c->engine, std::string_view(buffer.data(), static_cast<std::size_t>(got)), fds)) break;
  }
  // Releases descriptors that were never passed on, including those of a failed read or send.
  close_all(fds);
  c->end();
}

Result<std::unique_ptr<WaylandRelay>> WaylandRelay::start(const std::string& compositor,
                                                          const std::string& folder_parent, std::string app_id,
                                                          bool trace) {
  std::string folder = (folder_parent.empty() ? std::string("/tmp") : folder_parent) + "/velmoria-engine-XXXXXX";
  // mkdtemp replaces the X's in place, so `folder` holds the real name from here on.
  if (!mkdtemp(folder.data())) return Error{"cannot make a folder for the engine's display: " + std::string(std::strerror(errno))};
  auto state = std::make_shared<State>();
  state->compositor = compositor;
  state->folder = folder;
  state->socket_path = folder + "/wayland-0";
  state->app_id = std::move(app_id);
  state->trace = trace;
  const auto address = address_of(state->socket_path);
  state->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!address || state->listener < 0 ||
      bind(state->listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      listen(state->listener, 16) != 0) {
    // Kept before the cleanup calls, which can overwrite errno.
    const std::string why = std::strerror(errno);
    if (state->listener >= 0) close(state->listener);
    unlink(state->socket_path.c_str());
    rmdir(folder.c_str());
    return Error{"cannot listen on " + state->socket_path + ": " + why};
  }
  State* raw = state.get();
  // The socket already listens, so the engine can connect as soon as start returns. The raw
  // pointer stays valid because the destructor joins this thread before the state goes.
  state->acceptor = std::thread([raw]() { raw->accept_loop(); });
  return std::unique_ptr<WaylandRelay>(new WaylandRelay(std::move(state)));
}

WaylandRelay::WaylandRelay(std::shared_ptr<State> state) : m_state(std::move(state)) {}

WaylandRelay::~WaylandRelay() {
  State& s = *m_state;
  s.stopping = true;
  shutdown(s.listener, SHUT_RDWR);
  // Joined before the lists are read: after this no connection or thread can be added, so none is
  // missed below.
  if (s.acceptor.joinable()) s.acceptor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(s.mutex);
    for (const auto& c : s.connections) c->end();
    threads = std::move(s.threads);
  }
  for (auto& thread : threads)
    if (thread.joinable()) thread.join();
  // With the pumps joined, this drops the last references and closes the remaining sockets.
  s.connections.clear();
  close(s.listener);
  // The socket file must go first, since rmdir removes only an empty folder.
  unlink(s.socket_path.c_str());
  rmdir(s.folder.c_str());
}

const std::string& WaylandRelay::socket_path() const { return m_state->socket_path; }

void WaylandRelay::use_token_for_next_activation(const std::string& token, std::chrono::milliseconds within) {
  // One deadline, fixed before any lock is waited for, serves all connections. Those accepted
  // later do not get the token.
  const auto until = std::chrono::steady_clock::now() + within;
  std::lock_guard lock(m_state->mutex);
  for (const auto& c : m_state->connections) {
    std::lock_guard request_lock(c->mutex);
    c->requests.use_token_for_next_activation(token, until);
  }
}

}  // namespace velmoria::shell::chromium
