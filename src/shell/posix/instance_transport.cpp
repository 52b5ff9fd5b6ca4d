#include "shell/posix/instance_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace velmoria::shell::posix {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const noexcept { return m_fd; }
  [[nodiscard]] explicit operator bool() const noexcept { return m_fd >= 0; }
  [[nodiscard]] int release() noexcept { return std::exchange(m_fd, -1); }
  void reset(int fd = -1) noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

void close_fd(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A directory fit to hold the lock and the socket: a real directory of this
// user, with full access for the user and none for anyone else.
bool is_private_dir(int dir_fd) noexcept {
  struct stat st {};
  if (::fstat(dir_fd, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0 &&
         (st.st_mode & 0700) == 0700;
}

UniqueFd open_dir_nofollow(const std::string& path) noexcept {
  return UniqueFd{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
}

// A private folder of ours at `path`, opened, or an empty descriptor.
UniqueFd open_private_dir(const std::string& path) noexcept {
  if (path.empty() || path[0] != '/') return {};
  UniqueFd dir = open_dir_nofollow(path);
  if (!dir || !is_private_dir(dir.get())) return {};
  return dir;
}

// The fallback folder `name` in the folder open as `parent`: made with mode
// 0700 when missing, opened without following a link, and held to
// is_private_dir. `in_the_way` tells a name that something else holds (a
// folder not ours or not private, a link, a file) from a folder that could
// not be made at all.
UniqueFd open_fallback_dir(int parent, const std::string& name, bool& in_the_way) noexcept {
  in_the_way = false;
  const bool created = ::mkdirat(parent, name.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) return {};
  UniqueFd dir{::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (!dir) {
    in_the_way = errno == ELOOP || errno == ENOTDIR || errno == EACCES;
    return {};
  }
  if (created) {
    // The umask may have taken bits away; a folder we made ourselves gets
    // exactly 0700. One that was there already is taken only as it is.
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
    if (::fchmod(dir.get(), 0700) != 0) return {};
  }
  if (!is_private_dir(dir.get())) {
    in_the_way = true;
    return {};
  }
  return dir;
}

bool fill_address(const std::string& path, sockaddr_un& address) noexcept {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int remaining_ms(Clock::time_point deadline) noexcept {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits until `fd` is ready for `events` or the deadline has passed.
bool wait_for(int fd, short events, Clock::time_point deadline) noexcept {
  while (true) {
    pollfd p{fd, events, 0};
    const int timeout = remaining_ms(deadline);
    const int n = ::poll(&p, 1, timeout);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool send_all(int fd, const unsigned char* data, std::size_t size,
              Clock::time_point deadline) noexcept {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// The peer of a connected Unix socket has this user's effective uid.
bool same_user(int fd) noexcept {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
    return false;
  }
  return peer.uid == ::geteuid();
}

// One connection of the first copy, reading a message.
struct Connection {
  UniqueFd fd;
  Clock::time_point deadline;
  std::string received;  // header, then payload
  std::size_t wanted = HANDOVER_HEADER_SIZE;
  std::uint32_t tag = 0;
  bool done = false;
};

// Reads what is there. Returns false when the connection is to be dropped;
// sets `done` once the whole message is in.
bool read_some(Connection& c) noexcept {
  try {
    while (c.received.size() < c.wanted) {
      char buffer[64 * 1024];
      const std::size_t room = std::min(sizeof buffer, c.wanted - c.received.size());
      const ssize_t n = ::recv(c.fd.get(), buffer, room, MSG_DONTWAIT);
      if (n == 0) return false;  // closed before the message was complete
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      c.received.append(buffer, static_cast<std::size_t>(n));
      if (c.wanted == HANDOVER_HEADER_SIZE && c.received.size() == HANDOVER_HEADER_SIZE) {
        std::array<unsigned char, HANDOVER_HEADER_SIZE> raw{};
        std::memcpy(raw.data(), c.received.data(), raw.size());
        const HandoverHeader header = decode_handover_header(raw);
        if (header.length > HANDOVER_MAX_PAYLOAD) return false;
        c.tag = header.tag;
        c.wanted = HANDOVER_HEADER_SIZE + header.length;
        c.received.reserve(c.wanted);
      }
    }
    c.done = true;
    return true;
  } catch (...) {
    return false;  // out of memory: drop this one
  }
}

}  // namespace

std::array<unsigned char, HANDOVER_HEADER_SIZE> encode_handover_header(
    HandoverHeader header) noexcept {
  std::array<unsigned char, HANDOVER_HEADER_SIZE> bytes{};
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(header.tag >> (8 * i));
    bytes[4 + i] = static_cast<unsigned char>(header.length >> (8 * i));
  }
  return bytes;
}

HandoverHeader decode_handover_header(
    const std::array<unsigned char, HANDOVER_HEADER_SIZE>& bytes) noexcept {
  HandoverHeader header;
  for (int i = 0; i < 4; ++i) {
    header.tag |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    header.length |= static_cast<std::uint32_t>(bytes[4 + i]) << (8 * i);
  }
  return header;
}

RuntimeFolder::RuntimeFolder(RuntimeFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

RuntimeFolder& RuntimeFolder::operator=(RuntimeFolder&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

RuntimeFolder::~RuntimeFolder() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string standard_runtime_dir(const std::string& root) {
  std::string path = root;
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path + std::to_string(::geteuid());
}

RuntimeFolderChoice choose_runtime_folder(const char* xdg_runtime_dir, const std::string& standard_runtime_dir,
                                          const std::string& fallback_parent, std::string_view identifier) {
  RuntimeFolderChoice choice;
  for (const std::string& path : {std::string{xdg_runtime_dir ? xdg_runtime_dir : ""}, standard_runtime_dir}) {
    if (UniqueFd dir = open_private_dir(path)) {
      choice.folder = RuntimeFolder{dir.release(), path};
      return choice;
    }
  }
  if (fallback_parent.empty()) return choice;
  const UniqueFd parent{::open(fallback_parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!parent) return choice;
  std::string base = fallback_parent;
  if (base.back() != '/') base.push_back('/');
  std::string first_name{identifier};
  first_name += '-';
  first_name += std::to_string(::geteuid());
  int error = 0;
  for (int attempt = 0; attempt < FALLBACK_FOLDER_NAMES; ++attempt) {
    const std::string name = attempt == 0 ? first_name : first_name + "." + std::to_string(attempt);
    bool in_the_way = false;
    if (UniqueFd dir = open_fallback_dir(parent.get(), name, in_the_way)) {
      choice.folder = RuntimeFolder{dir.release(), base + name};
      if (attempt > 0)
        choice.notice = base + first_name + " is not a private folder of this user; single instance uses " +
                        base + name;
      return choice;
    }
    // Only a name that something else holds moves on; any other fault (the
    // parent is not writable, no space) ends the search.
    if (!in_the_way) {
      error = errno;
      break;
    }
  }
  choice.notice = error != 0 ? "cannot make a private folder in " + fallback_parent + ": " + std::strerror(error) +
                                   "; single instance is off for this start"
                             : base + first_name +
                                   " and the names after it are not private folders of this user; single instance "
                                   "is off for this start";
  return choice;
}

std::optional<std::string> choose_runtime_dir(const char* xdg_runtime_dir, const std::string& fallback_parent,
                                              std::string_view identifier) {
  RuntimeFolderChoice choice = choose_runtime_folder(xdg_runtime_dir, "", fallback_parent, identifier);
  if (!choice.folder) return std::nullopt;
  return choice.folder.path();
}

UnixInstanceTransport::UnixInstanceTransport(std::string_view identifier, RuntimeFolder folder)
    : m_folder(std::move(folder)) {
  if (!m_folder) return;
  m_lock_name = std::string{identifier} + std::string{INSTANCE_MUTEX_SUFFIX};
  m_socket_name = std::string{identifier} + std::string{INSTANCE_WINDOW_NAME_SUFFIX};
  std::string base = m_folder.path();
  if (base.empty() || base.back() != '/') base.push_back('/');
  m_lock_path = base + m_lock_name;
  m_socket_path = base + m_socket_name;
  m_usable = true;
}

UnixInstanceTransport::UnixInstanceTransport(std::string_view identifier, std::optional<std::string> runtime_dir)
    : UnixInstanceTransport(identifier, [&runtime_dir] {
        if (!runtime_dir || runtime_dir->empty()) return RuntimeFolder{};
        UniqueFd dir = open_dir_nofollow(*runtime_dir);
        if (!dir) return RuntimeFolder{};
        return RuntimeFolder{dir.release(), *runtime_dir};
      }()) {}

// Through the folder's descriptor (/proc/self/fd/<n>/<name>), so the socket
// is the checked folder's whatever its path has become, and a long folder
// path still fits an address; by its path where /proc is missing.
bool UnixInstanceTransport::socket_address(sockaddr_un& address) const noexcept {
  try {
    const std::string through_fd = "/proc/self/fd/" + std::to_string(m_folder.fd()) + "/" + m_socket_name;
    struct stat st {};
    if (::stat(("/proc/self/fd/" + std::to_string(m_folder.fd())).c_str(), &st) == 0 &&
        fill_address(through_fd, address))
      return true;
    return fill_address(m_socket_path, address);
  } catch (...) {
    return false;
  }
}

UnixInstanceTransport::~UnixInstanceTransport() { release(); }

UnixInstanceTransport::LockOutcome UnixInstanceTransport::acquire() {
  if (!m_usable) return LockOutcome::Failed;
  if (m_lock_fd >= 0) return LockOutcome::Acquired;
  // Close-on-exec matters: a child that inherited the descriptor (a browser
  // started for a link) would keep the lock after we end.
  UniqueFd fd{::openat(m_folder.fd(), m_lock_name.c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600)};
  if (!fd) return LockOutcome::Failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return LockOutcome::Failed;
  while (true) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      m_lock_fd = fd.release();
      return LockOutcome::Acquired;
    }
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockOutcome::HeldByAnother;
    return LockOutcome::Failed;
  }
}

Status UnixInstanceTransport::listen() {
  if (m_lock_fd < 0) return Error{"the instance lock is not held"};
  if (m_listen_fd >= 0) return {};
  sockaddr_un address{};
  if (!socket_address(address)) {
    return Error{"hand-over socket path too long: " + m_socket_path};
  }
  // Holding the lock, any socket file there is left over from a copy that
  // has died: take its place.
  if (::unlinkat(m_folder.fd(), m_socket_name.c_str(), 0) != 0 && errno != ENOENT) {
    return Error{std::string{"cannot remove stale hand-over socket: "} + std::strerror(errno)};
  }
  UniqueFd listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (!listener) return Error{std::string{"socket: "} + std::strerror(errno)};
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Error{std::string{"bind "} + m_socket_path + ": " + std::strerror(errno)};
  }
  m_socket_bound = true;
  if (::listen(listener.get(), SOMAXCONN) != 0) {
    const int error = errno;
    ::unlinkat(m_folder.fd(), m_socket_name.c_str(), 0);
    m_socket_bound = false;
    return Error{std::string{"listen: "} + std::strerror(error)};
  }
  m_listen_fd = listener.release();
  return {};
}

Status UnixInstanceTransport::open_endpoint(HandoverReceiver receiver) {
  if (m_lock_fd < 0) return Error{"the instance lock is not held"};
  if (m_thread.joinable()) return Error{"the hand-over endpoint is already open"};
  // Usually listening since the lock was taken; connections made since then
  // wait in the backlog and are read from here on.
  if (Status listening = listen(); !listening) return listening;
  UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  if (!wake) {
    const int error = errno;
    close_fd(m_listen_fd);
    ::unlinkat(m_folder.fd(), m_socket_name.c_str(), 0);
    m_socket_bound = false;
    return Error{std::string{"eventfd: "} + std::strerror(error)};
  }
  m_wake_fd = wake.release();

  // The thread takes no signals: they stay with the program's own threads.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    m_thread = std::thread([this, receiver = std::move(receiver)]() mutable noexcept {
      serve(std::move(receiver));
    });
  } catch (const std::exception& e) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    const std::string message = std::string{"cannot start the hand-over thread: "} + e.what();
    close_fd(m_listen_fd);
    close_fd(m_wake_fd);
    ::unlinkat(m_folder.fd(), m_socket_name.c_str(), 0);
    m_socket_bound = false;
    return Error{message};
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return {};
}

void UnixInstanceTransport::serve(HandoverReceiver receiver) noexcept {
  std::vector<Connection> connections;
  std::vector<pollfd> polled;
  while (true) {
    polled.clear();
    polled.push_back({m_wake_fd, POLLIN, 0});
    polled.push_back({m_listen_fd, POLLIN, 0});
    Clock::time_point next_deadline = Clock::time_point::max();
    for (const auto& c : connections) {
      polled.push_back({c.fd.get(), POLLIN, 0});
      next_deadline = std::min(next_deadline, c.deadline);
    }
    const int timeout = connections.empty() ? -1 : remaining_ms(next_deadline);
    const int ready = ::poll(polled.data(), polled.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (polled[0].revents != 0) return;  // asked to stop

    // Existing connections first: polled[2 + i] belongs to connections[i].
    const auto now = Clock::now();
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      if (polled[2 + i].revents != 0) {
        if (!read_some(c)) {
          c.fd.reset();
          continue;
        }
        if (c.done) {
          try {
            receiver(c.tag,
                     std::string_view{c.received}.substr(HANDOVER_HEADER_SIZE));
          } catch (...) {
          }
          const unsigned char reply = HANDOVER_REPLY;
          [[maybe_unused]] const ssize_t sent =
              ::send(c.fd.get(), &reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          c.fd.reset();
          continue;
        }
      }
      if (now >= c.deadline) c.fd.reset();  // too slow: dropped
    }
    std::erase_if(connections, [](const Connection& c) { return !c.fd; });

    // A new connection never waits behind idle ones: with the table full,
    // the oldest connection that has sent nothing yet (else the oldest of
    // all) makes room. Only connections of earlier passes make room, so each
    // one is read at least once before it can be pushed out (a second start
    // sends its whole message as soon as it is connected); the rest wait in
    // the backlog for the next pass.
    if ((polled[1].revents & POLLIN) != 0) {
      std::size_t from_earlier_passes = connections.size();
      while (connections.size() < HANDOVER_MAX_CONNECTIONS || from_earlier_passes > 0) {
        UniqueFd fd{::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)};
        if (!fd) break;  // EAGAIN, or a connection that went away
        if (!same_user(fd.get())) continue;  // another user's: closed unanswered
        if (connections.size() >= HANDOVER_MAX_CONNECTIONS) {
          const auto earlier_end = connections.begin() + static_cast<std::ptrdiff_t>(from_earlier_passes);
          auto oldest = std::find_if(connections.begin(), earlier_end,
                                     [](const Connection& c) { return c.received.empty(); });
          if (oldest == earlier_end) oldest = connections.begin();
          connections.erase(oldest);  // closed unanswered
          --from_earlier_passes;
        }
        try {
          Connection c;
          c.fd = std::move(fd);
          c.deadline = Clock::now() + HANDOVER_READ_TIMEOUT;
          connections.push_back(std::move(c));
        } catch (...) {
          break;
        }
      }
    }
  }
}

UnixInstanceTransport::HandoverOutcome UnixInstanceTransport::try_hand_over(
    std::uint64_t tag, std::string_view payload, std::chrono::milliseconds timeout) {
  if (!m_usable) return HandoverOutcome::NotFound;
  sockaddr_un address{};
  if (!socket_address(address)) return HandoverOutcome::NotFound;
  if (payload.size() > HANDOVER_MAX_PAYLOAD || tag > UINT32_MAX) return HandoverOutcome::Failed;

  const auto deadline = Clock::now() + timeout;
  UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (!fd) return HandoverOutcome::NotFound;
  // connect() waits while the first copy's backlog is full; bound that too.
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval limit{static_cast<time_t>(whole / 1000000), static_cast<suseconds_t>(whole % 1000000)};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EINTR) {
      return HandoverOutcome::NotFound;
    }
    return HandoverOutcome::Failed;
  }
  // Only a copy of this user's gets the command line.
  if (!same_user(fd.get())) return HandoverOutcome::Failed;
  const auto header = encode_handover_header(
      {static_cast<std::uint32_t>(tag), static_cast<std::uint32_t>(payload.size())});
  if (!send_all(fd.get(), header.data(), header.size(), deadline) ||
      !send_all(fd.get(), reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                deadline)) {
    return HandoverOutcome::Failed;
  }
  // The answer is only waited for, not looked at.
  while (wait_for(fd.get(), POLLIN, deadline)) {
    unsigned char reply = 0;
    const ssize_t n = ::recv(fd.get(), &reply, 1, MSG_DONTWAIT);
    if (n == 1) return HandoverOutcome::Delivered;
    if (n == 0) return HandoverOutcome::Failed;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return HandoverOutcome::Failed;
  }
  return HandoverOutcome::Failed;
}

void UnixInstanceTransport::wait(std::chrono::milliseconds delay) {
  timespec target{};
  ::clock_gettime(CLOCK_MONOTONIC, &target);
  const long long ns = static_cast<long long>(target.tv_nsec) +
                       std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
  target.tv_sec += static_cast<time_t>(ns / 1000000000);
  target.tv_nsec = static_cast<long>(ns % 1000000000);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
  }
}

void UnixInstanceTransport::release() {
  if (m_thread.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake_fd, &one, sizeof one);
    m_thread.join();
  }
  close_fd(m_listen_fd);
  close_fd(m_wake_fd);
  // Still holding the lock, so no other copy has taken the socket's place.
  if (m_socket_bound) ::unlinkat(m_folder.fd(), m_socket_name.c_str(), 0);
  m_socket_bound = false;
  close_fd(m_lock_fd);  // gives up the lock; the file stays for the next copy
}

std::optional<std::string> fallback_runtime_parent(const char* xdg_cache_home, const char* home,
                                                   const char* passwd_home) {
  if (xdg_cache_home != nullptr && xdg_cache_home[0] == '/') return std::string{xdg_cache_home};
  for (const char* base : {home, passwd_home}) {
    if (base != nullptr && base[0] == '/') {
      std::string path{base};
      if (path.back() != '/') path.push_back('/');
      return path + ".cache";
    }
  }
  return std::nullopt;
}

std::unique_ptr<shell::InstanceTransport> make_unix_instance_transport(std::string_view identifier,
                                                                      const std::string& standard_runtime_root) {
  const char* xdg_runtime_dir = ::getenv("XDG_RUNTIME_DIR");
  const std::string standard = standard_runtime_dir(standard_runtime_root);
  std::string parent;
  if (!open_private_dir(xdg_runtime_dir ? xdg_runtime_dir : "") && !open_private_dir(standard)) {
    // The passwd database is asked only when the environment names no home.
    std::string passwd_home;
    const char* home = ::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
      std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
      passwd entry{};
      passwd* found = nullptr;
      if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
          found->pw_dir) {
        passwd_home = found->pw_dir;
      }
    }
    if (const auto fallback = fallback_runtime_parent(::getenv("XDG_CACHE_HOME"), home,
                                                      passwd_home.empty() ? nullptr : passwd_home.c_str())) {
      std::error_code ignored;
      std::filesystem::create_directories(*fallback, ignored);
      parent = *fallback;
    }
  }
  RuntimeFolderChoice choice = choose_runtime_folder(xdg_runtime_dir, standard, parent, identifier);
  if (!choice.notice.empty()) std::fprintf(stderr, "velmoria: %s\n", choice.notice.c_str());
  return std::make_unique<UnixInstanceTransport>(identifier, std::move(choice.folder));
}

}  // namespace velmoria::shell::posix

namespace velmoria::shell {

std::unique_ptr<InstanceTransport> make_platform_instance_transport(std::string_view identifier) {
  return posix::make_unix_instance_transport(identifier);
}

std::string read_activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

std::string read_current_directory() {
  try {
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return {};
    const std::u8string text = cwd.u8string();
    return std::string(text.begin(), text.end());
  } catch (...) {
    return {};
  }
}

}  // namespace velmoria::shell
