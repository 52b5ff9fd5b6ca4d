// The client module: everything of the program beyond its light front (the
// window shell, the engine, the program's routines), in a shared library
// that the front loads only for the first copy. Linux has one module per
// engine, each linking only its own engine's libraries: the front decides
// the engine (shell/engine_choice.h) before it loads either, so a start on
// Chromium never maps GTK or WebKitGTK. This header is what the two sides
// share, and how the front finds the module.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"
#include "shell/single_instance.h"

namespace velmoria::app {

// What the front hands to the module. Front and module are built and
// installed together; CLIENT_MODULE_INTERFACE (part of the entry's name)
// changes whenever this record does, so a stale module fails to load
// cleanly instead of misreading it.
struct ClientStart {
  // The program's command line, program path first.
  std::vector<std::string> argv;
  // The lock the front took as the first copy (nullopt when no mark could be
  // made); the module's single-instance component keeps it.
  std::optional<shell::SingleInstanceLock> lock;
};

inline constexpr int CLIENT_MODULE_INTERFACE = 1;
// The module's one exported symbol: `ClientEntry` under this name.
inline constexpr const char* CLIENT_ENTRY_SYMBOL = "velmoria_client_run_1";
// Runs the rest of the start and the event loop; returns the exit status.
// Never throws.
using ClientEntry = int(ClientStart& start) noexcept;

// Where the front looks for the module, in order, for an executable at
// `executable_path` (absolute, symbolic links resolved): beside it (the
// build tree), then `installed_dir` taken relative to the executable's
// folder (the install tree, e.g. "../lib/velmoria").
[[nodiscard]] std::vector<std::string> client_module_candidates(std::string_view executable_path,
                                                                std::string_view installed_dir,
                                                                std::string_view file_name);

// Loads the client of this start and returns its entry, or the loader's
// error text. Linux: the module of the engine that choose_linux_engine picks
// (from VELMORIA_ENGINE, the build's default and whether Chromium is
// installed), found beside the executable or in its installed folder; when
// that engine is not the build's default its one line goes to standard
// error first.
[[nodiscard]] shell::Result<ClientEntry*> load_client_module();

}  // namespace velmoria::app
