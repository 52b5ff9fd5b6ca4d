// Finding and loading the client module (the front's side).
#include "app/client_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/engine_choice.h"

#if !defined(VELMORIA_CLIENT_MODULE_GTK) || !defined(VELMORIA_CLIENT_MODULE_CHROMIUM)
#error "VELMORIA_CLIENT_MODULE_GTK and VELMORIA_CLIENT_MODULE_CHROMIUM must name the engines' modules"
#endif
#ifndef VELMORIA_DEFAULT_ENGINE_CHROMIUM
#define VELMORIA_DEFAULT_ENGINE_CHROMIUM 0
#endif
#ifndef VELMORIA_CLIENT_MODULE_INSTALLED_DIR
#error "VELMORIA_CLIENT_MODULE_INSTALLED_DIR must give the module's folder relative to the program's"
#endif

namespace velmoria::app {
namespace {

std::string join(std::string_view dir, std::string_view name) {
  std::string path{dir};
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// The executable's own path with symbolic links resolved.
shell::Result<std::string> executable_path() {
  std::string buffer(256, '\0');
  while (true) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return shell::Error{std::string{"cannot read /proc/self/exe: "} + std::strerror(errno)};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Each engine's module links that engine's libraries only.
std::string_view client_module_file(shell::LinuxEngine engine) {
  return engine == shell::LinuxEngine::Chromium ? VELMORIA_CLIENT_MODULE_CHROMIUM : VELMORIA_CLIENT_MODULE_GTK;
}

}  // namespace

std::vector<std::string> client_module_candidates(std::string_view executable_path,
                                                  std::string_view installed_dir,
                                                  std::string_view file_name) {
  const std::size_t slash = executable_path.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view{"."}
      : slash == 0                    ? std::string_view{"/"}
                                      : executable_path.substr(0, slash);
  std::vector<std::string> candidates{join(folder, file_name)};
  if (!installed_dir.empty()) {
    candidates.push_back(installed_dir.front() == '/'
                             ? join(installed_dir, file_name)
                             : join(join(folder, installed_dir), file_name));
  }
  return candidates;
}

shell::Result<ClientEntry*> load_client_module() {
  // The engine first: only its module is loaded.
  const shell::LinuxEngine build_default =
      VELMORIA_DEFAULT_ENGINE_CHROMIUM ? shell::LinuxEngine::Chromium : shell::LinuxEngine::WebKitGtk;
  const bool installed = ::access(shell::CHROMIUM_LAUNCHER, X_OK) == 0;
  const shell::EngineChoice choice =
      shell::choose_linux_engine(build_default, std::getenv(std::string(shell::ENGINE_VARIABLE).c_str()),
                                 installed, shell::CHROMIUM_LAUNCHER);
  if (!choice.notice.empty()) std::fprintf(stderr, "%s\n", choice.notice.c_str());

  const auto executable = executable_path();
  if (!executable) return executable.error();
  const std::vector<std::string> candidates = client_module_candidates(
      executable.value(), VELMORIA_CLIENT_MODULE_INSTALLED_DIR, client_module_file(choice.engine));
  // The first that exists; when none does, the installed place, so that the
  // loader's error names where the module belongs.
  std::string chosen = candidates.back();
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), F_OK) == 0) {
      chosen = candidate;
      break;
    }
  }
  // Bound at once: a module that does not fit this program fails here, with
  // the loader's message, not later in the middle of a run.
  void* handle = ::dlopen(chosen.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    return shell::Error{error ? error : "cannot load " + chosen};
  }
  // The module stays loaded for the rest of the process.
  ::dlerror();
  void* entry = ::dlsym(handle, CLIENT_ENTRY_SYMBOL);
  if (entry == nullptr) {
    const char* error = ::dlerror();
    return shell::Error{error ? error : chosen + ": no " + CLIENT_ENTRY_SYMBOL};
  }
  return reinterpret_cast<ClientEntry*>(entry);
}

}  // namespace velmoria::app
