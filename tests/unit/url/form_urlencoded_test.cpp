// The application/x-www-form-urlencoded byte serializer.
#include <gtest/gtest.h>

#include "url/url.h"

namespace velmoria::url {
namespace {

// Feeds raw bytes to form_urlencoded_serialize_bytes and compares the text exactly: ASCII letters,
// digits and *-._ stay, a space becomes +, and the other bytes tested become uppercase %XX. Input
// is not decoded first, so "%41" gives "%2541".
TEST(FormUrlencoded, SerializeBytes) {
  const struct {
    std::string_view bytes;
    std::string_view serialized;
  } cases[] = {
      {"azAZ09*-._", "azAZ09*-._"},
      {" ", "+"},
      {"a b  c", "a+b++c"},
      {"~", "%7E"},
      {"+", "%2B"},
      {"%", "%25"},
      {"%41", "%2541"},
      {"!'()", "%21%27%28%29"},
      {"&=?#/:", "%26%3D%3F%23%2F%3A"},
      {"\xD0\x9F\xD1\x80\xD0\xB8", "%D0%9F%D1%80%D0%B8"},  // Cyrillic "При"
      {"https://velmoria.com/room/abc?x=1", "https%3A%2F%2Fvelmoria.com%2Froom%2Fabc%3Fx%3D1"},
      {std::string_view{"\0\x7f\xff", 3}, "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urlencoded_serialize_bytes(c.bytes), c.serialized) << c.bytes;
}

}  // namespace
}  // namespace velmoria::url
