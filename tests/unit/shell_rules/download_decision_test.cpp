/*
 * Checks how a download request is built from raw address strings and how a handler's verdict on
 * it is obtained. Addresses that do not parse become absent fields and do not fail the request.
 * The decision falls back to cancelling whenever no usable answer comes from the handler.
 */
#include "shell/download_decision.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmoria::shell {
namespace {

TEST(DownloadRequest, TakesWhatParsesAndLeavesTheRestAbsent) {
  struct Case {
    const char* source;
    const char* referrer;
    bool has_source;
    bool has_referrer;
  };
  // Source and referrer are judged separately, so a bad one does not drop the other.
  const Case cases[] = {
      {"https://velmoria.com/a.pdf", "https://velmoria.com/room", true, true},
      {"https://velmoria.com/a.pdf", "", true, false},
      {"", "https://velmoria.com/room", false, true},
      {"not a url", "http://[::1", false, false},
      {"blob:https://velmoria.com/1f", "", true, false},
  };
  for (const Case& c : cases) {
    const DownloadRequest request = download_request(c.source, c.referrer, url::Url::parse("https://velmoria.com/"));
    EXPECT_EQ(request.source.has_value(), c.has_source) << c.source;
    EXPECT_EQ(request.referrer.has_value(), c.has_referrer) << c.referrer;
    // The optional may be read only when it holds a value.
    if (c.has_source) {
      EXPECT_EQ(request.source->href(), c.source);
    }
    ASSERT_TRUE(request.page.has_value());
    EXPECT_EQ(request.page->href(), "https://velmoria.com/");
  }
}

TEST(DecideDownload, TheHandlersAnswerElseCancel) {
  const DownloadRequest request = download_request("https://velmoria.com/a.pdf", "", std::nullopt);
  // Answers Save only if it sees the source, so the Save expected below also proves that the
  // request reached the handler.
  const DownloadHandler save = [](const DownloadRequest& r) {
    return r.source ? DownloadDecision::Save : DownloadDecision::Cancel;
  };
  const DownloadHandler cancel = [](const DownloadRequest&) { return DownloadDecision::Cancel; };
  const DownloadHandler throwing = [](const DownloadRequest&) -> DownloadDecision {
    throw std::runtime_error("x");
  };
  // A handler object that holds no function, as distinct from the null pointer in the last check;
  // calling it would throw.
  const DownloadHandler empty;
  EXPECT_EQ(decide_download(&save, request), DownloadDecision::Save);
  EXPECT_EQ(decide_download(&cancel, request), DownloadDecision::Cancel);
  EXPECT_EQ(decide_download(&throwing, request), DownloadDecision::Cancel);
  EXPECT_EQ(decide_download(&empty, request), DownloadDecision::Cancel);
  EXPECT_EQ(decide_download(nullptr, request), DownloadDecision::Cancel);
}

}  // namespace
}  // namespace velmoria::shell
