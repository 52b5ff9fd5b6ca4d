// The default builder of the Linux program: the engine that
// choose_linux_engine picks, with its line on standard error when it is not
// the build's default.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/builder.h"
#include "shell/chromium/browser_process.h"
#include "shell/chromium/shell_app.h"
#include "shell/engine_choice.h"

#ifndef VELMORIA_DEFAULT_ENGINE_CHROMIUM
#define VELMORIA_DEFAULT_ENGINE_CHROMIUM 0
#endif

namespace velmoria::shell {

namespace gtk {
[[nodiscard]] std::unique_ptr<Builder> make_gtk_builder();
}

std::unique_ptr<Builder> make_default_builder() {
  const LinuxEngine build_default = VELMORIA_DEFAULT_ENGINE_CHROMIUM ? LinuxEngine::Chromium : LinuxEngine::WebKitGtk;
  const bool installed = access(chromium::DEFAULT_BROWSER, X_OK) == 0;
  const EngineChoice choice =
      choose_linux_engine(build_default, std::getenv(std::string(ENGINE_VARIABLE).c_str()), installed,
                          chromium::DEFAULT_BROWSER);
  if (!choice.notice.empty()) std::fprintf(stderr, "%s\n", choice.notice.c_str());
  if (choice.engine == LinuxEngine::Chromium) return std::make_unique<chromium::ShellBuilder>();
  return gtk::make_gtk_builder();
}

}  // namespace velmoria::shell
