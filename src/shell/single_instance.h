// The `single-instance` component: one running copy per user session. The
// first copy marks itself and opens a hand-over endpoint; a later start
// hands its working directory and command line to it and ends with status 0
// before anything else of the program (display, toolkit, engine) starts.
//
// The platform work sits behind InstanceTransport: on Linux a lock file and
// a Unix socket (posix/instance_transport.h); on Windows a named mutex and a
// hidden hand-over window receiving WM_COPYDATA.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.h"
#include "shell/result.h"
#include "shell/shell.h"

namespace velmoria::shell {

// How often and how patiently a second start looks for the first copy.
inline constexpr int HANDOVER_MAX_TRIES = 40;
inline constexpr std::chrono::milliseconds HANDOVER_RETRY_DELAY{25};
inline constexpr std::chrono::milliseconds HANDOVER_SEND_TIMEOUT{10000};

// Suffixes of the names formed from the application identifier.
inline constexpr std::string_view INSTANCE_MUTEX_SUFFIX = "-sim";
inline constexpr std::string_view INSTANCE_WINDOW_CLASS_SUFFIX = "-sic";
inline constexpr std::string_view INSTANCE_WINDOW_NAME_SUFFIX = "-siw";

using SecondInstanceCallback =
    std::function<void(shell::Application&, std::vector<std::string> args, std::string cwd)>;

// One received hand-over message: its tag and its payload bytes. Called on
// the transport's own thread (or on the UI thread where the platform
// delivers there); it must return quickly and must not throw.
using HandoverReceiver = std::function<void(std::uint64_t tag, std::string_view payload)>;

class InstanceTransport {
 public:
  enum class LockOutcome {
    Acquired,       // this is the first copy and holds the mark
    HeldByAnother,  // another copy runs: hand over
    Failed,         // the mark could not be made; counts as the first copy
  };
  enum class HandoverOutcome {
    NotFound,   // no first copy reachable yet; worth another try
    Delivered,  // the first copy answered
    Failed,     // found, but the message was not answered (time-out, error)
  };

  virtual ~InstanceTransport() = default;

  // Makes the mark of the running copy.
  [[nodiscard]] virtual LockOutcome acquire() = 0;
  // First copy, mark held: makes the hand-over endpoint reachable at once.
  // A second start that comes before open_endpoint is waited for: its
  // message is read once the endpoint opens. Idempotent; a transport whose
  // endpoint cannot be reached before it opens does nothing here.
  [[nodiscard]] virtual Status listen() { return {}; }
  // First copy, mark held: opens the hand-over endpoint (listening first if
  // it does not yet); every message from a second start of the same user
  // goes to `receiver` until release().
  [[nodiscard]] virtual Status open_endpoint(HandoverReceiver receiver) = 0;
  // Second copy: one attempt to reach the first copy and hand the message
  // over, waiting at most `timeout` for its answer.
  [[nodiscard]] virtual HandoverOutcome try_hand_over(std::uint64_t tag, std::string_view payload,
                                                      std::chrono::milliseconds timeout) = 0;
  // The pause between two attempts.
  virtual void wait(std::chrono::milliseconds delay) = 0;
  // Closes the endpoint and gives up the mark. Idempotent.
  virtual void release() = 0;
};

// The state the first copy keeps for its whole life: the transport holding
// the mark and the endpoint. Destroying it releases both.
class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(std::unique_ptr<InstanceTransport> transport)
      : m_transport(std::move(transport)) {}
  SingleInstanceLock(SingleInstanceLock&&) noexcept = default;
  SingleInstanceLock& operator=(SingleInstanceLock&&) noexcept = default;
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
  ~SingleInstanceLock() {
    if (m_transport) m_transport->release();
  }

  // Opens the hand-over endpoint on the held mark (see
  // InstanceTransport::open_endpoint).
  [[nodiscard]] Status open_endpoint(HandoverReceiver receiver) {
    if (!m_transport) return Error{"the instance lock holds no transport"};
    return m_transport->open_endpoint(std::move(receiver));
  }

 private:
  std::unique_ptr<InstanceTransport> m_transport;
};

struct SingleInstanceOptions {
  // Makes the platform transport for the identifier; empty: the platform's
  // default (make_platform_instance_transport).
  std::function<std::unique_ptr<InstanceTransport>(std::string_view identifier)> make_transport;
  // Ends a second copy's process. Empty: flush stdio and end at once with
  // that status, without running the program's static destructors.
  std::function<void(int status)> exit_process;
  // The working directory a second copy reports. Empty: the process's own
  // (empty text when it cannot be read).
  std::function<std::string()> current_directory;
  // The launcher's activation identity a second copy passes on. Empty: the
  // environment's (read_activation_token).
  std::function<std::string()> activation_token;
};

// The activation identity the launcher gave this process: on Linux
// XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID, else ""; on Windows always
// "" (the system's foreground rules raise the window there).
[[nodiscard]] std::string read_activation_token();

// The platform's transport for `identifier` (the Linux one on POSIX systems).
[[nodiscard]] std::unique_ptr<InstanceTransport> make_platform_instance_transport(
    std::string_view identifier);

// The single-instance check on its own, for a program that makes it before
// anything else is loaded. A second copy hands over its working directory
// and `argv` (program path first), with its launcher's activation identity
// before them when it has one, and ends with status 0: this never returns
// (unless a test's exit_process returns, when it gives an error). The first
// copy gets its lock, with the mark made and the endpoint listening (second
// starts wait in its backlog until the endpoint opens), or nullopt when no
// mark could be made (it then runs as the first copy all the same).
[[nodiscard]] Result<std::optional<SingleInstanceLock>> take_single_instance_lock(
    std::string_view identifier, const std::vector<std::string>& argv,
    const SingleInstanceOptions& options = {});

// The component, registered as "single-instance". Its initialisation is the
// single-instance check; for a second copy it never returns (unless a test's
// exit_process returns, when it fails the build).
[[nodiscard]] std::unique_ptr<shell::Component> make_single_instance_component(
    std::string identifier, SecondInstanceCallback on_second_instance);
[[nodiscard]] std::unique_ptr<shell::Component> make_single_instance_component(
    std::string identifier, SecondInstanceCallback on_second_instance,
    SingleInstanceOptions options);
// The component for a first copy whose check was made already
// (take_single_instance_lock): it keeps `lock` for the program's life and
// opens the hand-over endpoint on it when it initialises.
[[nodiscard]] std::unique_ptr<shell::Component> make_single_instance_component(
    std::optional<SingleInstanceLock> lock, SecondInstanceCallback on_second_instance);

// The process's working directory as UTF-8 (on Windows an unpaired
// surrogate replaced by U+FFFD), or "" when it cannot be read.
[[nodiscard]] std::string read_current_directory();

}  // namespace velmoria::shell
