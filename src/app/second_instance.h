// A second start of the program, handed over to the running copy: its link
// goes to the deep-link component and the main window comes to the front.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace velmoria::app {

// Unminimises, shows and focuses the window labelled MAIN_WINDOW_LABEL, in
// that order, ignoring the failure of each step. Gives the window, or null
// when there is none.
std::shared_ptr<shell::Window> raise_main_window(shell::Application& app);

// The single-instance callback: `args` (program path first) go to the
// deep-link component's command-line handling, then the main window is
// raised. `cwd` is not used.
void on_second_instance(shell::Application& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace velmoria::app
