// The parts of a URL as the URL API's getters derive them (href, protocol,
// username, password, host, hostname, port, pathname, search, hash).
#pragma once

#include <string>

#include "url/url.h"

namespace velmoria::url {

struct UrlApiFields {
  std::string href;
  std::string protocol;  // the scheme and ':'
  std::string username;
  std::string password;
  std::string host;      // with ":port" when the port is non-null
  std::string hostname;
  std::string port;      // "" when null
  std::string pathname;
  std::string search;    // "?" + query, or "" when the query is null or empty
  std::string hash;      // "#" + fragment, or "" when the fragment is null or empty

  friend bool operator==(const UrlApiFields&, const UrlApiFields&) = default;
};

[[nodiscard]] UrlApiFields api_fields(const Url& url);

}  // namespace velmoria::url
