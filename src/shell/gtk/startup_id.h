// What a launcher's startup-notification id says about the launch.
#pragma once

#include <glib.h>

#include <string_view>

namespace velmoria::shell::gtk {

// The launch time (X server time) an id of the form "..._TIME<digits>"
// carries: the digits after the last "_TIME". 0 when there is none, when
// anything but digits follows, or when the number does not fit 32 bits.
[[nodiscard]] guint32 startup_id_time(std::string_view id) noexcept;

}  // namespace velmoria::shell::gtk
