// The steps every backend takes the same way around its event loop and its
// windows: the program's setup routine, once the loop runs; the components'
// look at each new window; and the components' way out, once the loop has
// ended. None lets an exception out (they run inside the loop's callbacks
// or on the way out).
#pragma once

#include <memory>
#include <vector>

#include "shell/builder.h"
#include "shell/result.h"

namespace velmoria::shell {

// The routine's own status (success without a routine); one that throws
// fails with what it threw.
[[nodiscard]] Status run_setup_routine(const SetupRoutine& setup, Application& app);

// Each component's on_window_created for a window just made, in
// registration order; one that throws neither undoes the window nor stops
// the others.
void run_window_created_steps(const std::vector<std::unique_ptr<Component>>& components, Application& app,
                              Window& window) noexcept;

// Each component's on_exit in registration order; one that throws does not
// stop the others.
void run_exit_steps(const std::vector<std::unique_ptr<Component>>& components, Application& app) noexcept;

}  // namespace velmoria::shell
