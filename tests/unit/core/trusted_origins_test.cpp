#include "app/trusted_origins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

// Counts every allocation made through the global operator new, so a test
// can prove that a routine allocates nothing. GCC takes the malloc/free pair
// behind a replaced operator new/delete for a mismatch; it is not one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace velmoria::app {
namespace {

// The two configurations: a shell that serves the built-in pages on its own
// scheme only (GTK), and one that also answers http:// + the asset host.
constexpr TrustedOrigins OWN_SCHEME_ONLY{.asset_host_over_http = false};
constexpr TrustedOrigins WITH_HTTP_ASSET_HOST{.asset_host_over_http = true};

struct TrustCase {
  const char* input;
  bool trusted;                          // with OWN_SCHEME_ONLY
  bool trusted_with_http_asset = trusted;  // with WITH_HTTP_ASSET_HOST
};

class TrustedUrlTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustedUrlTest, DecidesOnSchemeAndExactHost) {
  const auto& c = GetParam();
  const auto url = url::Url::parse(c.input);
  ASSERT_TRUE(url.has_value()) << c.input;
  EXPECT_EQ(is_trusted_url(*url, OWN_SCHEME_ONLY), c.trusted) << c.input;
  EXPECT_EQ(is_trusted_url(*url, WITH_HTTP_ASSET_HOST), c.trusted_with_http_asset) << c.input;
  // The predicate's default is this build's shell: no http origin on
  // Linux, the asset host over http on Windows.
  EXPECT_EQ(is_trusted_url(*url),
            SHELL_SERVES_ASSET_HOST_OVER_HTTP ? c.trusted_with_http_asset : c.trusted)
      << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrustedUrlTest,
    ::testing::Values(
        // The service's hosts over https, whatever the port, user info, path.
        TrustCase{"https://velmoria.com/", true},
        TrustCase{"HTTPS://VELMORIA.COM/", true},
        TrustCase{"https://www.velmoria.com/room/abc?x=1#top", true},
        TrustCase{"https://meet.velmoria.net/", true},
        TrustCase{"https://velmoria.com:8443/", true},
        TrustCase{"https://user:secret@velmoria.com/", true},
        // Plain http, trailing dots, other subdomains, look-alikes.
        TrustCase{"http://velmoria.com/", false},
        TrustCase{"https://velmoria.com./", false},
        TrustCase{"https://app.velmoria.com/", false},
        TrustCase{"https://www.meet.velmoria.net/", false},
        TrustCase{"https://velmoria.com.evil.example/", false},
        TrustCase{"https://evil.example\\@velmoria.com/", false},
        TrustCase{"https://evil.example/velmoria.com", false},
        TrustCase{"https://velmoria.net/", false},
        // The asset host over http: trusted, with any user information and
        // path, only where the shell itself serves it, and only on the
        // default port, the one it answers; otherwise it is whatever answers
        // on loopback under that name.
        TrustCase{"http://velmoria.localhost/", false, true},
        TrustCase{"http://velmoria.localhost:80/offline.html?to=x", false, true},
        TrustCase{"http://VELMORIA.LOCALHOST/", false, true},
        TrustCase{"http://user:pw@velmoria.localhost/", false, true},
        TrustCase{"http://velmoria.localhost:8080/offline.html?to=x", false, false},
        TrustCase{"http://VELMORIA.LOCALHOST:1234/", false, false},
        // ... never over https, never another name.
        TrustCase{"https://velmoria.localhost/", false},
        TrustCase{"http://velmoria.localhost./", false},
        TrustCase{"http://other.localhost/", false},
        TrustCase{"http://localhost/", false},
        // The shell's own scheme, whatever follows it.
        TrustCase{"velmoria-app://velmoria.localhost/index.html", true},
        TrustCase{"velmoria-app://anything/at/all", true},
        TrustCase{"velmoria-app:opaque", true},
        // Never trusted.
        TrustCase{"about:blank", false},
        TrustCase{"data:text/html,hello", false},
        TrustCase{"blob:https://velmoria.com/1234", false},
        TrustCase{"file:///etc/passwd", false},
        TrustCase{"mailto:someone@velmoria.com", false},
        TrustCase{"velmoria://room/abc", false},
        TrustCase{"https://127.0.0.1/", false},
        TrustCase{"https://[::1]/", false},
        TrustCase{"wss://velmoria.com/", false}));

TEST(TrustedUrl, AllocatesNothing) {
  const auto trusted = url::Url::parse("https://meet.velmoria.net/room");
  const auto untrusted = url::Url::parse("https://evil.example/");
  const auto asset = url::Url::parse("http://velmoria.localhost/");
  ASSERT_TRUE(trusted && untrusted && asset);
  const long before = g_allocations.load();
  bool results[4] = {is_trusted_url(*trusted), is_trusted_url(*untrusted), is_trusted_url(*asset),
                     is_trusted_url(*asset, WITH_HTTP_ASSET_HOST)};
  const long after = g_allocations.load();
  EXPECT_EQ(after, before);
  EXPECT_TRUE(results[0]);
  EXPECT_FALSE(results[1]);
  EXPECT_EQ(results[2], SHELL_SERVES_ASSET_HOST_OVER_HTTP);
  EXPECT_TRUE(results[3]);
}

TEST(TrustedUrl, TheBuildsOriginsComeFromTheConfigurationRecord) {
  EXPECT_EQ(TRUSTED_ORIGINS.asset_host_over_http, make_app_configuration().asset_host_over_http);
  AppConfiguration configuration;
  configuration.asset_host_over_http = true;
  EXPECT_TRUE(trusted_origins_of(configuration).asset_host_over_http);
  configuration.asset_host_over_http = false;
  EXPECT_FALSE(trusted_origins_of(configuration).asset_host_over_http);
}

TEST(TrustedUrl, AssetHostIsExact) {
  const auto asset = url::Url::parse("velmoria-app://velmoria.localhost/offline.html");
  const auto other = url::Url::parse("velmoria-app://velmoria.localhost.evil/offline.html");
  ASSERT_TRUE(asset && other);
  EXPECT_TRUE(is_asset_host(*asset));
  EXPECT_FALSE(is_asset_host(*other));
}

}  // namespace
}  // namespace velmoria::app
