// The web error status of a failed load, from the engine's GError.
#pragma once

#include <glib.h>
#include <gio/gio.h>

#include "engine/engine.h"

namespace velmoria::shell::gtk {

// Maps a load failure to the status the navigation-completed event reports.
// `tls_errors` holds the certificate flags when the engine reported a TLS
// failure for this load (0 otherwise). A cancelled load, and one that the
// navigation policy refused, is OperationCanceled.
[[nodiscard]] engine::WebErrorStatus web_error_status_for(const GError* error,
                                                          GTlsCertificateFlags tls_errors);

}  // namespace velmoria::shell::gtk
