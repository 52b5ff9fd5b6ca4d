// The browser's end, whatever its cause. A start that never showed a window
// failed: the program says why (the setup's failure line) and ends with a
// failure status, having written nothing. A browser that ends later is
// started again on the same profile for the program's own windows, which
// come back at their place and size on their last page; its pop-ups are
// gone. Quick ends in a row follow the crash-loop rule (engine_restart.h).
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"
#include "shell/display_error.h"
#include "shell/engine_restart.h"

namespace velmoria::shell::chromium {

namespace {

// How long a start that failed waits for the browser's exit status (its
// pipe may close a moment before the process is reaped).
constexpr std::chrono::milliseconds STATUS_WAIT{1000};
// How much of the end of the engine's log is read for its last complaint.
constexpr std::size_t LOG_TAIL_BYTES = 4096;
constexpr std::size_t LOG_LINE_CHARS = 300;

// The last non-empty line of the engine's log, printable, bounded.
std::string last_log_line(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  const std::streamoff from = size > static_cast<std::streamoff>(LOG_TAIL_BYTES)
                                  ? size - static_cast<std::streamoff>(LOG_TAIL_BYTES)
                                  : 0;
  in.seekg(from);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<std::size_t>(in.gcount()));
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) tail.pop_back();
  const std::size_t start = tail.find_last_of('\n');
  std::string line = start == std::string::npos ? tail : tail.substr(start + 1);
  for (char& ch : line)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  if (line.size() > LOG_LINE_CHARS) line = line.substr(0, LOG_LINE_CHARS) + "...";
  return line;
}

// Whether the process is on its way out (its descriptors close before it
// can be reaped): a zombie, or the kernel's exiting flag in its stat.
bool process_exiting(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!in || !std::getline(in, text)) return true;
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return true;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  long long skipped = 0;
  unsigned long long flags = 0;
  fields >> state;
  for (int i = 0; i < 5; ++i) fields >> skipped;  // ppid, pgrp, session, tty, tpgid
  fields >> flags;
  constexpr unsigned long long PF_EXITING = 0x4;
  return !fields || state == "Z" || state == "X" || (flags & PF_EXITING) != 0;
}

}  // namespace

Status ShellApp::check_display() {
  if (m_on_wayland) {
    // The Wayland display was chosen because it answers, or because there
    // is no X display to fall back on.
    const auto compositor = wayland_socket_path(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"),
                                                std::getenv("GDK_BACKEND"));
    if (compositor && wayland_compositor_answers(*compositor)) return {};
  } else if (m_x11.connection_fd() >= 0) {
    return {};
  }
  return Error{display_failure_message(display_environment())};
}

void ShellApp::window_shown(const ShellWindow& window) {
  if (window.is_related()) return;
  m_window_shown = true;
  m_windows_back = true;
}

std::string ShellApp::start_failure_reason() const {
  std::string reason;
  if (m_pipe_lost) {
    reason = m_browser_answered ? "the engine's protocol pipe closed before it showed a window"
                                : "the engine's protocol pipe closed before its first answer";
  } else if (m_browser_status) {
    const int status = *m_browser_status;
    if (WIFSIGNALED(status))
      reason = std::string("the engine was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ") during its start-up";
    else
      reason = "the engine ended during its start-up (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  } else {
    reason = "the engine ended before it showed a window";
  }
  const std::string line = last_log_line(m_engine_log);
  return line.empty() ? reason + "; see " + m_engine_log : reason + ": " + line;
}

void ShellApp::fail_start() {
  if (!m_start_failure_pending) return;
  m_start_failure_pending = false;
  std::fprintf(stderr, "Failed to setup app: %s%s\n", m_failure_prefix.c_str(), start_failure_reason().c_str());
  std::fflush(stderr);
  // Nothing of a run that never showed a window is kept.
  m_setup_failed = !m_window_shown;
  quit(1);
  const auto windows = m_windows;
  for (const auto& window : windows) window->target_gone();
}

void ShellApp::give_up(const std::string& reason) {
  std::fprintf(stderr, "Failed to setup app: %s\n", reason.c_str());
  std::fflush(stderr);
  quit(1);
  const auto windows = m_windows;
  for (const auto& window : windows) window->target_gone();
}

void ShellApp::browser_ended() {
  if (m_engine_end_handled) {
    // The status a failed start was waiting for.
    if (m_start_failure_pending && m_browser_status) fail_start();
    return;
  }
  m_engine_end_handled = true;
  if (m_pipe) m_pipe->client().close();

  // A browser that quit by itself (status 0: its last window closed, which
  // the child watch may tell before the pipe has told of the windows) ended
  // with its windows, as the program then does.
  const bool quit_by_itself =
      m_browser_status && WIFEXITED(*m_browser_status) && WEXITSTATUS(*m_browser_status) == 0;
  EngineEnd end;
  end.ending = m_ending || m_signalled || (m_window_shown && quit_by_itself);
  end.window_shown = m_window_shown;
  end.windows_back = m_windows_back;
  for (const auto& window : m_windows)
    if (!window->is_related() && !window->closing()) end.windows_to_restore = true;
  switch (after_engine_end(m_engine_ends, end, CrashLoop::Clock::now())) {
    case EngineEndAction::Quit: {
      // The engine has gone: so have its windows.
      const auto windows = m_windows;
      for (const auto& window : windows) window->target_gone();
      if (m_setup_done) quit(m_exit_status);
      return;
    }
    case EngineEndAction::StartFailed:
    case EngineEndAction::GiveUp:
      m_failure_prefix = m_window_shown ? "the engine ended " + std::to_string(CRASH_LOOP_ENDS) +
                                              " times in a row and showed no window again: "
                                        : std::string();
      m_start_failure_pending = true;
      if (m_browser_status || m_browser.pid() <= 0) {
        fail_start();
        return;
      }
      // A browser that runs on without its pipe is of no use: it is ended
      // before it makes anything (its status then says nothing of why).
      if (!process_exiting(m_browser.pid())) {
        m_pipe_lost = true;
        kill(-m_browser.pid(), SIGKILL);
      }
      if (!run_after(STATUS_WAIT, [this]() { fail_start(); }).ok()) fail_start();
      return;
    case EngineEndAction::Restart:
      restart_browser(false);
      return;
    case EngineEndAction::RestartOffline:
      restart_browser(true);
      return;
  }
}

void ShellApp::restart_browser(bool offline) {
  std::fprintf(stderr, "velmoria: the engine ended; starting it again\n");
  // The pop-ups were the browser's (made in its pages' environment): they
  // are gone, and their labels free. The program's own first window comes
  // back in app mode; any other window of its own would need a browser
  // window of its own, and goes too.
  std::shared_ptr<ShellWindow> restored;
  const auto windows = m_windows;
  for (const auto& window : windows) {
    if (!restored && !window->is_related() && !window->closing()) {
      restored = window;
      continue;
    }
    window->target_gone();
  }
  if (!restored) {
    quit(m_exit_status);
    return;
  }
  restored->engine_restarting(offline);
  m_sessions.clear();
  m_pending_targets.clear();
  m_refused_sessions.clear();
  m_closed_browser_targets.clear();
  m_awaiting_first_target.reset();

  // What is left of the old browser goes first: its process (reaped), its
  // helpers in its process group, its pipe.
  const pid_t old = m_browser.pid();
  if (old > 0 && !process_exiting(old)) kill(-old, SIGKILL);
  stop_browser();
  if (old > 0) kill(-old, SIGKILL);
  m_windows_back = false;

  m_awaiting_first_target = restored;
  if (Status started = start_browser(restored->attributes()); !started) {
    m_awaiting_first_target.reset();
    give_up("the engine could not be started again: " + started.error().message);
  }
}

}  // namespace velmoria::shell::chromium
