// What the state file keeps of the map, so that the file written is always
// one the next start reads (never past MAX_STATE_FILE_SIZE) and the main
// window's record is never pushed out by pop-ups.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/window_state_record.h"

namespace velmoria::app {

// Pop-up records kept at most. Each run numbers its pop-ups from 0 again,
// so the lowest numbers are the labels a later run meets: those are kept.
inline constexpr std::size_t MAX_POPUP_RECORDS = 64;

// The map as the file keeps it: every record but the pop-ups' ("popup-"
// labels), and the MAX_POPUP_RECORDS pop-up records of the lowest numbers.
[[nodiscard]] WindowStateMap bounded_window_states(const WindowStateMap& states);

// The state file's content for the map: bounded_window_states, serialised;
// while the text is larger than `max_size` (the reader's limit), pop-up
// records go from the highest number down, then every record but the main
// window's. std::nullopt when not even that fits: nothing is written.
[[nodiscard]] std::optional<std::string> state_file_content(const WindowStateMap& states,
                                                            std::size_t max_size);

}  // namespace velmoria::app
