// One request of url-inspect: a JSON line {"input": ..., "base": ...} in, a
// JSON line with the URL API's fields (or {"failure": true}, or {"error": ...}
// for a bad line) out.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmoria::url {

// The answer object for a request that is well-formed.
[[nodiscard]] nlohmann::ordered_json inspect_request(std::string_view input, const std::string_view* base);

// The answer line (without newline) for one input line.
[[nodiscard]] std::string inspect_line(std::string_view line);

}  // namespace velmoria::url
