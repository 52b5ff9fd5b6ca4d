// The default builder of the Chromium client module (the program's front
// chose this engine and loaded this module for it).
#include <memory>

#include "shell/builder.h"
#include "shell/chromium/shell_app.h"

namespace velmoria::shell {

std::unique_ptr<Builder> make_default_builder() { return std::make_unique<chromium::ShellBuilder>(); }

}  // namespace velmoria::shell
