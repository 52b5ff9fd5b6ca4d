// Percent-encode sets (each the previous one plus its extras) and percent-decoding.
#include "url/percent_encode.h"

#include <gtest/gtest.h>

#include "url/url.h"

namespace velmoria::url {
namespace {

// The ASCII printable characters each set adds to the one it builds on.
std::string encoded_printables(const PercentEncodeSet& set) {
  std::string out;
  // Collects the printable members of the whole set, inherited ones included, in ascending byte
  // order; expected strings must be written in that order.
  for (unsigned char c = 0x20; c < 0x7F; ++c) {
    if (set.contains(c)) out.push_back(static_cast<char>(c));
  }
  return out;
}

// The query set holds # but not the backtick of the fragment set, and the special-query set adds
// only the apostrophe to it.
TEST(PercentEncode, SetsAreAChain) {
  EXPECT_EQ(encoded_printables(C0_CONTROL_PERCENT_ENCODE_SET), "");
  EXPECT_EQ(encoded_printables(FRAGMENT_PERCENT_ENCODE_SET), " \"<>`");
  EXPECT_EQ(encoded_printables(QUERY_PERCENT_ENCODE_SET), " \"#<>");
  EXPECT_EQ(encoded_printables(SPECIAL_QUERY_PERCENT_ENCODE_SET), " \"#'<>");
  EXPECT_EQ(encoded_printables(PATH_PERCENT_ENCODE_SET), " \"#<>?^`{}");
  EXPECT_EQ(encoded_printables(USERINFO_PERCENT_ENCODE_SET), " \"#/:;<=>?@[\\]^`{|}");
  EXPECT_EQ(encoded_printables(COMPONENT_PERCENT_ENCODE_SET), " \"#$%&+,/:;<=>?@[\\]^`{|}");
  EXPECT_EQ(encoded_printables(FORM_URLENCODED_PERCENT_ENCODE_SET), " !\"#$%&'()+,/:;<=>?@[\\]^`{|}~");
  // encoded_printables skips controls, 0x7F and higher bytes, so they are checked here on the sets
  // with the fewest and the most printable members.
  for (const auto* set : {&C0_CONTROL_PERCENT_ENCODE_SET, &FORM_URLENCODED_PERCENT_ENCODE_SET}) {
    EXPECT_TRUE(set->contains(0x00));
    EXPECT_TRUE(set->contains(0x1F));
    EXPECT_TRUE(set->contains(0x7F));
    EXPECT_TRUE(set->contains(0x80));
    EXPECT_TRUE(set->contains(0xFF));
  }
}

TEST(PercentEncode, Utf8PercentEncode) {
  std::string out;
  append_utf8_percent_encoded(out, "Say what\xE2\x80\xBD", USERINFO_PERCENT_ENCODE_SET);
  EXPECT_EQ(out, "Say%20what%E2%80%BD");
  // The function appends, so the first result has to be cleared.
  out.clear();
  // % is not in this set and passes through, which keeps existing escapes from being encoded
  // twice.
  append_utf8_percent_encoded(out, "a%b\x7f", C0_CONTROL_PERCENT_ENCODE_SET);
  EXPECT_EQ(out, "a%b%7F");
}

// A % without two hex digits after it is copied, and scanning resumes at the next byte: in "%%41"
// the first % stays and "%41" becomes A. A + is not turned into a space.
TEST(PercentEncode, PercentDecode) {
  const struct {
    std::string_view input;
    std::string_view output;
  } cases[] = {
      {"%25%s%1G", "%%s%1G"},
      {"\xE2\x80\xBD%25%2E", "\xE2\x80\xBD%."},
      {"%41%62%63", "Abc"},
      {"%e2%80%bd", "\xE2\x80\xBD"},
      {"%ff%00", std::string_view{"\xFF\0", 2}},
      {"%", "%"},
      {"%4", "%4"},
      {"a%", "a%"},
      {"%%41", "%A"},
      {"+", "+"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.output) << c.input;
}

}  // namespace
}  // namespace velmoria::url
