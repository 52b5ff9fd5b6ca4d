/*
 * Decides trust by scheme first, then by exact host comparison, so a subdomain such as
 * a.velmoria.com is not trusted.
 */
#include "app/trusted_origins.h"

namespace velmoria::app {

namespace {

bool host_equals(const url::Url& url, std::string_view expected) noexcept {
  const auto host = url.host();
  // A URL without a host matches nothing.
  return host.has_value() && *host == expected;
}

}  // namespace

bool is_trusted_url(const url::Url& url, const TrustedOrigins& origins) noexcept {
  const std::string_view scheme = url.scheme();
  if (scheme == "http") {
    return origins.asset_host_over_http && host_equals(url, ASSET_HOST) && !url.port().has_value();
  }
  if (scheme == "https") {
    for (std::string_view trusted : TRUSTED_HOSTS) {
      if (host_equals(url, trusted)) return true;
    }
    return false;
  }
  return scheme == SHELL_SCHEME;
}

bool is_asset_host(const url::Url& url) noexcept { return host_equals(url, ASSET_HOST); }

}  // namespace velmoria::app
