/*
 * Builds the request a download handler sees and asks the handler for its decision, with Cancel as
 * the answer whenever none can be had.
 */
#include "shell/download_decision.h"

#include <utility>

namespace velmoria::shell {

namespace {

std::optional<url::Url> parsed(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return url::Url::parse(text);
}

}  // namespace

DownloadRequest download_request(std::string_view source, std::string_view referrer,
                                 std::optional<url::Url> page, std::optional<url::Url> requester) {
  DownloadRequest request;
  request.source = parsed(source);
  request.referrer = parsed(referrer);
  request.page = std::move(page);
  request.requester = std::move(requester);
  return request;
}

DownloadDecision decide_download(const DownloadHandler* handler, const DownloadRequest& request) noexcept {
  // Tests the pointer first, then whether the handler it points to can be called.
  if (!handler || !*handler) return DownloadDecision::Cancel;
  try {
    return (*handler)(request);
  } catch (...) {
    // The function is noexcept, so an exception let through here would end the program.
    return DownloadDecision::Cancel;
  }
}

}  // namespace velmoria::shell
