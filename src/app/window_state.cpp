// The window-state routines: load, restore, the event handlers, update and
// save. Every failure is dropped silently.
#include "app/window_state.h"

#include <cstdint>
#include <vector>

#include "app/window_state_bounds.h"
#include "app/window_state_file.h"

namespace velmoria::app {
namespace {

bool has(std::uint32_t tracking, std::uint32_t bit) { return (tracking & bit) != 0; }

// Where the window cannot know or choose its place, the place is neither
// applied nor read: the record keeps the one it had.
std::uint32_t effective_tracking(const shell::Window& window, std::uint32_t tracking) {
  // Clears the position bit alone; size, maximized and fullscreen tracking pass through.
  return window.knows_its_position() ? tracking : tracking & ~TRACK_POSITION;
}

// Half-open on both axes, over the monitor's full area.
bool contains(const shell::Monitor& monitor, std::int64_t cx, std::int64_t cy) {
  // The sums are made in 64 bits so that they cannot wrap. A monitor at x = 0 with width 1920
  // holds cx from 0 to 1919; 1920 already belongs to a neighbour on its right.
  const std::int64_t left = monitor.position.x;
  const std::int64_t top = monitor.position.y;
  return left <= cx && cx < left + monitor.size.width && top <= cy && cy < top + monitor.size.height;
}

// True when a corner of the rectangle at `p` with the record's size lies on
// one of the monitors.
bool on_a_monitor(const std::vector<shell::Monitor>& monitors, std::int64_t px, std::int64_t py,
                  std::int64_t w, std::int64_t h) {
  // One corner is enough: an 800x600 window at (-700, 100) has its upper right corner at (100,
  // 100), which lies on a 1920x1080 monitor at (0, 0).
  for (const auto& monitor : monitors) {
    if (contains(monitor, px, py) || contains(monitor, px + w, py) || contains(monitor, px, py + h) ||
        contains(monitor, px + w, py + h)) {
      return true;
    }
  }
  return false;
}

// Applies a saved record to the window. False at the first failing
// operation.
bool apply_record(shell::Window& window, const SavedWindowState& record, std::uint32_t tracking) {
  if (has(tracking, TRACK_POSITION)) {
    // on_moved also records the move that maximizing causes. A window at (200, 150) that maximizes
    // to (0, 0) leaves x, y at 0, 0 and prev_x, prev_y at 200, 150, so a maximized record is
    // placed from the latter.
    const std::int32_t px = record.maximized ? record.prev_x : record.x;
    const std::int32_t py = record.maximized ? record.prev_y : record.y;
    auto monitors = window.available_monitors();
    if (!monitors) return false;
    // A place on no monitor, as after a display was unplugged, is skipped without counting as a
    // failure; the size and the rest still follow.
    if (on_a_monitor(monitors.value(), px, py, record.width, record.height)) {
      if (!window.set_position({px, py})) return false;
    }
  }
  if (has(tracking, TRACK_SIZE)) {
    if (!window.set_size({record.width, record.height})) return false;
  }
  // Comes after place and size, so that those are set on the window in its normal state. A record
  // that is not maximized changes nothing here, whereas fullscreen below is set both ways.
  if (has(tracking, TRACK_MAXIMIZED) && record.maximized) {
    if (!window.maximize()) return false;
  }
  if (has(tracking, TRACK_FULLSCREEN)) {
    if (!window.set_fullscreen(record.fullscreen)) return false;
  }
  return true;
}

// The window's present geometry as a new record, or std::nullopt at the
// first failing query.
std::optional<SavedWindowState> present_geometry(shell::Window& window, std::uint32_t tracking) {
  // Fields whose bit is not tracked keep their defaults.
  SavedWindowState record;
  if (has(tracking, TRACK_SIZE)) {
    auto size = window.inner_size();
    if (!size) return std::nullopt;
    record.width = size.value().width;
    record.height = size.value().height;
  }
  // restore_window_state passes its tracking bits unreduced, so a window that cannot know its
  // place arrives here with the position bit set and gets the marker in all four fields.
  if (has(tracking, TRACK_POSITION) && !window.knows_its_position()) {
    record.x = record.prev_x = NO_KNOWN_POSITION;
    record.y = record.prev_y = NO_KNOWN_POSITION;
  } else if (has(tracking, TRACK_POSITION)) {
    auto position = window.outer_position();
    if (!position) return std::nullopt;
    record.x = position.value().x;
    record.y = position.value().y;
  }
  if (has(tracking, TRACK_MAXIMIZED)) {
    auto maximized = window.is_maximized();
    if (!maximized) return std::nullopt;
    record.maximized = maximized.value();
  }
  if (has(tracking, TRACK_FULLSCREEN)) {
    auto fullscreen = window.is_fullscreen();
    if (!fullscreen) return std::nullopt;
    record.fullscreen = fullscreen.value();
  }
  return record;
}

// A query whose failure counts as "no".
bool yes(shell::Result<bool> answer) { return answer.ok() && answer.value(); }

}  // namespace

// Takes no lock itself: callers hold m_lock when the record is one of m_states. Fields are written
// as the queries succeed, so a false result can leave the record partly updated.
bool update_window_state(shell::Window& window, SavedWindowState& record, std::uint32_t tracking) {
  tracking = effective_tracking(window, tracking);
  const bool size_or_position = has(tracking, TRACK_SIZE) || has(tracking, TRACK_POSITION);
  bool maximized = false;
  bool minimized = false;
  // Asked for size and position too, even when the maximized state is not tracked, because both
  // are read only from a normal window.
  if (size_or_position || has(tracking, TRACK_MAXIMIZED)) {
    auto answer = window.is_maximized();
    if (!answer) return false;
    maximized = answer.value();
  }
  if (size_or_position) {
    auto answer = window.is_minimized();
    if (!answer) return false;
    minimized = answer.value();
  }

  if (has(tracking, TRACK_MAXIMIZED)) record.maximized = maximized;
  if (has(tracking, TRACK_FULLSCREEN)) {
    auto fullscreen = window.is_fullscreen();
    if (!fullscreen) return false;
    record.fullscreen = fullscreen.value();
  }

  // A window of 1280x800 maximized to 1920x1080 keeps 1280x800 in its record, with maximized set,
  // and so has a normal size to return to.
  const bool normal = !maximized && !minimized;
  if (has(tracking, TRACK_SIZE) && normal) {
    auto size = window.inner_size();
    if (!size) return false;
    // A size with an empty side leaves the former one in place.
    if (size.value().width > 0 && size.value().height > 0) {
      record.width = size.value().width;
      record.height = size.value().height;
    }
  }
  if (has(tracking, TRACK_POSITION) && normal) {
    auto position = window.outer_position();
    if (!position) return false;
    // prev_x and prev_y stay as they are: reading the place is not a move.
    record.x = position.value().x;
    record.y = position.value().y;
  }
  return true;
}

WindowStates::WindowStates(std::optional<std::filesystem::path> file, FileOps ops)
    : m_file(std::move(file)), m_ops(ops) {}

// The file is read and parsed before m_lock is taken. A missing or unparsable file gives an empty
// map, which still replaces the one held.
void WindowStates::load_window_states() {
  WindowStateMap loaded;
  if (m_file) {
    if (auto content = read_whole_file(*m_file)) {
      if (auto parsed = parse_window_states(*content)) loaded = std::move(*parsed);
    }
  }
  std::lock_guard lock(m_lock);
  m_states = std::move(loaded);
}

void WindowStates::restore_window_state(shell::Window& window, std::uint32_t tracking) {
  const std::string& label = window.label();
  {
    // Held for the whole restore. on_resized and on_moved test this guard before they take m_lock,
    // so an event raised by the calls below is dropped instead of overwriting the record being
    // applied or waiting for the lock held here.
    std::lock_guard guard(m_restore_guard);
    std::lock_guard lock(m_lock);
    const auto found = m_states.find(label);
    // A record equal to the default holds nothing to restore, so it is treated like a missing one
    // and filled from the window.
    if (found != m_states.end() && found->second != SavedWindowState{}) {
      (void)apply_record(window, found->second, effective_tracking(window, tracking));
    } else if (auto present = present_geometry(window, tracking)) {
      m_states.insert_or_assign(label, *present);
    }
  }
  std::lock_guard lock(m_lock);
  // No entry exists yet when present_geometry failed. The default one makes save_window_states,
  // which walks the map, ask this window again.
  if (!m_states.contains(label)) m_states.emplace(label, SavedWindowState{});
}

void WindowStates::on_window_event(shell::Window& window, const shell::WindowEvent& event,
                                   std::uint32_t tracking) {
  switch (event.kind) {
    case shell::WindowEvent::Kind::Resized:
      if (has(tracking, TRACK_SIZE)) on_resized(window, event.size);
      break;
    case shell::WindowEvent::Kind::Moved:
      if (has(effective_tracking(window, tracking), TRACK_POSITION)) on_moved(window, event.position);
      break;
    // The geometry is taken here, while the window still exists; Destroyed records nothing.
    case shell::WindowEvent::Kind::CloseRequested:
      on_close_requested(window, tracking);
      break;
    case shell::WindowEvent::Kind::Destroyed:
      break;
  }
}

void WindowStates::on_resized(shell::Window& window, shell::PhysicalSize size) {
  if (!m_restore_guard.is_free()) return;
  // A failed query counts as "no", so the size is then recorded.
  if (yes(window.is_minimized()) || yes(window.is_maximized())) return;
  std::lock_guard lock(m_lock);
  auto& record = m_states[window.label()];
  record.width = size.width;
  record.height = size.height;
}

void WindowStates::on_moved(shell::Window& window, shell::PhysicalPosition position) {
  if (!m_restore_guard.is_free()) return;
  // Maximized windows are let through, unlike in on_resized: apply_record relies on that move
  // having shifted the normal place into prev_x and prev_y.
  if (yes(window.is_minimized())) return;
  std::lock_guard lock(m_lock);
  auto& record = m_states[window.label()];
  // A report of the place the record already holds is no move (a backend
  // that applies a restore late reports the restored place): "prev_x" and
  // "prev_y" keep the place from before the last real move.
  if (record.x == position.x && record.y == position.y) return;
  // The old place must be shifted before it is overwritten: x = 100 moved to 250 gives prev_x =
  // 100 and x = 250.
  record.prev_x = record.x;
  record.prev_y = record.y;
  record.x = position.x;
  record.y = position.y;
}

// A window without a record gets a default one, which is then updated under the lock.
void WindowStates::on_close_requested(shell::Window& window, std::uint32_t tracking) {
  std::lock_guard lock(m_lock);
  (void)update_window_state(window, m_states[window.label()], tracking);
}

void WindowStates::save_window_states(shell::Application& app, std::uint32_t tracking) {
  try {
    std::lock_guard lock(m_lock);
    for (auto& [label, record] : m_states) {
      // A record whose window is gone is kept and written as it stands.
      if (auto window = app.get_window(label)) {
        // One failing window ends the save before the file is touched.
        if (!update_window_state(*window, record, tracking)) return;
      }
    }
    if (!m_file) return;
    // Without content, which has to fit MAX_STATE_FILE_SIZE, the existing file stays.
    const auto content = state_file_content(m_states, MAX_STATE_FILE_SIZE);
    if (!content) return;
    if (!ensure_folder(m_file->parent_path())) return;
    (void)replace_file(*m_file, *content, m_ops);
  } catch (...) {
    // Out of memory while serialising: this run's state is lost, nothing else.
  }
}

WindowStateMap WindowStates::snapshot() const {
  // The copy is made under the lock, so the caller can read it without one.
  std::lock_guard lock(m_lock);
  return m_states;
}

}  // namespace velmoria::app
