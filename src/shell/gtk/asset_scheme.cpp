/*
 * Serves the built-in pages from memory through a WebKit URI scheme callback. Registration hands
 * WebKit a heap copy of the server function and the host name; each request is then parsed,
 * checked against that host, and finished with the server's body or with an error. app_url builds
 * addresses from the same scheme and host fields of the Context.
 */
#include "shell/gtk/asset_scheme.h"

#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "url/url.h"

namespace velmoria::shell::gtk {

namespace {

// Holds its own copies, so a request never reaches back to the Context that registered the scheme.
struct SchemeData {
  AssetServer server;
  std::string host;
};

void fail(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error{g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message)};
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Every way out finishes the request exactly once; a request left unfinished would keep its load
// waiting.
void answer(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* data = static_cast<SchemeData*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto parsed = uri ? url::Url::parse(uri) : std::nullopt;
  if (!parsed || parsed->host() != data->host) {
    fail(request, "no built-in page at this address");
    return;
  }
  AssetResponse response;
  // The server may throw, and an exception must not travel through WebKit's C frames that called
  // this function.
  try {
    response = data->server(parsed->path());
  } catch (...) {
    fail(request, "the built-in page could not be read");
    return;
  }
  // The stream keeps the body alive through the GBytes.
  auto* body = new std::string(std::move(response.body));
  GBytesPtr bytes{g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body)};
  GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(
      g_memory_input_stream_new_from_bytes(bytes.get()));
  // The length is taken from the bytes because response.body has been moved from by now.
  GObjectPtr<WebKitURISchemeResponse> reply = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(reply.get(), 200, nullptr);
  if (!response.content_type.empty())
    webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

std::string app_url(const Context& context, std::string_view path) {
  std::string out = context.asset_scheme + "://" + context.asset_host;
  // "index.html" and "/index.html" give the same address, and an empty path gives the root "/".
  if (path.empty() || path.front() != '/') out += '/';
  out += path;
  return out;
}

void register_asset_scheme(WebKitWebContext* web_context, const Context& context) {
  if (context.asset_scheme.empty()) return;
  const std::string scheme = context.asset_scheme;
  // WebKit owns this from the registration on and deletes it through the destroy callback passed
  // with it.
  auto* data = new SchemeData{context.serve_asset, context.asset_host};
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(), answer, data, [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Local: a page from the network can neither frame nor open the built-in
  // pages, which carry the window commands of local pages. The shell itself
  // still loads them (splash, offline redirect).
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velmoria::shell::gtk
