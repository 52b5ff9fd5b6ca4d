// The window-state component: remembers each window's size, position,
// maximised and full-screen state by label, gives it back when a window of
// that label is created again, and keeps it in one file between runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/window_state_io.h"
#include "app/window_state_record.h"
#include "shell/builder.h"
#include "shell/shell.h"

namespace velmoria::app {

// Copies the window's current state into `record` by the tracking set. A
// failed query ends the update (what was stored before it stays) and the
// result is false.
[[nodiscard]] bool update_window_state(shell::Window& window, SavedWindowState& record,
                                       std::uint32_t tracking);

// The program-wide lock held while any window is restored. The event
// handlers only look whether it is held: they never wait for it, and a
// handler that runs inside a restore (an event raised by the restore's own
// window operation) sees it held.
class RestoreGuard {
 public:
  void lock() {
    m_mutex.lock();
    m_held.store(true, std::memory_order_release);
  }
  void unlock() {
    m_held.store(false, std::memory_order_release);
    m_mutex.unlock();
  }
  // Trying the guard and releasing it at once: true when no restore runs.
  [[nodiscard]] bool is_free() const { return !m_held.load(std::memory_order_acquire); }

 private:
  std::mutex m_mutex;
  std::atomic<bool> m_held{false};
};

// The component's memory: the map of records under its lock, the restore
// guard and the state file's place.
class WindowStates {
 public:
  // `file` is the state file; `ops` the system calls that write it.
  explicit WindowStates(std::optional<std::filesystem::path> file, FileOps ops = FileOps::system());

  // Reads the state file into the map. Any fault leaves the map empty.
  void load_window_states();
  // Gives the window its record's geometry, or records its present one.
  void restore_window_state(shell::Window& window, std::uint32_t tracking);
  // The window's resized, moved and close-requested events.
  void on_window_event(shell::Window& window, const shell::WindowEvent& event,
                       std::uint32_t tracking);
  // Updates the records of open windows and writes the state file.
  void save_window_states(shell::Application& app, std::uint32_t tracking);

  // A copy of the map, as it stands.
  [[nodiscard]] WindowStateMap snapshot() const;
  // The restore guard, which tests may hold as another restore would.
  [[nodiscard]] RestoreGuard& restore_guard() { return m_restore_guard; }

 private:
  void on_resized(shell::Window& window, shell::PhysicalSize size);
  void on_moved(shell::Window& window, shell::PhysicalPosition position);
  void on_close_requested(shell::Window& window, std::uint32_t tracking);

  std::optional<std::filesystem::path> m_file;
  FileOps m_ops;
  RestoreGuard m_restore_guard;
  mutable std::mutex m_lock;  // guards m_states
  WindowStateMap m_states;
};

// The component registered as "window-state", its state file in the user's
// folder (window_state_folder()) under `file_name`.
[[nodiscard]] std::unique_ptr<shell::Component> make_window_state_component(std::uint32_t tracking,
                                                                            std::string file_name);
// The same with the state file in `folder` and the given system calls.
[[nodiscard]] std::unique_ptr<shell::Component> make_window_state_component(
    std::uint32_t tracking, std::string file_name, std::filesystem::path folder,
    FileOps ops = FileOps::system());

}  // namespace velmoria::app
