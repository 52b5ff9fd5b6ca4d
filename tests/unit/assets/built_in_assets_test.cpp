#include "app/built_in_assets.h"
#include "app/trusted_origins.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace velmoria::app {
namespace {

std::string dist_file(std::string_view name) {
  std::ifstream in(std::string(VELMORIA_DIST_DIR) + "/" + std::string(name), std::ios::binary);
  EXPECT_TRUE(in) << "cannot read dist/" << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BuiltInAssets, TableHoldsTheThreeDocumentsWithTheirContentTypes) {
  ASSERT_EQ(BUILT_IN_ASSETS.size(), 3U);
  EXPECT_EQ(BUILT_IN_ASSETS[0].key, "/icon.svg");
  EXPECT_EQ(BUILT_IN_ASSETS[0].content_type, "image/svg+xml");
  EXPECT_EQ(BUILT_IN_ASSETS[1].key, "/offline.html");
  EXPECT_EQ(BUILT_IN_ASSETS[1].content_type, "text/html");
  EXPECT_EQ(BUILT_IN_ASSETS[2].key, "/index.html");
  EXPECT_EQ(BUILT_IN_ASSETS[2].content_type, "text/html");
}

TEST(BuiltInAssets, EveryEntryIsStoredCompressedAndDecompressesToItsFile) {
  for (const BuiltInAsset& entry : BUILT_IN_ASSETS) {
    SCOPED_TRACE(entry.key);
    const std::string file = dist_file(entry.key.substr(1));
    EXPECT_LT(entry.compressed.size(), file.size());
    EXPECT_EQ(entry.size, file.size());
    const auto bytes = get_built_in_asset(entry.key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, file);
  }
}

TEST(BuiltInAssets, EachCallReturnsItsOwnCopy) {
  auto first = get_built_in_asset("/index.html");
  ASSERT_TRUE(first.has_value());
  first->assign("changed");
  EXPECT_EQ(get_built_in_asset("/index.html"), dist_file("index.html"));
}

TEST(BuiltInAssets, UnknownKeysGiveNothing) {
  for (std::string_view key : {"", "/", "index.html", "/offline", "/INDEX.HTML", "/index.html/", "/dist/icon.svg"}) {
    EXPECT_FALSE(get_built_in_asset(key).has_value()) << '"' << key << '"';
  }
}

struct ServeCase {
  std::string_view path;
  std::string_view file;  // the dist/ file that answers
  std::string_view content_type;
};

class ServeBuiltInAsset : public testing::TestWithParam<ServeCase> {};

TEST_P(ServeBuiltInAsset, AnswersWithTheMatchingDocument) {
  const ServeCase& c = GetParam();
  const BuiltInResponse response = serve_built_in_asset(c.path);
  EXPECT_EQ(response.content_type, c.content_type);
  EXPECT_EQ(response.body, dist_file(c.file));
  // The key the lookup names is that document's (the navigation policy
  // tells the offline page by it).
  EXPECT_EQ(built_in_asset_key_for(c.path), "/" + std::string(c.file));
}

constexpr std::string_view html = "text/html";
constexpr std::string_view svg = "image/svg+xml";

INSTANTIATE_TEST_SUITE_P(
    Paths, ServeBuiltInAsset,
    testing::Values(
        // The bare host and the root give the splash page.
        ServeCase{"", "index.html", html}, ServeCase{"/", "index.html", html},
        ServeCase{"/index.html", "index.html", html}, ServeCase{"/index", "index.html", html},
        ServeCase{"index.html", "index.html", html},
        // The query plays no part.
        ServeCase{"/offline.html?to=x", "offline.html", html},
        ServeCase{"/offline.html?to=%2Froom%3Fid%3D7", "offline.html", html},
        ServeCase{"/?to=offline.html", "index.html", html},
        // ".html" is tried after the name; one trailing "/" is dropped.
        ServeCase{"/offline", "offline.html", html}, ServeCase{"/offline/", "offline.html", html},
        ServeCase{"/icon.svg", "icon.svg", svg}, ServeCase{"/icon.svg/", "icon.svg", svg},
        // The path is percent-decoded before the lookup.
        ServeCase{"/%6Fffline.html", "offline.html", html}, ServeCase{"/offline%2Ehtml", "offline.html", html},
        ServeCase{"/%69con.svg", "icon.svg", svg},
        // Malformed percent-encodings stay as they are, invalid UTF-8 becomes
        // U+FFFD: neither names an entry.
        ServeCase{"/%6", "index.html", html}, ServeCase{"/%ZZoffline.html", "index.html", html},
        ServeCase{"/offline%FF", "index.html", html}, ServeCase{"/%C3offline.html", "index.html", html},
        // Names are matched exactly: no case folding, one "/" dropped at each end only.
        ServeCase{"/OFFLINE.html", "index.html", html}, ServeCase{"//offline.html", "index.html", html},
        ServeCase{"/offline.html//", "index.html", html}, ServeCase{"/%2Foffline.html", "index.html", html},
        // Paths that match no entry get the splash page.
        ServeCase{"/missing/offline.html", "index.html", html},
        ServeCase{"/offline.html/icon.svg", "index.html", html}, ServeCase{"/favicon.ico", "index.html", html}));

// The offline page retries only the service's own https addresses: the
// hosts it knows are the program's trusted hosts, its home the apex host's.
TEST(OfflinePageDocument, KnowsTheServicesHostsAndHome) {
  const std::string page = dist_file("offline.html");
  std::string hosts = "const SERVICE_HOSTS = [";
  for (std::size_t i = 0; i < TRUSTED_HOSTS.size(); ++i) {
    if (i > 0) hosts += ", ";
    hosts += "\"" + std::string(TRUSTED_HOSTS[i]) + "\"";
  }
  hosts += "];";
  EXPECT_NE(page.find(hosts), std::string::npos) << hosts;
  EXPECT_NE(page.find("const SERVICE_HOME_URL = \"https://" + std::string(TRUSTED_HOSTS[0]) + "/\";"),
            std::string::npos);
}

}  // namespace
}  // namespace velmoria::app
