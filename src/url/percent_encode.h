// Percent-encode sets and percent-encoding/decoding of bytes.
//
// Each set is the previous one plus its extra code points, as the URL
// Standard defines them. Every set holds all code points above U+007E, so a
// non-ASCII code point is UTF-8 percent-encoded byte by byte; the sets are
// therefore kept as a bitmap over ASCII only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmoria::url {

class PercentEncodeSet {
 public:
  // The C0 controls and every code point above U+007E.
  [[nodiscard]] static constexpr PercentEncodeSet c0_controls_and_non_ascii() noexcept {
    PercentEncodeSet set;
    for (unsigned byte = 0; byte <= 0x1F; ++byte) set.add(static_cast<unsigned char>(byte));
    set.add(0x7F);
    return set;
  }

  // This set plus `extra` (ASCII code points).
  [[nodiscard]] constexpr PercentEncodeSet plus(std::string_view extra) const noexcept {
    PercentEncodeSet set = *this;
    for (char c : extra) set.add(static_cast<unsigned char>(c));
    return set;
  }

  // This set plus the inclusive ASCII range first..last.
  [[nodiscard]] constexpr PercentEncodeSet plus_range(char first, char last) const noexcept {
    PercentEncodeSet set = *this;
    for (unsigned c = static_cast<unsigned char>(first); c <= static_cast<unsigned char>(last); ++c) {
      set.add(static_cast<unsigned char>(c));
    }
    return set;
  }

  [[nodiscard]] constexpr bool contains(unsigned char byte) const noexcept {
    if (byte >= 0x80) return true;
    return (m_bits[byte >> 6] >> (byte & 63)) & 1U;
  }

 private:
  constexpr void add(unsigned char byte) noexcept { m_bits[byte >> 6] |= std::uint64_t{1} << (byte & 63); }
  std::array<std::uint64_t, 2> m_bits{};
};

inline constexpr PercentEncodeSet C0_CONTROL_PERCENT_ENCODE_SET =
    PercentEncodeSet::c0_controls_and_non_ascii();
inline constexpr PercentEncodeSet FRAGMENT_PERCENT_ENCODE_SET =
    C0_CONTROL_PERCENT_ENCODE_SET.plus(" \"<>`");
inline constexpr PercentEncodeSet QUERY_PERCENT_ENCODE_SET =
    C0_CONTROL_PERCENT_ENCODE_SET.plus(" \"#<>");
inline constexpr PercentEncodeSet SPECIAL_QUERY_PERCENT_ENCODE_SET = QUERY_PERCENT_ENCODE_SET.plus("'");
inline constexpr PercentEncodeSet PATH_PERCENT_ENCODE_SET = QUERY_PERCENT_ENCODE_SET.plus("?^`{}");
inline constexpr PercentEncodeSet USERINFO_PERCENT_ENCODE_SET =
    PATH_PERCENT_ENCODE_SET.plus("/:;=@|").plus_range('[', ']');
inline constexpr PercentEncodeSet COMPONENT_PERCENT_ENCODE_SET =
    USERINFO_PERCENT_ENCODE_SET.plus_range('$', '&').plus("+,");
inline constexpr PercentEncodeSet FORM_URLENCODED_PERCENT_ENCODE_SET =
    COMPONENT_PERCENT_ENCODE_SET.plus("!~").plus_range('\'', ')');

// Appends "%" and two upper-case hex digits for `byte`.
void append_percent_encoded_byte(std::string& out, unsigned char byte);

// Appends `byte`, percent-encoded when it is in `set`.
inline void append_percent_encoded(std::string& out, unsigned char byte, const PercentEncodeSet& set) {
  if (set.contains(byte)) {
    append_percent_encoded_byte(out, byte);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

// UTF-8 percent-encodes the (UTF-8) string `input` with `set`, appending to `out`.
void append_utf8_percent_encoded(std::string& out, std::string_view input, const PercentEncodeSet& set);

[[nodiscard]] constexpr bool is_ascii_hex_digit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace velmoria::url
