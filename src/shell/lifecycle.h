// The two steps every backend takes around its event loop, the same way on
// each: the program's setup routine, once the loop runs, and the
// components' way out, once it has ended. Neither lets an exception out
// (both run from inside the loop's callbacks or on the way out).
#pragma once

#include <memory>
#include <vector>

#include "shell/builder.h"
#include "shell/result.h"

namespace velmoria::shell {

// The routine's own status (success without a routine); one that throws
// fails with what it threw.
[[nodiscard]] Status run_setup_routine(const SetupRoutine& setup, Application& app);

// Each component's on_exit in registration order; one that throws does not
// stop the others.
void run_exit_steps(const std::vector<std::unique_ptr<Component>>& components, Application& app) noexcept;

}  // namespace velmoria::shell
