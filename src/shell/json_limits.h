// Bounds on JSON that comes from outside the program (a page's bridge call,
// a peer's message), checked while it is read and before anything of it is
// copied, serialised or looked at. The reader never recurses, so a text
// nested a million levels deep costs one linear pass and is refused; what
// it builds is never deeper than the limit, so the recursive work that
// follows (copies, serialisation, comparisons) stays bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmoria::shell {

struct JsonLimits {
  std::size_t max_bytes = 0;  // the text's length
  std::size_t max_depth = 0;  // containers inside containers; a top-level object is depth 1
};

enum class JsonFault : std::uint8_t {
  None,
  NotJson,   // not one JSON text (or nothing but white space after it)
  TooLarge,  // longer than max_bytes: not read at all
  TooDeep,   // a container deeper than max_depth
};

struct LimitedJson {
  // The value read. For TooDeep it holds what lies within the limit (each
  // container past it left out); for NotJson and TooLarge it is discarded.
  nlohmann::json value = nlohmann::json(nlohmann::json::value_t::discarded);
  JsonFault fault = JsonFault::None;
};

// Reads `text` within `limits`. Never throws; out of memory counts as NotJson.
[[nodiscard]] LimitedJson parse_json_within(std::string_view text, JsonLimits limits) noexcept;

// A short text for a fault: "not JSON", "larger than N bytes", "nested too
// deeply".
[[nodiscard]] std::string json_fault_text(JsonFault fault, JsonLimits limits);

}  // namespace velmoria::shell
