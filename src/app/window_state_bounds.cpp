/*
 * Trims a copy of the window-state map, first by number of pop-ups and then by bytes of serialised
 * text. Both stages take their removal order from popup_labels, and the caller's map is left
 * untouched. The size is measured on the very text that is returned, so the map is serialised
 * again after each removal.
 */
#include "app/window_state_bounds.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "app/window_state_file.h"

namespace velmoria::app {
namespace {

constexpr std::string_view POPUP_PREFIX = "popup-";

bool is_popup_label(std::string_view label) { return label.starts_with(POPUP_PREFIX); }

// A pop-up label's number; labels that are no decimal number (only a file
// can hold them) sort after every number.
std::uint64_t popup_number(std::string_view label) {
  const std::string_view digits = label.substr(POPUP_PREFIX.size());
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The end check refuses "popup-12a", where from_chars stops after 12; a number too large for 64
  // bits also lands here.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
    return std::numeric_limits<std::uint64_t>::max();
  return number;
}

// The pop-up labels of the map, lowest number first.
std::vector<std::string> popup_labels(const WindowStateMap& states) {
  std::vector<std::string> labels;
  for (const auto& [label, record] : states) {
    if (is_popup_label(label)) labels.push_back(label);
  }
  std::sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
    const auto na = popup_number(a), nb = popup_number(b);
    // Numeric order puts "popup-9" before "popup-10"; equal numbers such as "popup-7" and
    // "popup-07" fall back to text order.
    return na != nb ? na < nb : a < b;
  });
  return labels;
}

}  // namespace

WindowStateMap bounded_window_states(const WindowStateMap& states) {
  WindowStateMap kept = states;
  const std::vector<std::string> popups = popup_labels(states);
  for (std::size_t i = MAX_POPUP_RECORDS; i < popups.size(); ++i) kept.erase(popups[i]);
  return kept;
}

std::optional<std::string> state_file_content(const WindowStateMap& states, std::size_t max_size) {
  WindowStateMap kept = bounded_window_states(states);
  std::string text = serialize_window_states(kept);
  std::vector<std::string> popups = popup_labels(kept);
  while (text.size() > max_size && !popups.empty()) {
    // Erase and pop_back go together, so popups keeps matching the pop-ups left in kept.
    kept.erase(popups.back());
    popups.pop_back();
    text = serialize_window_states(kept);
  }
  if (text.size() > max_size) {
    WindowStateMap main_only;
    // Without a main record this leaves an empty map, written as "{}".
    if (const auto main = kept.find(MAIN_WINDOW_LABEL); main != kept.end()) main_only.insert(*main);
    text = serialize_window_states(main_only);
  }
  if (text.size() > max_size) return std::nullopt;
  return text;
}

}  // namespace velmoria::app
