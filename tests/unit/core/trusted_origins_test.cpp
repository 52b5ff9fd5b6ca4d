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

struct TrustCase {
  const char* input;
  bool trusted;
};

class TrustedUrlTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustedUrlTest, DecidesOnSchemeAndExactHost) {
  const auto& c = GetParam();
  const auto url = url::Url::parse(c.input);
  ASSERT_TRUE(url.has_value()) << c.input;
  EXPECT_EQ(is_trusted_url(*url), c.trusted) << c.input;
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
        // The asset host: trusted over http only, any port and path.
        TrustCase{"http://velmoria.localhost/", true},
        TrustCase{"http://velmoria.localhost:8080/offline.html?to=x", true},
        TrustCase{"https://velmoria.localhost/", false},
        TrustCase{"http://other.localhost/", false},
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
  bool results[3] = {is_trusted_url(*trusted), is_trusted_url(*untrusted), is_trusted_url(*asset)};
  const long after = g_allocations.load();
  EXPECT_EQ(after, before);
  EXPECT_TRUE(results[0]);
  EXPECT_FALSE(results[1]);
  EXPECT_TRUE(results[2]);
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
