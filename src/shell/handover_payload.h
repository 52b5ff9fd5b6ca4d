// The hand-over payload: how a second start packs its working directory and
// command line for the running copy, and how the running copy unpacks it.
//
// Current form (tag SECOND_INSTANCE_DATA_TAG): UTF-8 text without a
// terminator, the working directory, then for each argument (program path
// first) one zero byte followed by the argument. Older form (tag
// LEGACY_SECOND_INSTANCE_DATA_TAG): the text ends at its first zero byte and
// the pieces are separated by "|".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::shell {

inline constexpr std::uint64_t SECOND_INSTANCE_DATA_TAG = 1543;
inline constexpr std::uint64_t LEGACY_SECOND_INSTANCE_DATA_TAG = 1542;
// A message of its own, sent before the command line: the launcher's
// activation identity of the second start (a startup-notification id or an
// activation token), as UTF-8 text. A copy that does not know the tag
// answers and ignores it, as any unknown tag.
inline constexpr std::uint64_t ACTIVATION_TOKEN_DATA_TAG = 1544;

struct HandoverPayload {
  std::string cwd;
  std::vector<std::string> args;  // program path first
  friend bool operator==(const HandoverPayload&, const HandoverPayload&) = default;
};

// Returns `bytes` as valid UTF-8: every ill-formed sequence becomes one
// U+FFFD per maximal subpart, as the WHATWG UTF-8 decoder does. Well-formed
// text (zero bytes included) comes back unchanged.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// Builds the current form from a working directory and the arguments,
// repairing invalid UTF-8 in each piece. Pass an empty `cwd` when the working
// directory cannot be read. Pieces cannot hold a zero byte (they come from C
// strings); one that does would arrive split in two.
[[nodiscard]] std::string encode_handover_payload(std::string_view cwd,
                                                  const std::vector<std::string>& args);

// Unpacks a message of either form. The bytes are decoded as UTF-8 with
// replacement characters (never refused); the first piece is the working
// directory, the rest are the arguments; text without a separator is all
// working directory with no arguments. Any other tag gives std::nullopt:
// the message is answered and ignored.
[[nodiscard]] std::optional<HandoverPayload> decode_handover_payload(std::uint64_t tag,
                                                                     std::string_view bytes);

// The activation identity's message: the text as valid UTF-8 (a zero byte
// and what follows it dropped), and back.
[[nodiscard]] std::string encode_activation_token(std::string_view token);
[[nodiscard]] std::string decode_activation_token(std::string_view bytes);

}  // namespace velmoria::shell
