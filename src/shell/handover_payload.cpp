/*
 * Converts between a start's directory and arguments and the single byte string that carries them.
 * Encoding repairs each piece and joins them with zero bytes; decoding picks the separator by tag,
 * repairs the text and splits it. Repairing before the split cannot move a boundary, because
 * to_valid_utf8 neither adds nor removes a zero byte or a "|".
 */
#include "shell/handover_payload.h"

namespace velmoria::shell {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Splits at every `separator`; "" gives one empty piece.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Needs at least one piece, since front() is taken unchecked; split() returns one even for empty
// text.
HandoverPayload from_pieces(std::vector<std::string> pieces) {
  HandoverPayload payload;
  payload.cwd = std::move(pieces.front());
  payload.args.assign(std::make_move_iterator(pieces.begin() + 1),
                      std::make_move_iterator(pieces.end()));
  return payload;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // A run of ASCII is copied in one go.
    std::size_t ascii_end = i;
    while (ascii_end < n && static_cast<unsigned char>(bytes[ascii_end]) < 0x80) ++ascii_end;
    if (ascii_end > i) {
      out.append(bytes.substr(i, ascii_end - i));
      i = ascii_end;
      continue;
    }
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // Number of continuation bytes and the allowed range of the first one
    // (this excludes overlong forms, surrogates and code points past U+10FFFF).
    std::size_t needed = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      out.append(REPLACEMENT_CHARACTER);
      ++i;
      continue;
    }
    std::size_t seen = 0;
    while (seen < needed && i + 1 + seen < n) {
      const auto next = static_cast<unsigned char>(bytes[i + 1 + seen]);
      if (next < lower || next > upper) break;
      // Only the first continuation byte can have a narrowed range; later ones may be anything
      // from 80 to BF.
      lower = 0x80;
      upper = 0xBF;
      ++seen;
    }
    if (seen == needed) {
      out.append(bytes.substr(i, 1 + needed));
    } else {
      // The maximal subpart is replaced; the offending byte is read again.
      out.append(REPLACEMENT_CHARACTER);
    }
    // For the bytes E2 82 41, seen is 1 of 2: one U+FFFD is written, i moves on by 2, and 41 is
    // then copied as "A".
    i += 1 + seen;
  }
  return out;
}

std::string encode_handover_payload(std::string_view cwd, const std::vector<std::string>& args) {
  std::string payload = to_valid_utf8(cwd);
  for (const auto& arg : args) {
    // The separator goes before each argument, so "/a" with the arguments "x" and "" gives "/a",
    // 0, "x", 0, and the empty last argument survives the split.
    payload.push_back('\0');
    payload.append(to_valid_utf8(arg));
  }
  return payload;
}

std::optional<HandoverPayload> decode_handover_payload(std::uint64_t tag, std::string_view bytes) {
  if (tag == SECOND_INSTANCE_DATA_TAG) {
    return from_pieces(split(to_valid_utf8(bytes), '\0'));
  }
  if (tag == LEGACY_SECOND_INSTANCE_DATA_TAG) {
    // Without a zero byte, end is npos and substr takes the whole text.
    const std::size_t end = bytes.find('\0');
    return from_pieces(split(to_valid_utf8(bytes.substr(0, end)), '|'));
  }
  return std::nullopt;
}

std::string encode_activation_token(std::string_view token) {
  return to_valid_utf8(token.substr(0, token.find('\0')));
}

std::string decode_activation_token(std::string_view bytes) {
  return to_valid_utf8(bytes.substr(0, bytes.find('\0')));
}

}  // namespace velmoria::shell
