/*
 * Maps a network error name to the status reported for a navigation. Cancellation is settled
 * first, then an exact table lookup, then a match on the certificate and SSL prefixes, so a
 * specific status wins over the general one.
 */
#include "shell/chromium/web_error_status.h"

#include <array>
#include <utility>

namespace velmoria::shell::chromium {

using engine::WebErrorStatus;

WebErrorStatus web_error_status_for(std::string_view net_error, bool canceled) {
  // A canceled navigation reports this whatever error name came with it.
  if (canceled) return WebErrorStatus::OperationCanceled;
  // The prefix is optional: "net::ERR_TIMED_OUT" and "ERR_TIMED_OUT" both find the same row.
  if (net_error.substr(0, 5) == "net::") net_error.remove_prefix(5);
  // The array size is written out, so it must change with the rows: a spare element would hold an
  // empty name, which an empty net_error would match.
  static constexpr std::array<std::pair<std::string_view, WebErrorStatus>, 22> table{{
      {"ERR_ABORTED", WebErrorStatus::OperationCanceled},
      {"ERR_BLOCKED_BY_CLIENT", WebErrorStatus::OperationCanceled},
      {"ERR_NAME_NOT_RESOLVED", WebErrorStatus::HostNameNotResolved},
      {"ERR_NAME_RESOLUTION_FAILED", WebErrorStatus::HostNameNotResolved},
      {"ERR_CONNECTION_REFUSED", WebErrorStatus::CannotConnect},
      {"ERR_CONNECTION_FAILED", WebErrorStatus::CannotConnect},
      {"ERR_ADDRESS_UNREACHABLE", WebErrorStatus::ServerUnreachable},
      {"ERR_INTERNET_DISCONNECTED", WebErrorStatus::Disconnected},
      {"ERR_NETWORK_CHANGED", WebErrorStatus::Disconnected},
      {"ERR_CONNECTION_RESET", WebErrorStatus::ConnectionReset},
      {"ERR_CONNECTION_CLOSED", WebErrorStatus::ConnectionAborted},
      {"ERR_CONNECTION_ABORTED", WebErrorStatus::ConnectionAborted},
      {"ERR_EMPTY_RESPONSE", WebErrorStatus::ErrorHttpInvalidServerResponse},
      {"ERR_INVALID_RESPONSE", WebErrorStatus::ErrorHttpInvalidServerResponse},
      {"ERR_TIMED_OUT", WebErrorStatus::Timeout},
      {"ERR_CONNECTION_TIMED_OUT", WebErrorStatus::Timeout},
      {"ERR_TOO_MANY_REDIRECTS", WebErrorStatus::RedirectFailed},
      {"ERR_CERT_COMMON_NAME_INVALID", WebErrorStatus::CertificateCommonNameIsIncorrect},
      {"ERR_CERT_DATE_INVALID", WebErrorStatus::CertificateExpired},
      {"ERR_CERT_REVOKED", WebErrorStatus::CertificateRevoked},
      {"ERR_CERT_AUTHORITY_INVALID", WebErrorStatus::CertificateIsInvalid},
      {"ERR_BAD_SSL_CLIENT_AUTH_CERT", WebErrorStatus::ClientCertificateContainsErrors},
  }};
  for (const auto& [name, status] : table)
    if (net_error == name) return status;
  // Other certificate and SSL errors are certificate errors all the same.
  if (net_error.substr(0, 9) == "ERR_CERT_" || net_error.substr(0, 8) == "ERR_SSL_") return WebErrorStatus::CertificateIsInvalid;
  // Names with neither a row nor a known prefix end here, and so does an empty one.
  return WebErrorStatus::Unknown;
}

}  // namespace velmoria::shell::chromium
