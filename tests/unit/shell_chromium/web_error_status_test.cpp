/*
 * Checks how Chromium's net error names and a separate canceled flag become one WebErrorStatus, by
 * running a table through web_error_status_for().
 */
#include "shell/chromium/web_error_status.h"

#include <gtest/gtest.h>

namespace velmoria::shell::chromium {
namespace {

using engine::WebErrorStatus;

TEST(WebErrorStatus, NetworkErrorNamesMapToTheStatuses) {
  struct Case {
    const char* name;
    bool canceled;
    WebErrorStatus status;
  };
  // The flag alone can make a cancel: net::ERR_FAILED with canceled set gives OperationCanceled,
  // while net::ERR_ABORTED gives it without the flag. The certificate and SSL names here share one
  // status, and a name that is not known, the empty one included, gives Unknown.
  const Case cases[] = {
      {"net::ERR_NAME_NOT_RESOLVED", false, WebErrorStatus::HostNameNotResolved},
      {"net::ERR_CONNECTION_REFUSED", false, WebErrorStatus::CannotConnect},
      {"net::ERR_CONNECTION_RESET", false, WebErrorStatus::ConnectionReset},
      {"net::ERR_TIMED_OUT", false, WebErrorStatus::Timeout},
      {"net::ERR_CERT_AUTHORITY_INVALID", false, WebErrorStatus::CertificateIsInvalid},
      {"net::ERR_CERT_WEAK_KEY", false, WebErrorStatus::CertificateIsInvalid},
      {"net::ERR_SSL_PROTOCOL_ERROR", false, WebErrorStatus::CertificateIsInvalid},
      // Our own refusals (a navigation the handler cancelled) are cancels.
      {"net::ERR_ABORTED", false, WebErrorStatus::OperationCanceled},
      {"net::ERR_FAILED", true, WebErrorStatus::OperationCanceled},
      {"net::ERR_SOMETHING_NEW", false, WebErrorStatus::Unknown},
      {"", false, WebErrorStatus::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(web_error_status_for(c.name, c.canceled), c.status) << c.name;
}

}  // namespace
}  // namespace velmoria::shell::chromium
