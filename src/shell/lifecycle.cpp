/*
 * Keeps what the setup routine and the components throw from reaching the caller: a setup failure
 * comes back as a status, while a component's failure is swallowed.
 */
#include "shell/lifecycle.h"

#include <exception>

namespace velmoria::shell {

Status run_setup_routine(const SetupRoutine& setup, Application& app) {
  if (!setup) return {};
  try {
    // A routine can also fail without throwing: its own status passes through unchanged.
    return setup(app);
  } catch (const std::exception& e) {
    return Error{e.what()};
  } catch (...) {
    return Error{"the setup routine failed"};
  }
}

void run_window_created_steps(const std::vector<std::unique_ptr<Component>>& components, Application& app,
                              Window& window) noexcept {
  for (const auto& component : components) {
    // The try sits inside the loop, so a throw ends one component's step and not the walk.
    try {
      component->on_window_created(app, window);
    } catch (...) {
      // A component's failure does not undo the window.
    }
  }
}

void run_exit_steps(const std::vector<std::unique_ptr<Component>>& components, Application& app) noexcept {
  for (const auto& component : components) {
    try {
      component->on_exit(app);
    } catch (...) {
      // The way out goes on.
    }
  }
}

}  // namespace velmoria::shell
