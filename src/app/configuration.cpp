/*
 * The default member initializers in configuration.h supply every value.
 */
#include "app/configuration.h"

namespace velmoria::app {

AppConfiguration make_app_configuration() noexcept { return AppConfiguration{}; }

}  // namespace velmoria::app
