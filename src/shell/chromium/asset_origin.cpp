/*
 * Translates addresses between the served http origin and the shell's own scheme, in both
 * directions. Each direction swaps the scheme and host and carries over what follows them, which
 * one helper cuts from the serialized address. An address outside the mapping keeps its own scheme
 * and host.
 */
#include "shell/chromium/asset_origin.h"

namespace velmoria::shell::chromium {

namespace {

// Everything after the origin: path, query and fragment as serialized.
std::string after_origin(std::string_view href, std::string_view scheme) {
  // scheme "://" host [":" port], then the path, query or fragment.
  const std::size_t authority = scheme.size() + 3;
  // The search starts past "://", so its slashes are not taken for the path: with "http" it starts
  // at index 7.
  const std::size_t rest = href.find_first_of("/?#", authority);
  if (rest == std::string_view::npos) return "/";
  if (href[rest] == '/') return std::string(href.substr(rest));
  // A query or fragment directly after the host gets the root path: "?q=1" becomes "/?q=1".
  return "/" + std::string(href.substr(rest));
}

}  // namespace

bool is_served_origin(const url::Url& url, const Context& context) {
  if (context.asset_host.empty() || url.scheme() != "http") return false;
  const auto host = url.host();
  return host && *host == context.asset_host && !url.port().has_value();
}

std::string engine_address(const url::Url& program_url, const Context& context) {
  const std::string href = program_url.href();
  const auto host = program_url.host();
  if (context.asset_scheme.empty() || program_url.scheme() != context.asset_scheme || !host ||
      *host != context.asset_host)
    return href;
  return "http://" + context.asset_host + after_origin(href, program_url.scheme());
}

std::optional<url::Url> program_url(std::string_view engine_href, const Context& context) {
  auto parsed = url::Url::parse(engine_href);
  if (!parsed || context.asset_scheme.empty() || !is_served_origin(*parsed, context)) return parsed;
  const std::string href = parsed->href();
  auto mapped = url::Url::parse(context.asset_scheme + "://" + context.asset_host +
                                after_origin(href, "http"));
  // If the rebuilt text does not parse, the caller still gets the engine's own address.
  return mapped ? mapped : parsed;
}

}  // namespace velmoria::shell::chromium
