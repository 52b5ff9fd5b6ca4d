// Starting and stopping the browser that is the Chromium backend's engine:
// Debian's chromium (its launcher, which reads the distribution's
// CHROMIUM_FLAGS), with a profile folder of the program's own, the main
// window in app mode, and the DevTools protocol on a pipe (fds 3 and 4 of
// the browser: no port, no network).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "shell/engine_choice.h"
#include "shell/result.h"

namespace velmoria::shell::chromium {

// Debian's launcher.
inline constexpr const char* DEFAULT_BROWSER = CHROMIUM_LAUNCHER;

struct BrowserOptions {
  std::string executable = DEFAULT_BROWSER;
  // The program's own profile folder (never the user's browser profile).
  std::string profile_dir;
  // The first page of the main window (app mode: a plain window).
  std::string app_url;
  // The window class, the same as the .desktop file's StartupWMClass.
  std::string window_class;
  // A folder put first on the browser's PATH (see engine_path/).
  std::string engine_path_dir;
  // Set in a Wayland session: the display the browser runs on (its
  // WAYLAND_DISPLAY), and the browser is told to use Wayland (it does not
  // pick it by itself).
  std::string wayland_display;
  // The browser's sandbox stays on, except for root, which it refuses to
  // sandbox (the tests run as root).
  bool no_sandbox = false;
};

// The browser's command line, program first.
[[nodiscard]] std::vector<std::string> browser_arguments(const BrowserOptions& options);

class BrowserProcess {
 public:
  BrowserProcess() = default;
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;
  BrowserProcess(BrowserProcess&& other) noexcept;
  BrowserProcess& operator=(BrowserProcess&& other) noexcept;

  // Starts the browser. The browser ends when this process does (a parent-
  // death signal), also when this process is killed.
  [[nodiscard]] static Result<BrowserProcess> start(const BrowserOptions& options);
  // A browser on descriptors someone else made (a test's fake browser): no
  // process of ours; the descriptors are owned from here on.
  [[nodiscard]] static BrowserProcess adopt(int to_browser, int from_browser);

  [[nodiscard]] pid_t pid() const { return m_pid; }
  // Our ends of the pipe: commands go to `to_browser`, replies and events
  // come from `from_browser`. Owned here; closed by stop().
  [[nodiscard]] int to_browser() const { return m_to_browser; }
  [[nodiscard]] int from_browser() const { return m_from_browser; }
  // The process has ended and was reaped (by stop() or reap()).
  [[nodiscard]] bool ended() const { return m_pid <= 0 && m_to_browser < 0; }

  // Stops the browser: the pipe closes, then it gets `grace_ms` to end by
  // itself before SIGTERM, and as long again before SIGKILL. Reaps it.
  void stop(int grace_ms);
  // Someone else reaped it (a child watch).
  void forget() { m_pid = -1; }

 private:
  void close_pipe();

  pid_t m_pid = -1;
  int m_to_browser = -1;
  int m_from_browser = -1;
};

// The program's profile folder for the browser: <user data folder>/<id>/chromium.
[[nodiscard]] std::string profile_folder(const std::string& user_data_dir, const std::string& identifier);

// Sets the profile preferences the shell needs (the window system's own
// frame, so the frame policy can turn it off and on) in the folder's
// "Default/Preferences", keeping everything else in it. A file that is no
// JSON object is replaced. Creates the folders (mode 0700).
[[nodiscard]] Status prepare_profile(const std::string& profile_dir);

}  // namespace velmoria::shell::chromium
