/*
 * Checks the byte format that carries a second start's working directory and arguments to the
 * running copy, and the activation token sent beside it. The decoding tables feed raw bytes under
 * a tag, since the tag alone selects between the zero-separated current form and the bar-separated
 * legacy form. Further tests cover the UTF-8 repair by itself, the encoder's exact bytes, and a
 * round trip joining encoder and decoder. Each table row becomes a test of its own, named after
 * the row.
 */
#include "shell/handover_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoria::shell {
namespace {

using namespace std::string_literals;
// U+FFFD in UTF-8, the replacement that repaired text carries in place of broken bytes.
const std::string FFFD = "\xEF\xBF\xBD";

// The name becomes part of the test's name, so it must be unique within its table and use only
// letters, digits and underscores.
struct DecodeCase {
  const char* name;
  std::uint64_t tag;
  std::string bytes;
  std::string cwd;
  std::vector<std::string> args;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, SplitsIntoCwdAndArgs) {
  const auto& c = GetParam();
  const auto decoded = decode_handover_payload(c.tag, c.bytes);
  // ASSERT rather than EXPECT, because the lines below dereference the optional.
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->cwd, c.cwd);
  EXPECT_EQ(decoded->args, c.args);
}

// Literals with a zero byte inside need the s suffix; as plain C strings they would end at the
// first zero. In the current form zeros separate, so "\0/prog\0\0" has three of them and gives
// four pieces: an empty cwd, "/prog" and two empty arguments. In the legacy form a zero ends the
// text, so "/d|/p\0|ignored" is read as "/d|/p".
INSTANTIATE_TEST_SUITE_P(
    Forms, DecodeTest,
    ::testing::Values(
        DecodeCase{"current", SECOND_INSTANCE_DATA_TAG,
                   "/home/ann\0/usr/bin/velmoria\0velmoria://join/42"s, "/home/ann",
                   {"/usr/bin/velmoria", "velmoria://join/42"}},
        DecodeCase{"current_keeps_bars", SECOND_INSTANCE_DATA_TAG, "/a|b\0/prog\0x|y"s, "/a|b",
                   {"/prog", "x|y"}},
        DecodeCase{"current_empty_pieces", SECOND_INSTANCE_DATA_TAG, "\0/prog\0\0"s, "",
                   {"/prog", "", ""}},
        DecodeCase{"current_no_separator", SECOND_INSTANCE_DATA_TAG, "/only/a/dir", "/only/a/dir",
                   {}},
        DecodeCase{"current_empty_payload", SECOND_INSTANCE_DATA_TAG, "", "", {}},
        DecodeCase{"current_invalid_utf8", SECOND_INSTANCE_DATA_TAG, "/d\xFF\0/p\0\xE2\x82"s,
                   "/d" + FFFD, {"/p", FFFD}},
        DecodeCase{"legacy", LEGACY_SECOND_INSTANCE_DATA_TAG, "C:\\dir|C:\\velmoria.exe|velmoria://x",
                   "C:\\dir", {"C:\\velmoria.exe", "velmoria://x"}},
        DecodeCase{"legacy_ends_at_zero", LEGACY_SECOND_INSTANCE_DATA_TAG, "/d|/p\0|ignored"s, "/d",
                   {"/p"}},
        DecodeCase{"legacy_zero_first", LEGACY_SECOND_INSTANCE_DATA_TAG, "\0/d|/p"s, "", {}},
        DecodeCase{"legacy_no_separator", LEGACY_SECOND_INSTANCE_DATA_TAG, "/only", "/only", {}},
        DecodeCase{"legacy_empty_payload", LEGACY_SECOND_INSTANCE_DATA_TAG, "", "", {}},
        DecodeCase{"legacy_invalid_utf8", LEGACY_SECOND_INSTANCE_DATA_TAG, "\xC3|\xC3\xA9", FFFD,
                   {"\xC3\xA9"}}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(DecodeHandoverPayload, IgnoresEveryOtherTag) {
  // 1541 and 1544 lie just outside the two known tags, 1542 and 1543. 0x100000607 equals 1543 in
  // its low 32 bits, so a comparison that narrowed the tag would wrongly accept it.
  for (const std::uint64_t tag : {0ULL, 1ULL, 1541ULL, 1544ULL, 0x100000607ULL}) {
    EXPECT_FALSE(decode_handover_payload(tag, "/d\0/p"s).has_value()) << tag;
  }
}

struct Utf8Case {
  const char* name;
  std::string in;
  std::string out;
};

class ValidUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

// A cut-off but so far valid sequence becomes one replacement: E2 82 before "z" gives a single
// U+FFFD. Where the second byte is already impossible after the lead, as in ED A0 80, each byte is
// replaced separately, giving three.
TEST_P(ValidUtf8Test, ReplacesEachMaximalSubpart) {
  EXPECT_EQ(to_valid_utf8(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ValidUtf8Test,
    ::testing::Values(
        Utf8Case{"ascii_and_zero", "a\0b"s, "a\0b"s},
        Utf8Case{"well_formed", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        Utf8Case{"lone_continuation", "a\x80z", "a" + FFFD + "z"},
        Utf8Case{"truncated_three_byte", "\xE2\x82z", FFFD + "z"},
        Utf8Case{"truncated_at_end", "z\xF0\x9F\x98", "z" + FFFD},
        Utf8Case{"overlong_two_byte", "\xC0\xAF", FFFD + FFFD},
        Utf8Case{"overlong_three_byte", "\xE0\x80\xAF", FFFD + FFFD + FFFD},
        Utf8Case{"overlong_four_byte", "\xF0\x8F\xBF\xBF", FFFD + FFFD + FFFD + FFFD},
        Utf8Case{"overlong_four_byte_lowest", "\xF0\x80\x80\x80z", FFFD + FFFD + FFFD + FFFD + "z"},
        Utf8Case{"lowest_four_byte", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        Utf8Case{"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
        Utf8Case{"above_max", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
        Utf8Case{"invalid_lead", "\xFF\xFE", FFFD + FFFD},
        Utf8Case{"zero_inside_sequence", "\xE2\0x"s, FFFD + "\0x"s}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(EncodeHandoverPayload, WritesCwdThenZeroAndEachArgument) {
  EXPECT_EQ(encode_handover_payload("/home/ann", {"/usr/bin/velmoria", "velmoria://join/42"}),
            "/home/ann\0/usr/bin/velmoria\0velmoria://join/42"s);
  // An empty cwd still writes its separator; otherwise "/p" would be decoded as the directory.
  EXPECT_EQ(encode_handover_payload("", {"/p"}), "\0/p"s);
  // No zero follows the last piece, because the decoder would read it as one more, empty argument.
  EXPECT_EQ(encode_handover_payload("/d", {}), "/d");
}

TEST(EncodeHandoverPayload, RepairsInvalidUtf8InEveryPiece) {
  EXPECT_EQ(encode_handover_payload("/d\xFF", {"/p", "\xC3"}), "/d" + FFFD + "\0/p\0"s + FFFD);
}

TEST(EncodeHandoverPayload, RoundTripsThroughDecode) {
  // The pieces must be valid UTF-8 to come back equal, since encoding repairs them.
  const HandoverPayload sent{"/home/ann/Meetings plan", {"/usr/bin/velmoria", "", "a|b", "é"}};
  const auto decoded =
      decode_handover_payload(SECOND_INSTANCE_DATA_TAG, encode_handover_payload(sent.cwd, sent.args));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, sent);
}

// The launcher identity's message: a copy that knows only the command-line
// forms answers it and ignores it.
TEST(ActivationTokenMessage, IsNoCommandLineForm) {
  EXPECT_FALSE(decode_handover_payload(ACTIVATION_TOKEN_DATA_TAG, "launcher-7_TIME1234").has_value());
  EXPECT_NE(ACTIVATION_TOKEN_DATA_TAG, SECOND_INSTANCE_DATA_TAG);
  EXPECT_NE(ACTIVATION_TOKEN_DATA_TAG, LEGACY_SECOND_INSTANCE_DATA_TAG);
}

struct TokenCase {
  const char* name;
  std::string token;
  std::string sent;
};

class ActivationTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ActivationTokenTest, EncodesAsValidTextAndDecodesBack) {
  const auto& c = GetParam();
  EXPECT_EQ(encode_activation_token(c.token), c.sent);
  EXPECT_EQ(decode_activation_token(c.sent), c.sent);
  // Decoding the raw token gives the same result, so the receiver cuts at the zero byte and
  // repairs the text itself, without relying on the sender.
  EXPECT_EQ(decode_activation_token(c.token), c.sent);
}

// The literal "a\xFF" "b" is split because a hex escape takes in every hex digit that follows, and
// "b" is one.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ActivationTokenTest,
    ::testing::Values(TokenCase{"startup_id", "host-42-launcher_TIME1234", "host-42-launcher_TIME1234"},
                      TokenCase{"empty", "", ""},
                      TokenCase{"ends_at_a_zero_byte", "abc\0def"s, "abc"},
                      TokenCase{"invalid_utf8_repaired", "a\xFF" "b", "a" + FFFD + "b"}),
    [](const auto& info) { return std::string{info.param.name}; });

}  // namespace
}  // namespace velmoria::shell
