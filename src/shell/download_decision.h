// The plumbing of a download's decision, the same for every backend: the
// request as the program's handler sees it, built from what the engine
// reports, and the handler's answer with the shell's defaults around it (no
// window of the shell's own, no handler or a failing handler: cancelled).
#pragma once

#include <optional>
#include <string_view>

#include "shell/shell.h"
#include "url/url.h"

namespace velmoria::shell {

// `source` is the download request's URL and `referrer` the Referer the
// engine sent with it (empty when there was none); either is left absent
// when it does not parse. `page` is the web view's committed page and
// `requester` the frame that vouched for the download (absent: nobody).
[[nodiscard]] DownloadRequest download_request(std::string_view source, std::string_view referrer,
                                               std::optional<url::Url> page,
                                               std::optional<url::Url> requester = std::nullopt);

// The handler's answer; Cancel when `handler` is null or empty (a download
// that no window of the shell started, or a window without a handler) or
// when it throws.
[[nodiscard]] DownloadDecision decide_download(const DownloadHandler* handler,
                                               const DownloadRequest& request) noexcept;

}  // namespace velmoria::shell
