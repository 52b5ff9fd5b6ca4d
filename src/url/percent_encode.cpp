/*
 * Turns bytes into "%XX" escapes and back. Decoding is a single pass that does not rescan its
 * output, so "%2541" becomes "%41" and not "A".
 */
#include "url/percent_encode.h"

#include "url/url.h"

namespace velmoria::url {

namespace {

constexpr char UPPER_HEX[] = "0123456789ABCDEF";

// Callers must check is_ascii_hex_digit first: whatever is not '0'-'9' or 'A'-'F' is computed as a
// lower-case digit.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

}  // namespace

void append_percent_encoded_byte(std::string& out, unsigned char byte) {
  const char encoded[3] = {'%', UPPER_HEX[byte >> 4], UPPER_HEX[byte & 0x0F]};
  out.append(encoded, 3);
}

void append_utf8_percent_encoded(std::string& out, std::string_view input, const PercentEncodeSet& set) {
  for (char c : input) append_percent_encoded(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char byte = input[i];
    // The bound needs two characters after the '%', so a trailing "%4" is copied unchanged.
    if (byte == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      output.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      output.push_back(byte);
    }
  }
  return output;
}

}  // namespace velmoria::url
