/*
 * Builds GLib errors by domain and code, passes them to web_error_status_for together with
 * certificate flags, and compares the status that comes back. The first test keeps the flags at
 * zero so that the error alone decides. The second keeps one general network error and varies the
 * flags, so a status other than Unknown has to come from them.
 */
#include "shell/gtk/web_error_status.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace velmoria::shell::gtk {
namespace {

using engine::WebErrorStatus;

TEST(WebErrorStatusFor, MapsTheEngineAndNetworkErrors) {
  struct Case {
    // A code has meaning only within its domain, so a row needs both. GLib gives out quark numbers
    // at run time, so they cannot be compile-time constants.
    GQuark domain;
    int code;
    WebErrorStatus status;
  };
  // The last three rows name their domain by string: GLib returns the same quark for the same
  // string throughout the process, so no header that declares the domain is needed.
  const Case cases[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, WebErrorStatus::OperationCanceled},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       WebErrorStatus::OperationCanceled},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, WebErrorStatus::CannotConnect},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, WebErrorStatus::Unknown},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, WebErrorStatus::Unknown},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, WebErrorStatus::HostNameNotResolved},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, WebErrorStatus::HostNameNotResolved},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, WebErrorStatus::CannotConnect},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, WebErrorStatus::Timeout},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, WebErrorStatus::ServerUnreachable},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, WebErrorStatus::ServerUnreachable},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, WebErrorStatus::ConnectionReset},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, WebErrorStatus::OperationCanceled},
      {G_IO_ERROR, G_IO_ERROR_FAILED, WebErrorStatus::Unknown},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, WebErrorStatus::CertificateIsInvalid},
      {g_quark_from_static_string("soup-session-error-quark"), 2, WebErrorStatus::RedirectFailed},
      {g_quark_from_static_string("soup-session-error-quark"), 0,
       WebErrorStatus::ErrorHttpInvalidServerResponse},
      {g_quark_from_static_string("some-other-domain"), 1, WebErrorStatus::Unknown},
  };
  for (const Case& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    // EXPECT_EQ does not leave the loop on a mismatch, so the error is still freed and the
    // remaining rows still run.
    EXPECT_EQ(web_error_status_for(error, static_cast<GTlsCertificateFlags>(0)), c.status)
        << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
}

TEST(WebErrorStatusFor, CertificateFlagsTakePrecedence) {
  // The table above maps this same error to Unknown when no flag is set.
  GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "x");
  EXPECT_EQ(web_error_status_for(error, G_TLS_CERTIFICATE_UNKNOWN_CA), WebErrorStatus::CertificateIsInvalid);
  EXPECT_EQ(web_error_status_for(error, G_TLS_CERTIFICATE_EXPIRED), WebErrorStatus::CertificateExpired);
  EXPECT_EQ(web_error_status_for(error, G_TLS_CERTIFICATE_BAD_IDENTITY),
            WebErrorStatus::CertificateCommonNameIsIncorrect);
  EXPECT_EQ(web_error_status_for(error, G_TLS_CERTIFICATE_REVOKED), WebErrorStatus::CertificateRevoked);
  g_error_free(error);
  // Null is an accepted argument: with neither an error nor a flag the answer is Unknown.
  EXPECT_EQ(web_error_status_for(nullptr, static_cast<GTlsCertificateFlags>(0)), WebErrorStatus::Unknown);
}

}  // namespace
}  // namespace velmoria::shell::gtk
