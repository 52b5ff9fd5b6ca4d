// The product mark as the default icon of every window.
#pragma once

#include <string_view>

#include "shell/builder.h"

namespace velmoria::shell::gtk {

// Sets the default window icon from the PNG bytes of the context, or, when
// there are none, from the built-in product mark (/icon.svg) rendered at
// 128 pixels. Without either (or when neither decodes) windows keep the
// toolkit's icon; nothing is reported.
void set_default_window_icon(const Context& context);

}  // namespace velmoria::shell::gtk
