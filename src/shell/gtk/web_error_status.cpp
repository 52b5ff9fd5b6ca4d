/*
 * Reduces what is known of a failed load to a single status, trying the most specific evidence
 * first. Certificate flags win over the GError; after them the error's domain picks the table in
 * which its code is looked up, since GLib codes mean something only within their domain. A missing
 * error, an unlisted domain and the unlisted codes of the I/O, network and policy domains come out
 * as Unknown.
 */
#include "shell/gtk/web_error_status.h"

#include <cstring>

#include "shell/gtk/compat.h"

namespace velmoria::shell::gtk {

namespace {

using engine::WebErrorStatus;

WebErrorStatus status_for_certificate(GTlsCertificateFlags flags) {
  // Several flags can be set at once and the first match wins: a certificate that is both expired
  // and for another host reports the wrong name. Flags not tested here, such as an unknown issuer,
  // fall to the general status.
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return WebErrorStatus::CertificateCommonNameIsIncorrect;
  if (flags & G_TLS_CERTIFICATE_EXPIRED) return WebErrorStatus::CertificateExpired;
  if (flags & G_TLS_CERTIFICATE_REVOKED) return WebErrorStatus::CertificateRevoked;
  return WebErrorStatus::CertificateIsInvalid;
}

WebErrorStatus status_for_io_error(int code) {
  switch (code) {
    case G_IO_ERROR_CANCELLED: return WebErrorStatus::OperationCanceled;
    case G_IO_ERROR_TIMED_OUT: return WebErrorStatus::Timeout;
    case G_IO_ERROR_CONNECTION_REFUSED: return WebErrorStatus::CannotConnect;
    case G_IO_ERROR_HOST_NOT_FOUND: return WebErrorStatus::HostNameNotResolved;
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE: return WebErrorStatus::ServerUnreachable;
    // The two names share one enum value, so a BROKEN_PIPE label of its own would not compile.
    case G_IO_ERROR_CONNECTION_CLOSED: return WebErrorStatus::ConnectionReset;  // also BROKEN_PIPE
    case G_IO_ERROR_NOT_CONNECTED: return WebErrorStatus::Disconnected;
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
    case G_IO_ERROR_PROXY_NEED_AUTH: return WebErrorStatus::CannotConnect;
    default: return WebErrorStatus::Unknown;
  }
}

// The network library's own errors arrive with its domain name only.
bool domain_is(const GError* error, const char* name) {
  return std::strcmp(g_quark_to_string(error->domain), name) == 0;
}

}  // namespace

WebErrorStatus web_error_status_for(const GError* error, GTlsCertificateFlags tls_errors) {
  if (tls_errors != 0) return status_for_certificate(tls_errors);
  if (error == nullptr) return WebErrorStatus::Unknown;

  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED: return WebErrorStatus::OperationCanceled;
      case WEBKIT_NETWORK_ERROR_TRANSPORT: return WebErrorStatus::CannotConnect;
      default: return WebErrorStatus::Unknown;
    }
  }
  if (error->domain == WEBKIT_POLICY_ERROR) {
    if (error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
      return WebErrorStatus::OperationCanceled;
    return WebErrorStatus::Unknown;
  }
  // Reached only when no certificate flags are set, so no closer cause can be given.
  if (error->domain == G_TLS_ERROR) return WebErrorStatus::CertificateIsInvalid;
  if (error->domain == G_RESOLVER_ERROR) return WebErrorStatus::HostNameNotResolved;
  if (error->domain == G_IO_ERROR) return status_for_io_error(error->code);
  if (domain_is(error, "soup-session-error-quark")) {
    // Too many redirects, or a response the library could not parse.
    return error->code == 2 /* SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS */
               ? WebErrorStatus::RedirectFailed
               : WebErrorStatus::ErrorHttpInvalidServerResponse;
  }
  return WebErrorStatus::Unknown;
}

}  // namespace velmoria::shell::gtk
