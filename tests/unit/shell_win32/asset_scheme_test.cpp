// The built-in pages on WebView2: which requests the shell answers itself.
#include "shell/win32/asset_scheme.h"

#include <gtest/gtest.h>

namespace velmoria::shell::win32 {
namespace {

// Sets just the scheme and host, which the address checks below build on.
Context pages() {
  Context context;
  context.asset_scheme = "http";
  context.asset_host = "velmoria.localhost";
  return context;
}

TEST(AssetScheme, PagesLiveOnTheAssetHostOverHttp) {
  // Names with and without a leading slash both end up with exactly one after the host.
  EXPECT_EQ(app_url(pages(), "index.html"), "http://velmoria.localhost/index.html");
  EXPECT_EQ(app_url(pages(), "/offline.html"), "http://velmoria.localhost/offline.html");
  EXPECT_EQ(asset_filter(pages()), L"http://velmoria.localhost/*");
  // A default Context gives an empty filter, not a pattern built from missing parts.
  EXPECT_EQ(asset_filter(Context{}), L"");
  EXPECT_EQ(asset_response_headers("text/html"), L"Content-Type: text/html");
}

// The path comes back without its query and with percent escapes left as they are. Host case does
// not matter, port 80 equals no port for http, and an empty path becomes "/". The host must match
// as a whole, so a longer name that merely begins with it is refused.
TEST(AssetScheme, AnswersTheAssetHostOnTheDefaultPortOnly) {
  struct Case {
    const char* address;
    const char* path;  // nullptr: not the shell's to answer
  };
  const Case cases[] = {
      {"http://velmoria.localhost/", "/"},
      {"http://velmoria.localhost", "/"},
      {"http://velmoria.localhost/offline.html?to=https%3A%2F%2Fvelmoria.com%2F", "/offline.html"},
      {"http://VELMORIA.localhost:80/icon.svg", "/icon.svg"},
      {"http://velmoria.localhost/%D0%B0", "/%D0%B0"},
      // A local server on another port is not the shell's.
      {"http://velmoria.localhost:8080/index.html", nullptr},
      {"https://velmoria.localhost/index.html", nullptr},
      {"http://other.localhost/index.html", nullptr},
      {"http://velmoria.localhost.evil/index.html", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& c : cases) {
    const auto path = asset_request_path(c.address, pages());
    if (c.path == nullptr) {
      EXPECT_FALSE(path.has_value()) << c.address;
    } else {
      // Stops here when there is no path, since the next line dereferences it.
      ASSERT_TRUE(path.has_value()) << c.address;
      EXPECT_EQ(*path, c.path) << c.address;
    }
  }
}

}  // namespace
}  // namespace velmoria::shell::win32
