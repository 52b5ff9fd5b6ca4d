// UTF-16 <-> UTF-8 for strings that cross the engine contract. Nothing is
// refused: an unpaired surrogate or an invalid UTF-8 sequence becomes U+FFFD.
#include <cstdint>

#include "engine/engine.h"

namespace velmoria::engine {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Expects a code point that is no surrogate and at most 0x10FFFF; nothing here checks it, so
// callers substitute REPLACEMENT first.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC gives 0xE2 0x82 0xAC: the top four bits, then two groups of six.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // Leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, which gives 0xD83D and
    // 0xDE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (cp >> 10));
    out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
}

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    // The bounds test comes before the look at the next unit, so a high surrogate at the end of
    // the text falls through to the replacement.
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(out, REPLACEMENT);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

// Decoding follows the WHATWG Encoding Standard's UTF-8 decoder: a maximal
// invalid subpart becomes one U+FFFD, and decoding resumes at the byte that
// broke the sequence.
std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    int needed = 0;
    char32_t cp = 0;
    // The range allowed for the next continuation byte. Some leads narrow it, for the first one
    // only.
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      cp = lead & 0x0F;
      // Below 0xA0 the sequence would be an overlong form of a value under 0x800.
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      cp = lead & 0x07;
      // Keeps out overlong forms of values under 0x10000; the 0x8F below keeps out values above
      // 0x10FFFF.
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      out += static_cast<char16_t>(REPLACEMENT);
      ++i;
      continue;
    }
    ++i;
    bool valid = true;
    for (int k = 0; k < needed; ++k) {
      if (i >= utf8.size()) {
        valid = false;
        break;
      }
      const auto byte = static_cast<std::uint8_t>(utf8[i]);
      if (byte < lower || byte > upper) {
        // The offending byte is not consumed, so it is read again as a lead: 0xE2 0x82 0x41 gives
        // U+FFFD and then "A".
        valid = false;
        break;
      }
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (byte & 0x3F);
      ++i;
    }
    append_utf16(out, valid ? cp : REPLACEMENT);
  }
  return out;
}

}  // namespace velmoria::engine
