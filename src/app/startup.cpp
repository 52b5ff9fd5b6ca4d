// The program's front: the single-instance check, then the client module for
// the first copy. Only the C++ runtime and the C library are linked here, so
// a second start is done before a toolkit, an engine or a display is near.
#include "app/startup.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/client_module.h"
#include "app/configuration.h"
#include "app/informational_options.h"
#include "shell/builder.h"
#include "shell/single_instance.h"

namespace velmoria::app {
namespace {

constexpr int FAILURE_STATUS = 1;

}  // namespace

int run_application() {
  ClientStart start;
  start.argv = shell::process_command_line();
#ifndef _WIN32
  // `--version` and `--help` answer here and never reach a running copy.
  if (const auto reply = informational_reply(start.argv)) {
    const bool written = std::fputs(reply->c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    if (written) return 0;
    std::fputs("velmoria: write error on standard output\n", stderr);
    return FAILURE_STATUS;
  }
#endif
  // A second copy hands over and ends with status 0 in here.
  auto taken = shell::take_single_instance_lock(APP_IDENTIFIER, start.argv);
  if (!taken) return 0;
  start.lock = std::move(taken).value();

  const shell::Result<ClientEntry*> entry = load_client_module();
  if (!entry) {
    std::fprintf(stderr, "error while running Velmoria: %s\n", entry.error().message.c_str());
    return FAILURE_STATUS;
  }
  return entry.value()(start);
}

}  // namespace velmoria::app
