/*
 * Builds the address, request filter and response header for the built-in pages, and turns a
 * request's address back into a path to serve. The scheme and host of the Context tie these
 * together: an address from app_url falls under the pattern of asset_filter, and
 * asset_request_path compares against the same two fields.
 */
#include "shell/win32/asset_scheme.h"

#include "shell/win32/utf16.h"
#include "url/url.h"

namespace velmoria::shell::win32 {

std::string app_url(const Context& context, std::string_view path) {
  std::string address = context.asset_scheme + "://" + context.asset_host + "/";
  // One leading slash is dropped because the base already ends in one: "/index.html" and
  // "index.html" give the same address.
  address += path.starts_with('/') ? path.substr(1) : path;
  return address;
}

std::wstring asset_filter(const Context& context) {
  if (context.asset_scheme.empty() || context.asset_host.empty()) return {};
  return widen(context.asset_scheme + "://" + context.asset_host + "/*");
}

std::optional<std::string> asset_request_path(std::string_view address, const Context& context) {
  const auto parsed = url::Url::parse(address);
  if (!parsed || context.asset_scheme.empty()) return std::nullopt;
  if (parsed->scheme() != context.asset_scheme || parsed->host() != context.asset_host) return std::nullopt;
  if (parsed->port().has_value()) return std::nullopt;
  return std::string(parsed->path());
}

std::wstring asset_response_headers(std::string_view content_type) {
  return L"Content-Type: " + widen(content_type);
}

}  // namespace velmoria::shell::win32
