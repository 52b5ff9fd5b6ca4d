#include "app/offline_page.h"

#include <gtest/gtest.h>

#include "../app/test_urls.h"

#include <string>
#include <string_view>

namespace velmoria::app {
namespace {

TEST(OfflinePage, PathAndOrigin) {
  EXPECT_EQ(OFFLINE_PAGE_PATH, "/offline.html");
  EXPECT_EQ(offline_url_for(""), TEST_ASSET_ORIGIN "/offline.html?to=");
}

struct EncodingCase {
  std::string_view target;
  std::string_view query_value;
};

class OfflineUrlFor : public testing::TestWithParam<EncodingCase> {};

TEST_P(OfflineUrlFor, FormUrlencodesTheTargetBytes) {
  const EncodingCase& c = GetParam();
  EXPECT_EQ(offline_url_for(c.target),
            TEST_ASSET_ORIGIN "/offline.html?to=" + std::string(c.query_value));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, OfflineUrlFor,
    testing::Values(EncodingCase{"*-._", "*-._"},
                    EncodingCase{"ABCXYZabcxyz0123456789", "ABCXYZabcxyz0123456789"},
                    EncodingCase{" ", "+"}, EncodingCase{"~", "%7E"}, EncodingCase{"+", "%2B"},
                    EncodingCase{"%", "%25"}, EncodingCase{"%41", "%2541"},
                    EncodingCase{"\xD0\x96", "%D0%96"},  // a Cyrillic letter: two UTF-8 bytes
                    EncodingCase{"/room?id=7&x=a b", "%2Froom%3Fid%3D7%26x%3Da+b"},
                    EncodingCase{"https://velmoria.com/r/abc#x", "https%3A%2F%2Fvelmoria.com%2Fr%2Fabc%23x"},
                    // The target is taken byte for byte: an unpaired surrogate
                    // already came in as U+FFFD, and NUL is a byte like any other.
                    EncodingCase{"\xEF\xBF\xBD", "%EF%BF%BD"},
                    EncodingCase{std::string_view("a\0b", 3), "a%00b"}));

}  // namespace
}  // namespace velmoria::app
