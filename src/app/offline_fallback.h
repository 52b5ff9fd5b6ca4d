// The main window's offline page: a failed load of one of the service's pages
// is replaced by the built-in offline page, which carries the failed address.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "engine/engine.h"
#include "url/url.h"

namespace velmoria::app {

// The offline page addresses the fallback has sent the main window to, the
// latest MAX_OFFLINE_ADDRESSES of them. The offline page is the fallback's
// alone: the main window loads it only at one of these addresses (the
// fallback's own navigation, the page's reload of itself, going back to
// it), so its retry goes only where the fallback put it.
class OfflineAddresses {
 public:
  static constexpr std::size_t MAX_OFFLINE_ADDRESSES = 16;
  // The fallback is about to send the main window to `address`.
  void note(const url::Url& address);
  [[nodiscard]] bool contains(const url::Url& address) const;
  void clear() noexcept { m_hrefs.clear(); }

 private:
  std::deque<std::string> m_hrefs;
};

// Those of the main window (there is one; its handlers all run on the UI
// thread).
extern OfflineAddresses OFFLINE_ADDRESSES;

// True when the URL shows the offline page: one of the program's own
// addresses on the asset host that the built-in pages answer with
// offline.html (by the asset host's lookup rules, so "/offline" and
// "/%6Fffline.html" count), whatever its query.
[[nodiscard]] bool is_offline_page_url(const url::Url& url);

// NavigationCompleted of the main web view. Redirects the sender to the
// offline page when the navigation failed (not cancelled), its address parses,
// is not on the asset host and is trusted, noting the offline page's address
// in OFFLINE_ADDRESSES first. Returns the failing call's HResult, or HR_S_OK.
[[nodiscard]] engine::HResult on_navigation_completed(engine::WebView* sender,
                                                      engine::NavigationCompletedEventArgs* args);

}  // namespace velmoria::app
