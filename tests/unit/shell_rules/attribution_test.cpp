/*
 * Checks how a request is tied to the frame that made it: vouch records a kind, a frame and a
 * time, and a later claim of the same kind takes that record and returns the frame. The tests pass
 * the time in and never read a clock, so a lifetime can be hit to the millisecond. Each table row
 * replays its steps on one Vouchers object, so a step sees what the earlier ones left behind.
 */
#include "shell/attribution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoria::shell {
namespace {

using namespace std::chrono_literals;
using Clock = Vouchers::Clock;

// The parse result is dereferenced unchecked, so the text must be a URL that parses.
url::Url frame(const char* text) { return *url::Url::parse(text); }

TEST(RequestKind, EveryNameGoesBothWays) {
  // Written out by hand: a kind added to RequestKind is covered here only once it is added to this
  // list.
  const std::vector<RequestKind> kinds{
      RequestKind::Geolocation, RequestKind::UserMedia,    RequestKind::DisplayMedia, RequestKind::DeviceInfo,
      RequestKind::Notification, RequestKind::PointerLock, RequestKind::Clipboard,    RequestKind::MediaKeys,
      RequestKind::StorageAccess, RequestKind::NewWindow,  RequestKind::Download,     RequestKind::FileChooser,
      RequestKind::ColorChooser};
  for (RequestKind kind : kinds) {
    const std::string_view name = request_kind_name(kind);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(parse_request_kind(name), kind) << name;
  }
  // Parsing is exact: a capital letter, a trailing space or a trailing newline is enough to make a
  // name unknown.
  for (const char* unknown : {"", "Geolocation", "geolocation ", "camera", "download\n"})
    EXPECT_FALSE(parse_request_kind(unknown).has_value()) << unknown;
}

// A table of vouch and claim steps at times from a start.
struct Step {
  bool vouch;  // else a claim
  RequestKind kind;
  Clock::duration at;
  const char* frame;  // vouch: the frame; claim: the frame expected, null for none
};

struct MatchCase {
  const char* what;
  std::vector<Step> steps;
};

class VoucherMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(VoucherMatching, OneLiveVoucherOfTheKindPerRequest) {
  Vouchers vouchers;
  const Clock::time_point start{100h};
  int i = 0;
  for (const Step& step : GetParam().steps) {
    if (step.vouch) {
      vouchers.vouch(step.kind, frame(step.frame), start + step.at);
    } else {
      const auto claimed = vouchers.claim(step.kind, start + step.at);
      if (!step.frame) {
        // The message is evaluated only when the expectation fails, which is when claimed holds a
        // value, so reading href() there is valid.
        EXPECT_FALSE(claimed.has_value()) << "step " << i << " got " << claimed->href();
      } else {
        // ASSERT leaves the test body on failure, which keeps the next line from dereferencing an
        // empty result.
        ASSERT_TRUE(claimed.has_value()) << "step " << i;
        EXPECT_EQ(claimed->href(), step.frame) << "step " << i;
      }
    }
    ++i;
  }
}

// Claims are compared with these as text, so both must be spelled exactly as href() writes them.
constexpr const char* A = "https://velmoria.com/room";
constexpr const char* B = "https://meet.velmoria.net/x";

// The lifetime is inclusive and depends on the kind: at VOUCHER_LIFETIME + 1ms a NewWindow voucher
// is gone, while a Download voucher of the same moment can still be claimed at
// DOWNLOAD_VOUCHER_LIFETIME. In the last row A is one second past its lifetime and B, vouched two
// seconds later, one second short of it, so the claim must pass over A and return B. A voucher
// made at 5s does not answer a claim at 4s.
INSTANTIATE_TEST_SUITE_P(
    Table, VoucherMatching,
    ::testing::Values(
        MatchCase{"unvouched", {{false, RequestKind::Geolocation, 0s, nullptr}}},
        MatchCase{"vouched", {{true, RequestKind::Geolocation, 0s, A}, {false, RequestKind::Geolocation, 10ms, A}}},
        MatchCase{"one voucher one request",
                  {{true, RequestKind::UserMedia, 0s, A},
                   {false, RequestKind::UserMedia, 1ms, A},
                   {false, RequestKind::UserMedia, 2ms, nullptr}}},
        MatchCase{"other kind does not match",
                  {{true, RequestKind::Notification, 0s, A},
                   {false, RequestKind::Geolocation, 1ms, nullptr},
                   {false, RequestKind::DisplayMedia, 1ms, nullptr},
                   {false, RequestKind::Notification, 2ms, A}}},
        MatchCase{"at the lifetime still live",
                  {{true, RequestKind::Geolocation, 0s, A}, {false, RequestKind::Geolocation, VOUCHER_LIFETIME, A}}},
        MatchCase{"past the lifetime gone",
                  {{true, RequestKind::Geolocation, 0s, A},
                   {false, RequestKind::Geolocation, VOUCHER_LIFETIME + 1ms, nullptr}}},
        MatchCase{"a download waits for the answer",
                  {{true, RequestKind::Download, 0s, A},
                   {true, RequestKind::NewWindow, 0s, B},
                   {false, RequestKind::NewWindow, VOUCHER_LIFETIME + 1ms, nullptr},
                   {false, RequestKind::Download, DOWNLOAD_VOUCHER_LIFETIME, A}}},
        MatchCase{"a download past its lifetime gone",
                  {{true, RequestKind::Download, 0s, A},
                   {false, RequestKind::Download, DOWNLOAD_VOUCHER_LIFETIME + 1ms, nullptr}}},
        MatchCase{"from the future no proof",
                  {{true, RequestKind::NewWindow, 5s, A}, {false, RequestKind::NewWindow, 4s, nullptr}}},
        MatchCase{"oldest first",
                  {{true, RequestKind::NewWindow, 0s, A},
                   {true, RequestKind::NewWindow, 1s, B},
                   {false, RequestKind::NewWindow, 2s, A},
                   {false, RequestKind::NewWindow, 2s, B}}},
        MatchCase{"expired older gives the newer",
                  {{true, RequestKind::Geolocation, 0s, A},
                   {true, RequestKind::Geolocation, 2s, B},
                   {false, RequestKind::Geolocation, VOUCHER_LIFETIME + 1s, B}}}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in these names, so "one voucher one
      // request" becomes one_voucher_one_request. Labels must still differ after the replacement.
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(Vouchers, PeekLeavesTheVoucherForItsRequest) {
  Vouchers vouchers;
  const Clock::time_point t{1h};
  vouchers.vouch(RequestKind::UserMedia, frame(A), t);
  // Peek matches by kind as claim does but takes nothing, so the claim a millisecond later still
  // succeeds; after that claim, peek finds nothing either.
  EXPECT_TRUE(vouchers.peek(RequestKind::UserMedia, t + 1ms).has_value());
  EXPECT_FALSE(vouchers.peek(RequestKind::DeviceInfo, t + 1ms).has_value());
  EXPECT_TRUE(vouchers.claim(RequestKind::UserMedia, t + 2ms).has_value());
  EXPECT_FALSE(vouchers.peek(RequestKind::UserMedia, t + 3ms).has_value());
}

TEST(Vouchers, AFloodKeepsOnlyTheNewest) {
  Vouchers vouchers;
  const Clock::time_point t{1h};
  vouchers.vouch(RequestKind::Geolocation, frame(A), t);
  // Together with the Geolocation voucher this makes MAX_VOUCHERS + 1, one too many. All share the
  // time t, so the first is missing afterwards because it was pushed out, not because it expired;
  // the limit is shared between kinds.
  for (std::size_t i = 0; i < MAX_VOUCHERS; ++i) vouchers.vouch(RequestKind::Download, frame(B), t);
  EXPECT_EQ(vouchers.size(), MAX_VOUCHERS);
  EXPECT_FALSE(vouchers.claim(RequestKind::Geolocation, t).has_value());
  vouchers.clear();
  // These vouchers were made at this very time and would still be live, so the empty answer comes
  // from clear().
  EXPECT_FALSE(vouchers.claim(RequestKind::Download, t).has_value());
}

}  // namespace
}  // namespace velmoria::shell
