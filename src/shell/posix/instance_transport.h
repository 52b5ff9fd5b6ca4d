// The Linux transport of the single-instance component.
//
// Both objects live in the user's runtime folder ($XDG_RUNTIME_DIR, or a
// private folder of the user's under /tmp) and are named from the
// application identifier:
//   <identifier>-sim  lock file; the copy holding flock(LOCK_EX) on it is
//                     the first copy (the lock dies with its process)
//   <identifier>-siw  Unix stream socket on which the first copy listens
//
// Wire message, second copy to first copy: an 8-byte header, the tag then
// the payload length (each an unsigned 32-bit little-endian number), then
// the payload. The first copy answers with the single byte HANDOVER_REPLY
// once the message has been queued for the UI thread, and closes. It takes
// connections only from peers of its own user, drops a message longer than
// HANDOVER_MAX_PAYLOAD and one not complete within HANDOVER_READ_TIMEOUT,
// and holds at most HANDOVER_MAX_CONNECTIONS at once: a new one pushes out
// the oldest idle one, so no hand-over waits behind idle connections.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/un.h>

#include "shell/single_instance.h"

namespace velmoria::shell::posix {

inline constexpr std::size_t HANDOVER_HEADER_SIZE = 8;
inline constexpr std::uint32_t HANDOVER_MAX_PAYLOAD = 1U << 20;  // 1 MiB
inline constexpr std::chrono::milliseconds HANDOVER_READ_TIMEOUT{5000};
inline constexpr std::size_t HANDOVER_MAX_CONNECTIONS = 64;
inline constexpr unsigned char HANDOVER_REPLY = 1;

struct HandoverHeader {
  std::uint32_t tag = 0;
  std::uint32_t length = 0;
  friend bool operator==(const HandoverHeader&, const HandoverHeader&) = default;
};
[[nodiscard]] std::array<unsigned char, HANDOVER_HEADER_SIZE> encode_handover_header(
    HandoverHeader header) noexcept;
[[nodiscard]] HandoverHeader decode_handover_header(
    const std::array<unsigned char, HANDOVER_HEADER_SIZE>& bytes) noexcept;

// An opened runtime folder: every use of it (the lock, the socket) goes
// through the descriptor, so the folder that was checked is the one used,
// whatever happens to its path afterwards. `path` names it in messages.
class RuntimeFolder {
 public:
  RuntimeFolder() = default;
  RuntimeFolder(int fd, std::string path) noexcept : m_fd(fd), m_path(std::move(path)) {}
  RuntimeFolder(RuntimeFolder&& other) noexcept;
  RuntimeFolder& operator=(RuntimeFolder&& other) noexcept;
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;
  ~RuntimeFolder();

  [[nodiscard]] int fd() const noexcept { return m_fd; }
  [[nodiscard]] const std::string& path() const noexcept { return m_path; }
  [[nodiscard]] explicit operator bool() const noexcept { return m_fd >= 0; }

 private:
  int m_fd = -1;
  std::string m_path;
};

// Fallback folder names tried in turn: <identifier>-<uid>, then with ".1"
// to ".15" added.
inline constexpr int FALLBACK_FOLDER_NAMES = 16;

struct RuntimeFolderChoice {
  RuntimeFolder folder;  // empty when none is usable
  // One line for standard error when a folder in the way was not ours (or
  // not private) and another was taken, or none could be; else empty.
  std::string notice;
};

// The folder for the lock and the socket. Taken in this order, each only
// when it is a real directory (opened without following a symbolic link)
// owned by this user with no access for group or others:
//   1. `xdg_runtime_dir`, the variable's value (may be null), when absolute;
//   2. `standard_runtime_dir`, the place the login manager gives each user
//      (/run/user/<uid>, what XDG_RUNTIME_DIR names in its sessions), when
//      not empty: a start without the variable meets a start with it;
//   3. the fallback <fallback_parent>/<identifier>-<uid>, made with mkdirat
//      and mode 0700 when missing. A fallback that is not ours and private
//      (made first by someone else, in a parent others can write) is left
//      alone and the next name is taken, with a notice.
[[nodiscard]] RuntimeFolderChoice choose_runtime_folder(const char* xdg_runtime_dir,
                                                        const std::string& standard_runtime_dir,
                                                        const std::string& fallback_parent,
                                                        std::string_view identifier);

// choose_runtime_folder without a standard folder, as a path.
[[nodiscard]] std::optional<std::string> choose_runtime_dir(const char* xdg_runtime_dir,
                                                            const std::string& fallback_parent,
                                                            std::string_view identifier);

// The login manager's runtime folder of this user under `root`
// (<root>/<uid>; the system's root is /run/user).
[[nodiscard]] std::string standard_runtime_dir(const std::string& root);

// The parent of the fallback folder: a folder of this user's own that no
// other user can create first (a fixed name in /tmp could be taken by anyone,
// and then no start would find the running copy). The user's cache folder:
// `xdg_cache_home` when absolute, else <home>/.cache, else
// <passwd_home>/.cache; nullopt when none of them is given.
[[nodiscard]] std::optional<std::string> fallback_runtime_parent(const char* xdg_cache_home,
                                                                 const char* home,
                                                                 const char* passwd_home);

class UnixInstanceTransport final : public shell::InstanceTransport {
 public:
  // `folder`: where the lock and socket are; an empty one makes acquire()
  // fail (the program then runs as the first copy).
  UnixInstanceTransport(std::string_view identifier, RuntimeFolder folder);
  // The folder at `runtime_dir`, opened without following a link there.
  UnixInstanceTransport(std::string_view identifier, std::optional<std::string> runtime_dir);
  ~UnixInstanceTransport() override;
  UnixInstanceTransport(const UnixInstanceTransport&) = delete;
  UnixInstanceTransport& operator=(const UnixInstanceTransport&) = delete;

  [[nodiscard]] LockOutcome acquire() override;
  [[nodiscard]] Status listen() override;
  [[nodiscard]] Status open_endpoint(HandoverReceiver receiver) override;
  [[nodiscard]] HandoverOutcome try_hand_over(std::uint64_t tag, std::string_view payload,
                                              std::chrono::milliseconds timeout) override;
  void wait(std::chrono::milliseconds delay) override;
  void release() override;

  [[nodiscard]] const std::string& lock_path() const noexcept { return m_lock_path; }
  [[nodiscard]] const std::string& socket_path() const noexcept { return m_socket_path; }

 private:
  void serve(HandoverReceiver receiver) noexcept;
  // The socket's address through the folder's descriptor.
  [[nodiscard]] bool socket_address(sockaddr_un& address) const noexcept;

  RuntimeFolder m_folder;
  std::string m_lock_name;
  std::string m_socket_name;
  bool m_usable = false;
  std::string m_lock_path;
  std::string m_socket_path;
  int m_lock_fd = -1;
  int m_listen_fd = -1;
  int m_wake_fd = -1;
  bool m_socket_bound = false;
  std::thread m_thread;
};

// The transport for `identifier` in the folder choose_runtime_folder picks
// from the environment: XDG_RUNTIME_DIR, else the user's folder under
// `standard_runtime_root` (the system's /run/user), else a folder in the
// user's cache folder (fallback_runtime_parent, created when missing). A
// notice of the choice goes to standard error as one line.
[[nodiscard]] std::unique_ptr<shell::InstanceTransport> make_unix_instance_transport(
    std::string_view identifier, const std::string& standard_runtime_root = "/run/user");

}  // namespace velmoria::shell::posix
