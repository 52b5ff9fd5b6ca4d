/*
 * Derives the URL API's strings from a parsed URL. The port is settled before the host, which
 * appends it: hostname example.org and port 8080 give example.org:8080.
 */
#include "url/api_fields.h"

namespace velmoria::url {

UrlApiFields api_fields(const Url& url) {
  UrlApiFields fields;
  fields.href = url.href();
  fields.protocol.assign(url.scheme()).push_back(':');
  fields.username = url.username();
  fields.password = url.password();
  if (const auto host = url.host()) fields.hostname = *host;
  if (const auto port = url.port()) fields.port = std::to_string(*port);
  fields.host = fields.hostname;
  if (url.has_host() && !fields.port.empty()) fields.host.append(":").append(fields.port);
  fields.pathname = url.path();
  // A bare '?' and no query at all both leave search empty.
  if (const auto query = url.query(); query && !query->empty()) fields.search.assign("?").append(*query);
  if (const auto fragment = url.fragment(); fragment && !fragment->empty()) {
    fields.hash.assign("#").append(*fragment);
  }
  return fields;
}

}  // namespace velmoria::url
