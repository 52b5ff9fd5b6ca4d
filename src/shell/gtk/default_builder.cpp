// The default builder of the WebKitGTK client module (the program's front
// chose this engine and loaded this module for it).
#include <memory>

#include "shell/builder.h"
#include "shell/gtk/shell_app.h"

namespace velmoria::shell {

std::unique_ptr<Builder> make_default_builder() { return gtk::make_gtk_builder(); }

}  // namespace velmoria::shell
