// UTF-8 input handling: invalid sequences become U+FFFD, as the Encoding
// Standard's UTF-8 decoder does, before a string is parsed.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::url {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// `bytes` with every invalid sequence (maximal subpart) replaced by U+FFFD.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace velmoria::url
