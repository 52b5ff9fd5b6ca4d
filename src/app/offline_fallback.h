// The main window's offline page: a failed load of one of the service's pages
// is replaced by the built-in offline page, which carries the failed address.
#pragma once

#include "engine/engine.h"

namespace velmoria::app {

// NavigationCompleted of the main web view. Redirects the sender to the
// offline page when the navigation failed (not cancelled), its address parses,
// is not on the asset host and is trusted. Returns the failing call's HResult,
// or HR_S_OK.
[[nodiscard]] engine::HResult on_navigation_completed(engine::WebView* sender,
                                                      engine::NavigationCompletedEventArgs* args);

}  // namespace velmoria::app
