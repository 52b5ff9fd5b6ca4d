#include <gtest/gtest.h>

#include "engine/engine.h"

namespace velmoria::engine {
namespace {

struct ToUtf8Case {
  std::u16string in;
  std::string out;
};

TEST(ToUtf8, ConvertsAndReplacesUnpairedSurrogates) {
  const std::vector<ToUtf8Case> cases{
      {u"", ""},
      {u"https://velmoria.com/", "https://velmoria.com/"},
      {u"\u00e9\u043a\u20ac", "\xC3\xA9\xD0\xBA\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"a\xD800" u"b", "a\xEF\xBF\xBD" "b"},      // lone high
      {u"a\xDC00" u"b", "a\xEF\xBF\xBD" "b"},      // lone low
      {u"a\xD800", "a\xEF\xBF\xBD"},               // high at the end
      {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
      {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(c.in), c.out);
}

struct ToUtf16Case {
  std::string in;
  std::u16string out;
};

TEST(ToUtf16, ConvertsAndReplacesInvalidSequences) {
  const std::vector<ToUtf16Case> cases{
      {"", u""},
      {"velmoria://room", u"velmoria://room"},
      {"\xC3\xA9\xD0\xBA\xE2\x82\xAC", u"\u00e9\u043a\u20ac"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\x80", u"\uFFFD"},                      // lone continuation
      {"\xC0\x80", u"\uFFFD\uFFFD"},            // overlong
      {"\xE2\x82" "A", u"\uFFFDA"},             // truncated, resumes at A
      {"\xE2\x82", u"\uFFFD"},                  // truncated at the end
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xFF" "a", u"\uFFFDa"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf16(c.in), c.out) << c.in;
}

TEST(Utf16RoundTrip, ValidTextSurvivesBothWays) {
  const std::string text = "https://velmoria.com/\xD0\xBA\xF0\x9F\x98\x80?x=\xC3\xA9";
  EXPECT_EQ(to_utf8(to_utf16(text)), text);
}

}  // namespace
}  // namespace velmoria::engine
