/*
 * Pins down what the shell does when a navigation ends: a failed load of a trusted address sends
 * the view to the offline page with that address in its `to` query, and other outcomes leave the
 * view alone. The table cases run on_navigation_completed against a fake engine, and the later
 * tests read that engine's call log to check the order of calls, the early exits and the error
 * codes. The handler notes the address it redirects to in the global OFFLINE_ADDRESSES, which the
 * table test clears before each case. The address store and the predicate that recognises
 * offline-page addresses are also tested on their own.
 */
#include "app/offline_fallback.h"

#include <gtest/gtest.h>

#include "test_urls.h"

#include "app/offline_page.h"
#include "app/trusted_origins.h"
#include "fake/fake_engine.h"

namespace velmoria::app {
namespace {

using engine::HR_E_INVALIDARG;
using engine::HR_S_OK;
using Status = engine::WebErrorStatus;

// One reported navigation result and the redirect it must cause. The source is UTF-16, so a row
// can hold an unpaired surrogate.
struct FallbackCase {
  bool success;
  Status status;
  std::u16string source;
  const char* redirect;  // the offline page address, or nullptr: nothing done
};

class NavigationCompleted : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(NavigationCompleted, RedirectsFailedTrustedLoadsToTheOfflinePage) {
  const auto& c = GetParam();
  fake::FakeEngine engine;
  engine.web_view().source = c.source;
  fake::FakeNavigationCompletedArgs args(engine.calls(), c.success, c.status);
  OFFLINE_ADDRESSES.clear();

  // Skipped and redirected loads both return HR_S_OK, so only the navigation list and the store
  // tell them apart.
  EXPECT_EQ(on_navigation_completed(&engine.web_view(), &args), HR_S_OK);

  if (c.redirect == nullptr) {
    EXPECT_TRUE(engine.web_view().navigations.empty());
    // Rebuilds the address a redirect would have used for this source. It parses even for sources
    // such as `not a url` or an empty one, because the source is only percent-encoded text in the
    // query.
    const auto page = url::Url::parse(offline_url_for(engine::to_utf8(c.source)));
    ASSERT_TRUE(page.has_value());
    EXPECT_FALSE(OFFLINE_ADDRESSES.contains(*page)) << "an address the fallback never went to was noted";
  } else {
    // The whole list is compared, so a second navigation fails the case just as a wrong address
    // does.
    EXPECT_EQ(engine.web_view().navigations, std::vector<std::string>{c.redirect});
    // The address it sent the window to is noted, so the navigation it
    // starts is let through (and no other to the offline page).
    const auto page = url::Url::parse(c.redirect);
    // Must stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(OFFLINE_ADDRESSES.contains(*page));
  }
}

TEST(OfflineAddresses, KeepsTheLatestOnesOnly) {
  OfflineAddresses addresses;
  auto address = [](int i) { return *url::Url::parse(offline_url_for("https://velmoria.com/" + std::to_string(i))); };
  // Goes three past the limit. With a limit of N, addresses 0 to N + 2 are noted, so 0, 1 and 2
  // have been pushed out and 3 to N + 2 remain.
  const int total = static_cast<int>(OfflineAddresses::MAX_OFFLINE_ADDRESSES) + 3;
  for (int i = 0; i < total; ++i) addresses.note(address(i));
  for (int i = 0; i < total; ++i) {
    const bool kept = i >= 3;
    EXPECT_EQ(addresses.contains(address(i)), kept) << i;
  }
  // Noting one again does not push out another.
  addresses.note(address(total - 1));
  // Address 3 is the oldest one left, so it would be the first to go if noting a duplicate took up
  // a new place.
  EXPECT_TRUE(addresses.contains(address(3)));
  // Only the exact address counts: another target, or none, is not it.
  EXPECT_FALSE(addresses.contains(*url::Url::parse(offline_url_for("https://other.example/"))));
  EXPECT_FALSE(addresses.contains(*url::Url::parse(std::string(TEST_ASSET_ORIGIN) + "/offline.html")));
}

struct OfflinePageCase {
  const char* address;
  bool offline_page;
};

class OfflinePageUrl : public ::testing::TestWithParam<OfflinePageCase> {};

// The predicate goes by the document an address gets, unlike OfflineAddresses::contains, which
// wants the exact address. `/offline/` and `/%6Fffline.html` therefore count here, and so does any
// `to` value.
TEST_P(OfflinePageUrl, TellsTheAddressesThatShowTheOfflinePage) {
  const auto address = url::Url::parse(GetParam().address);
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(is_offline_page_url(*address), GetParam().offline_page);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OfflinePageUrl,
    ::testing::Values(
        OfflinePageCase{TEST_ASSET_ORIGIN "/offline.html", true},
        OfflinePageCase{TEST_ASSET_ORIGIN "/offline.html?to=https%3A%2F%2Fother.example%2F", true},
        // every spelling the asset host answers with the same document
        OfflinePageCase{TEST_ASSET_ORIGIN "/offline", true}, OfflinePageCase{TEST_ASSET_ORIGIN "/offline/", true},
        OfflinePageCase{TEST_ASSET_ORIGIN "/%6Fffline.html", true},
        OfflinePageCase{TEST_ASSET_ORIGIN "/offline%2Ehtml?to=x", true},
        OfflinePageCase{TEST_ASSET_ORIGIN "/offline.html#top", true},
        // other built-in pages, and the splash page that unknown paths get
        OfflinePageCase{TEST_ASSET_ORIGIN "/index.html?to=x", false},
        OfflinePageCase{TEST_ASSET_ORIGIN "/OFFLINE.html", false},
        OfflinePageCase{TEST_ASSET_ORIGIN "/icon.svg", false},
        // not the program's own asset host
        OfflinePageCase{"https://velmoria.com/offline.html", false},
        OfflinePageCase{"http://velmoria.localhost:8123/offline.html", false},
        OfflinePageCase{"https://velmoria.localhost/offline.html", false},
        OfflinePageCase{"http://other.example/offline.html", false}));

// Targets are form-encoded: a space becomes `+`, a real `+` becomes `%2B`, `~` becomes `%7E`, and
// `*-._` stay as they are. So `/room?id=7&x=a b` ends up as `%2Froom%3Fid%3D7%26x%3Da+b`. Failed
// loads from the asset origin itself must not redirect, or a failing offline page would send the
// window back to itself. The empty `u""` in front of the macro makes the joined literal UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Table, NavigationCompleted,
    ::testing::Values(
        // failed loads of the service's pages, every status but 14
        FallbackCase{false, Status::HostNameNotResolved, u"https://velmoria.com/room?id=7&x=a b",
                     TEST_ASSET_ORIGIN "/offline.html?to="
                     "https%3A%2F%2Fvelmoria.com%2Froom%3Fid%3D7%26x%3Da+b"},
        FallbackCase{false, Status::Unknown, u"https://velmoria.com/",
                     TEST_ASSET_ORIGIN "/offline.html?to=https%3A%2F%2Fvelmoria.com%2F"},
        FallbackCase{false, Status::ServerUnreachable, u"https://www.velmoria.com/~a+b",
                     TEST_ASSET_ORIGIN "/offline.html?to="
                     "https%3A%2F%2Fwww.velmoria.com%2F%7Ea%2Bb"},
        FallbackCase{false, Status::Timeout, u"https://meet.velmoria.net/r/1",
                     TEST_ASSET_ORIGIN "/offline.html?to="
                     "https%3A%2F%2Fmeet.velmoria.net%2Fr%2F1"},
        FallbackCase{false, Status::ConnectionReset, u"https://velmoria.com/*-._",
                     TEST_ASSET_ORIGIN "/offline.html?to="
                     "https%3A%2F%2Fvelmoria.com%2F*-._"},
        FallbackCase{false, Status::CertificateIsInvalid, u"https://velmoria.com/\u043A",
                     TEST_ASSET_ORIGIN "/offline.html?to="
                     "https%3A%2F%2Fvelmoria.com%2F%D0%BA"},
        // the target is the reported text, not a re-serialisation
        FallbackCase{false, Status::CannotConnect, u"HTTPS://Velmoria.com:443/a",
                     TEST_ASSET_ORIGIN "/offline.html?to="
                     "HTTPS%3A%2F%2FVelmoria.com%3A443%2Fa"},
        // an unpaired surrogate in the reported text becomes U+FFFD
        FallbackCase{false, Status::Disconnected, u"https://velmoria.com/\xDC00",
                     TEST_ASSET_ORIGIN "/offline.html?to="
                     "https%3A%2F%2Fvelmoria.com%2F%EF%BF%BD"},
        // every URL of the shell's own scheme is trusted; only the asset host is spared
        FallbackCase{false, Status::Unknown, u"velmoria-app://other/x",
                     TEST_ASSET_ORIGIN "/offline.html?to="
                     "velmoria-app%3A%2F%2Fother%2Fx"},
        // left alone
        FallbackCase{true, Status::Unknown, u"https://velmoria.com/", nullptr},
        FallbackCase{false, Status::OperationCanceled, u"https://velmoria.com/", nullptr},
        FallbackCase{false, Status::HostNameNotResolved, u"https://evil.example/", nullptr},
        FallbackCase{false, Status::HostNameNotResolved, u"http://velmoria.com/", nullptr},
        FallbackCase{false, Status::Unknown, u"about:blank", nullptr},
        FallbackCase{false, Status::Unknown, u"data:text/html,x", nullptr},
        FallbackCase{false, Status::Unknown, u"" TEST_ASSET_ORIGIN "/offline.html?to=x",
                     nullptr},
        FallbackCase{false, Status::Unknown, u"http://velmoria.localhost/offline.html", nullptr},
        FallbackCase{false, Status::Unknown, u"" TEST_ASSET_ORIGIN "/index.html",
                     nullptr},
        FallbackCase{false, Status::Unknown, u"not a url", nullptr},
        FallbackCase{false, Status::Unknown, u"", nullptr}));

// A successful load costs one call, a cancelled one two, and a failed trusted one four, ending in
// Navigate. The lists are compared whole, so an extra or reordered call fails the test.
TEST(NavigationCompletedChecks, RunInOrderAndStopAtTheFirstThatDoesNotPass) {
  fake::FakeEngine engine;
  engine.web_view().source = u"https://velmoria.com/";

  fake::FakeNavigationCompletedArgs success(engine.calls(), true, Status::Unknown);
  ASSERT_EQ(on_navigation_completed(&engine.web_view(), &success), HR_S_OK);
  EXPECT_EQ(engine.calls().calls(), std::vector<std::string>{"get_IsSuccess()"});

  // One engine serves all three handler calls and its log keeps growing, so it is emptied to make
  // the next expected list cover a single call.
  engine.calls().log().clear();
  fake::FakeNavigationCompletedArgs cancelled(engine.calls(), false, Status::OperationCanceled);
  ASSERT_EQ(on_navigation_completed(&engine.web_view(), &cancelled), HR_S_OK);
  EXPECT_EQ(engine.calls().calls(),
            (std::vector<std::string>{"get_IsSuccess()", "get_WebErrorStatus()"}));

  engine.calls().log().clear();
  fake::FakeNavigationCompletedArgs failed(engine.calls(), false, Status::Timeout);
  ASSERT_EQ(on_navigation_completed(&engine.web_view(), &failed), HR_S_OK);
  EXPECT_EQ(engine.calls().calls(),
            (std::vector<std::string>{"get_IsSuccess()", "get_WebErrorStatus()", "get_Source()",
                                      "Navigate(" + offline_url_for("https://velmoria.com/") +
                                          ")"}));
}

// A null on either side is answered with HR_S_OK before any engine call. The arguments describe a
// failed load, so an overlooked null sender would not be hidden by the success check.
TEST(NavigationCompletedChecks, MissingSenderOrArgsDoNothing) {
  fake::FakeEngine engine;
  fake::FakeNavigationCompletedArgs args(engine.calls(), false, Status::Timeout);
  EXPECT_EQ(on_navigation_completed(nullptr, &args), HR_S_OK);
  EXPECT_EQ(on_navigation_completed(&engine.web_view(), nullptr), HR_S_OK);
  EXPECT_TRUE(engine.calls().calls().empty());
}

// Lets each call of a full redirect fail in turn. The handler must return that call's code and go
// no further: when get_Source fails, no Navigate entry may follow it.
TEST(NavigationCompletedChecks, AFailingCallEndsTheHandlerWithItsCode) {
  for (const char* method : {"get_IsSuccess", "get_WebErrorStatus", "get_Source", "Navigate"}) {
    fake::FakeEngine engine;
    engine.web_view().source = u"https://velmoria.com/";
    engine.calls().fail(method, HR_E_INVALIDARG);
    fake::FakeNavigationCompletedArgs args(engine.calls(), false, Status::Timeout);

    EXPECT_EQ(on_navigation_completed(&engine.web_view(), &args), HR_E_INVALIDARG) << method;
    EXPECT_TRUE(engine.web_view().navigations.empty()) << method;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // `Navigate(...)` passes for `Navigate`. The failing call itself is logged, and it must be the
    // last entry.
    EXPECT_EQ(engine.calls().calls().back().rfind(method, 0), 0u) << method;
  }
}

}  // namespace
}  // namespace velmoria::app
