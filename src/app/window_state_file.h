// The state file's content: the strict reader and the fixed written layout.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/window_state_record.h"

namespace velmoria::app {

// Reads the whole file content as one JSON object of records. Any fault (not
// JSON, invalid UTF-8, a record lacking one of its ten members, a value of
// the wrong type or out of range, a member or a label given twice, anything
// but white space after the object) yields std::nullopt. Members of a record
// other than the ten are ignored.
[[nodiscard]] std::optional<WindowStateMap> parse_window_states(std::string_view content) noexcept;

// Writes the map in the file's layout: two-space indentation, one member per
// line, "name": value, the ten members in their fixed order, labels in the
// map's order, no newline after the final brace; "{}" when empty.
[[nodiscard]] std::string serialize_window_states(const WindowStateMap& states);

}  // namespace velmoria::app
