// A launcher's activation token on a Wayland display: GTK 3 presents a
// window there with a token of its own (xdg-activation), which a compositor
// refuses without a recent input event; the launcher's token is the one it
// accepts. Elsewhere this does nothing.
#pragma once

#include <string>

#include "shell/gtk/compat.h"

namespace velmoria::shell::gtk {

// The next presentation of a window on `window`'s display activates it with
// `token`. False when the display is not a Wayland display.
bool use_activation_token_for_next_present(GtkWindow* window, const std::string& token);

}  // namespace velmoria::shell::gtk
