// Fuzzes the hand-over payload decoder. The first byte picks the tag (the
// current form, the older form, or some other tag); the rest is the message.
// Checks on every input:
// - another tag is ignored: no payload;
// - no piece (working directory or argument) holds an ill-formed UTF-8
//   sequence, by a strict check written here from the UTF-8 table of
//   well-formed byte sequences, independent of the decoder's repair;
// - the pieces hold no separator of their form (no zero byte; in the older
//   form no "|" either);
// - encoding the decoded pieces in the current form and decoding that gives
//   the same pieces; for a message of the current form the encoding is
//   exactly the message with its ill-formed sequences repaired.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/handover_payload.h"

namespace {

using namespace velmoria::shell;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "handover_payload_fuzz invariant broken: %s\n", what);
  std::abort();
}

// Well-formed UTF-8 (the Unicode Standard's table 3-7).
bool is_well_formed_utf8(std::string_view text) {
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const auto in = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
  while (i < text.size()) {
    const unsigned char b0 = at(i);
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 <= 0x7F) {
      length = 1;
    } else if (in(b0, 0xC2, 0xDF)) {
      length = 2;
    } else if (b0 == 0xE0) {
      length = 3, lo = 0xA0;
    } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
      length = 3;
    } else if (b0 == 0xED) {
      length = 3, hi = 0x9F;
    } else if (b0 == 0xF0) {
      length = 4, lo = 0x90;
    } else if (in(b0, 0xF1, 0xF3)) {
      length = 4;
    } else if (b0 == 0xF4) {
      length = 4, hi = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    if (length > 1 && !in(at(i + 1), lo, hi)) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (!in(at(i + k), 0x80, 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

void check_piece(std::string_view piece, bool legacy) {
  if (!is_well_formed_utf8(piece)) fail("a piece holds ill-formed UTF-8");
  if (piece.find('\0') != std::string_view::npos) fail("a piece holds a zero byte");
  if (legacy && piece.find('|') != std::string_view::npos) fail("an older-form piece holds '|'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::uint64_t TAGS[] = {SECOND_INSTANCE_DATA_TAG, LEGACY_SECOND_INSTANCE_DATA_TAG, 0, 1544};
  const std::uint64_t tag = TAGS[data[0] % std::size(TAGS)];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto payload = decode_handover_payload(tag, bytes);
  if (tag != SECOND_INSTANCE_DATA_TAG && tag != LEGACY_SECOND_INSTANCE_DATA_TAG) {
    if (payload) fail("a message of another tag was read");
    return 0;
  }
  if (!payload) fail("a message of a known tag was refused");
  const bool legacy = tag == LEGACY_SECOND_INSTANCE_DATA_TAG;
  check_piece(payload->cwd, legacy);
  for (const auto& arg : payload->args) check_piece(arg, legacy);

  const std::string encoded = encode_handover_payload(payload->cwd, payload->args);
  const auto again = decode_handover_payload(SECOND_INSTANCE_DATA_TAG, encoded);
  if (!again || *again != *payload) fail("decode, encode, decode does not give the same pieces");
  if (!legacy && encoded != to_valid_utf8(bytes)) fail("the current form does not encode back to itself");
  // The repair leaves well-formed text as it is and is idempotent.
  const std::string repaired = to_valid_utf8(bytes);
  if (!is_well_formed_utf8(repaired)) fail("the repair left ill-formed UTF-8");
  if (to_valid_utf8(repaired) != repaired) fail("repairing twice changes the text");
  if (is_well_formed_utf8(bytes) && repaired != bytes) fail("well-formed text was changed");
  return 0;
}
