// The engine's network error names ("net::ERR_NAME_NOT_RESOLVED") as the web
// error status of a completed navigation.
#pragma once

#include <string_view>

#include "engine/engine.h"

namespace velmoria::shell::chromium {

[[nodiscard]] engine::WebErrorStatus web_error_status_for(std::string_view net_error, bool canceled);

}  // namespace velmoria::shell::chromium
