#include "url/utf8.h"

#include <cstddef>

namespace velmoria::url {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Runs the UTF-8 decoder over `bytes`; calls on_valid(begin, end) for each
// well-formed sequence and on_error() for each replaced one. Stops early and
// returns false when on_error returns false.
template <typename OnValid, typename OnError>
bool decode(std::string_view bytes, OnValid on_valid, OnError on_error) {
  std::size_t needed = 0;
  std::size_t seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      start = i;
      if (byte <= 0x7F) {
        on_valid(i, i + 1);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
      } else if (!on_error()) {
        return false;
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      --i;  // the byte is looked at again as the start of a sequence
      if (!on_error()) return false;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      on_valid(start, i + 1);
      needed = seen = 0;
    }
  }
  if (needed != 0) return on_error();
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  if (i == bytes.size()) return true;
  return decode(bytes.substr(i), [](std::size_t, std::size_t) {}, [] { return false; });
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  decode(
      bytes, [&](std::size_t begin, std::size_t end) { out.append(bytes.substr(begin, end - begin)); },
      [&] {
        out.append(REPLACEMENT_CHARACTER);
        return true;
      });
  return out;
}

}  // namespace velmoria::url
