// The program's start.
//
// The executable is a light front: it links only the C++ runtime and the C
// library, makes the single-instance check, and for the first copy decides
// the engine and loads that engine's client module
// (libvelmoria-client-gtk.so or libvelmoria-client-chromium.so, found beside
// the executable in the build tree or in <libdir>/velmoria when installed;
// see client_module.h) that holds the window shell, the engine and the
// program's routines. A second start hands its working directory and
// command line to the running copy and ends with status 0 without ever
// loading a module, so it costs a few milliseconds instead of mapping the
// toolkit and engine libraries.
//
// The first copy keeps the lock it took and passes it to the module, where
// the start goes on in the usual order: the components (single-instance,
// which adopts the lock and opens the hand-over endpoint, deep-link, opener,
// window-state), the setup routine, the configuration record on its own
// thread, the application built and its event loop run.
#pragma once

#include <cstddef>

namespace velmoria::app {

// The stack of the thread that builds the configuration record.
inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8u * 1024u * 1024u;

// Runs the program; returns its exit status. Start-up failures write one
// line to standard error and give a failure status (101 when building the
// configuration record failed on its thread; 1 when the client module
// cannot be loaded: "error while running Velmoria: " and the loader's text).
[[nodiscard]] int run_application();

}  // namespace velmoria::app
