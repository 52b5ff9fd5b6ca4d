// The program's start: the window shell put together with its components,
// the setup routine and the configuration record, and its event loop run.
#pragma once

#include <cstddef>

namespace velmoria::app {

// The stack of the thread that builds the configuration record.
inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8u * 1024u * 1024u;

// Runs the program; returns its exit status. Start-up failures write one
// line to standard error and give a failure status (101 when building the
// configuration record failed on its thread).
[[nodiscard]] int run_application();

}  // namespace velmoria::app
