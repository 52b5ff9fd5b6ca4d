// Which URLs are the client's own: the built-in pages on the asset host and
// the service's three https hosts. Every trust decision asks is_trusted_url.
#pragma once

#include <array>
#include <string_view>

#include "app/configuration.h"
#include "url/url.h"

namespace velmoria::app {

// The service's hosts, in this order: the apex host, its www host, the
// operator's meeting host. Lower-case ASCII, no trailing dot.
inline constexpr std::array<std::string_view, 3> TRUSTED_HOSTS{
    "velmoria.com",
    "www.velmoria.com",
    "meet.velmoria.net",
};

// ASSET_HOST and SHELL_SCHEME: configuration.h (the record hands them to
// the shell).
// Where the built-in pages live: ASSET_SCHEME "://" ASSET_HOST.
#if defined(_WIN32)
inline constexpr std::string_view ASSET_ORIGIN = "http://velmoria.localhost";
#else
inline constexpr std::string_view ASSET_ORIGIN = "velmoria-app://velmoria.localhost";
#endif

// Which of the client's own origins the shell really serves, as the
// configuration record says.
struct TrustedOrigins {
  // http:// + ASSET_HOST on the default port: the client's own only where
  // the shell itself answers that origin.
  bool asset_host_over_http = false;
};

[[nodiscard]] constexpr TrustedOrigins trusted_origins_of(const AppConfiguration& configuration) noexcept {
  return TrustedOrigins{configuration.asset_host_over_http};
}

// The origins of this build's configuration.
inline constexpr TrustedOrigins TRUSTED_ORIGINS = trusted_origins_of(AppConfiguration{});

// True when the URL is one of the client's own: https on a host of
// TRUSTED_HOSTS, any URL of SHELL_SCHEME, and http on the asset host without
// a port where `origins` says the shell serves it. Otherwise ports, user
// information, paths, queries and fragments are not looked at. Allocates
// nothing.
[[nodiscard]] bool is_trusted_url(const url::Url& url,
                                  const TrustedOrigins& origins = TRUSTED_ORIGINS) noexcept;

// True when the URL's host is exactly the asset host (any scheme).
[[nodiscard]] bool is_asset_host(const url::Url& url) noexcept;

}  // namespace velmoria::app
