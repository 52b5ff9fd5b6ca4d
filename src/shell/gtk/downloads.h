// Downloads of the application's web context: each one is put to the
// download handler of the window whose web view started it, then saved into
// the user's download folder or cancelled.
#pragma once

#include <string>

#include "shell/gtk/compat.h"

namespace velmoria::shell::gtk {

class ShellApp;

// Listens to every download the web context starts, for the context's life.
void watch_downloads(WebKitWebContext* context, ShellApp& app);

// The folder saved downloads go to: GLib's download directory of the user,
// else ~/Downloads.
[[nodiscard]] std::string download_directory();

}  // namespace velmoria::shell::gtk
