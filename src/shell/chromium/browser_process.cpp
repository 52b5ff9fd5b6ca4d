#include "shell/chromium/browser_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/chromium/protocol_client.h"

extern char** environ;

namespace velmoria::shell::chromium {

namespace {

// The browser's descriptors for the protocol (its fixed numbers).
constexpr int BROWSER_READS_FD = 3;
constexpr int BROWSER_WRITES_FD = 4;
// A Preferences file larger than this is not read (it is rewritten).
constexpr std::size_t MAX_PREFERENCES_BYTES = 8u * 1024u * 1024u;

void sleep_ms(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Waits up to `ms` for the child; true when it has been reaped.
bool wait_for(pid_t pid, int ms) {
  for (int waited = 0;; waited += 20) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno == ECHILD)) return true;
    if (waited >= ms) return false;
    sleep_ms(20);
  }
}

bool make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st{};
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The engine's log in the profile folder (-1 when there is none), placed
// above the browser's fixed numbers: on descriptor 3 or 4 the child's dup2 of
// the pipe would replace it, and the browser's stderr would be written into
// the protocol (or nowhere).
int open_engine_log(const std::string& profile_dir) {
  if (profile_dir.empty()) return -1;
  const std::string file = profile_dir + "/engine.log";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || fd > BROWSER_WRITES_FD) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, BROWSER_WRITES_FD + 1);
  close(fd);
  return moved;
}

bool make_dirs(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      if (!make_dir(path.substr(0, at))) return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> browser_arguments(const BrowserOptions& options) {
  std::vector<std::string> argv{
      options.executable,
      "--remote-debugging-pipe",
      "--user-data-dir=" + options.profile_dir,
      "--no-first-run",
      "--no-default-browser-check",
      // No keyring prompt for the profile's stored secrets.
      "--password-store=basic",
      "--hide-crash-restore-bubble",
      // History swipes (touch and touchpad) are the engine's start-up
      // choice only.
      "--overscroll-history-navigation=0",
      // One list: the browser reads only the last of these switches. No
      // offer to translate the service's pages, and no http address
      // silently made https: where an address leads is the program's
      // navigation policy.
      "--disable-features=TouchpadOverscrollHistoryNavigation,Translate,HttpsUpgrades",
      // Every window a page opens reaches the program's new-window handler,
      // which decides it (the engine's own pop-up blocker would refuse a
      // script's window before the program sees it).
      "--disable-popup-blocking",
      // print() opens the desktop's print dialog, a window of its own over
      // the page's window as on the other engines, instead of the engine's
      // preview inside the page (which a hidden pop-up would hold open,
      // unseen, for ever).
      "--disable-print-preview",
  };
  if (!options.window_class.empty()) argv.push_back("--class=" + options.window_class);
  if (!options.wayland_display.empty()) argv.emplace_back("--ozone-platform=wayland");
  if (options.no_sandbox) argv.emplace_back("--no-sandbox");
  argv.push_back("--app=" + options.app_url);
  return argv;
}

BrowserProcess::~BrowserProcess() { stop(0); }

BrowserProcess::BrowserProcess(BrowserProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_to_browser(std::exchange(other.m_to_browser, -1)),
      m_from_browser(std::exchange(other.m_from_browser, -1)) {}

BrowserProcess& BrowserProcess::operator=(BrowserProcess&& other) noexcept {
  if (this != &other) {
    stop(0);
    m_pid = std::exchange(other.m_pid, -1);
    m_to_browser = std::exchange(other.m_to_browser, -1);
    m_from_browser = std::exchange(other.m_from_browser, -1);
  }
  return *this;
}

Result<BrowserProcess> BrowserProcess::start(const BrowserOptions& options) {
  if (access(options.executable.c_str(), X_OK) != 0)
    return Error{options.executable + " cannot be run: " + std::strerror(errno)};
  int commands[2];  // [0] the browser reads, [1] we write
  int replies[2];   // [0] we read, [1] the browser writes
  if (pipe2(commands, O_CLOEXEC) != 0) return Error{std::string("pipe: ") + std::strerror(errno)};
  if (pipe2(replies, O_CLOEXEC) != 0) {
    const int e = errno;
    close(commands[0]);
    close(commands[1]);
    return Error{std::string("pipe: ") + std::strerror(e)};
  }
  // The child's ends above the fixed numbers, so dup2 always makes a copy
  // (and so clears close-on-exec on it).
  const int child_reads = fcntl(commands[0], F_DUPFD_CLOEXEC, 10);
  const int child_writes = fcntl(replies[1], F_DUPFD_CLOEXEC, 10);
  close(commands[0]);
  close(replies[1]);
  if (child_reads < 0 || child_writes < 0) {
    if (child_reads >= 0) close(child_reads);
    if (child_writes >= 0) close(child_writes);
    close(commands[1]);
    close(replies[0]);
    return Error{"cannot set up the browser's pipe"};
  }

  std::vector<std::string> args = browser_arguments(options);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The browser's environment: ours, with the engine-path folder first.
  std::vector<std::string> env_text;
  std::string path = "PATH=" + options.engine_path_dir;
  if (const char* old = std::getenv("PATH"); old && *old) path += std::string(":") + old;
  else path += ":/usr/local/bin:/usr/bin:/bin";
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "PATH=", 5) == 0) continue;
    if (!options.wayland_display.empty() && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) == 0) continue;
    env_text.emplace_back(*e);
  }
  if (!options.wayland_display.empty()) env_text.push_back("WAYLAND_DISPLAY=" + options.wayland_display);
  if (!options.engine_path_dir.empty()) env_text.push_back(path);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int log_fd = open_engine_log(options.profile_dir);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const int e = errno;
    close(child_reads);
    close(child_writes);
    if (log_fd >= 0) close(log_fd);
    close(commands[1]);
    close(replies[0]);
    return Error{std::string("fork: ") + std::strerror(e)};
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    if (dup2(child_reads, BROWSER_READS_FD) < 0 || dup2(child_writes, BROWSER_WRITES_FD) < 0) _exit(127);
    // The engine's own diagnostics go to its log in the profile folder, not
    // to the program's standard error.
    if (log_fd >= 0) {
      dup2(log_fd, STDOUT_FILENO);
      dup2(log_fd, STDERR_FILENO);
    }
    // A process group of its own: a terminal's Ctrl+C reaches us, and we
    // stop the browser in order.
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(child_reads);
  close(child_writes);
  if (log_fd >= 0) close(log_fd);
  fcntl(commands[1], F_SETFL, fcntl(commands[1], F_GETFL) | O_NONBLOCK);
  fcntl(replies[0], F_SETFL, fcntl(replies[0], F_GETFL) | O_NONBLOCK);
  // A browser that has gone must not end us with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  BrowserProcess process;
  process.m_pid = pid;
  process.m_to_browser = commands[1];
  process.m_from_browser = replies[0];
  return process;
}

BrowserProcess BrowserProcess::adopt(int to_browser, int from_browser) {
  BrowserProcess process;
  process.m_to_browser = to_browser;
  process.m_from_browser = from_browser;
  return process;
}

void BrowserProcess::close_pipe() {
  if (m_to_browser >= 0) close(m_to_browser);
  if (m_from_browser >= 0) close(m_from_browser);
  m_to_browser = m_from_browser = -1;
}

void BrowserProcess::stop(int grace_ms) {
  close_pipe();
  if (m_pid <= 0) return;
  const pid_t pid = std::exchange(m_pid, -1);
  if (wait_for(pid, grace_ms)) return;
  kill(pid, SIGTERM);
  if (wait_for(pid, grace_ms > 0 ? grace_ms : 2000)) return;
  kill(pid, SIGKILL);
  (void)wait_for(pid, 5000);
}

std::string profile_folder(const std::string& user_data_dir, const std::string& identifier) {
  return user_data_dir + "/" + identifier + "/chromium";
}

Status prepare_profile(const std::string& profile_dir) {
  const std::string default_dir = profile_dir + "/Default";
  if (!make_dirs(default_dir)) return Error{"cannot create the browser profile folder " + profile_dir};
  const std::string file = default_dir + "/Preferences";
  nlohmann::json prefs = nlohmann::json::object();
  {
    std::ifstream in(file, std::ios::binary);
    if (in) {
      std::string text;
      text.resize(MAX_PREFERENCES_BYTES + 1);
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      text.resize(static_cast<std::size_t>(in.gcount()));
      if (text.size() <= MAX_PREFERENCES_BYTES) {
        nlohmann::json read = parse_bounded(text);
        if (read.is_object()) prefs = std::move(read);
      }
    }
  }
  // A section that is no object (a hand-edited or damaged file) is made
  // one: its settings are rewritten below.
  for (const char* section : {"browser", "translate", "profile"}) {
    if (!prefs[section].is_object()) prefs[section] = nlohmann::json::object();
  }
  // The window system draws the frame (the frame policy turns it off for
  // pages that draw their own), not the browser.
  prefs["browser"]["custom_chrome_frame"] = false;
  // The window's place, size and maximised state are the program's to
  // remember and give back (its window state): the browser's own memory of
  // them would put the window back as it had it, racing the program's.
  prefs["browser"].erase("app_window_placement");
  prefs["browser"].erase("window_placement");
  // The page's zoom is not the browser's to keep: a zoom that once reached
  // it (for the service's host, or as its default) would come back at every
  // start, in a window whose keys cannot undo it.
  if (auto partition = prefs.find("partition"); partition != prefs.end() && partition->is_object()) {
    partition->erase("per_host_zoom_levels");
    partition->erase("default_zoom_level");
  }
  prefs["translate"]["enabled"] = false;
  // No "restore pages" offer after an engine that did not end cleanly.
  prefs["profile"]["exit_type"] = "Normal";
  prefs["profile"]["exited_cleanly"] = true;
  const std::string temp = file + ".velmoria-new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return Error{"cannot write " + temp};
    out << prefs.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return Error{"cannot write " + temp};
    }
  }
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return Error{"cannot replace " + file};
  }
  return {};
}

}  // namespace velmoria::shell::chromium
