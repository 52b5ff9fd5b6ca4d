/*
 * Settles which engine runs and words the notice for it. The environment's request replaces the
 * build default, and WebKitGTK replaces a Chromium that is not installed; the reason is gathered
 * along the way for the notice.
 */
#include "shell/engine_choice.h"

namespace velmoria::shell {

std::string_view engine_name(LinuxEngine engine) {
  return engine == LinuxEngine::Chromium ? "Chromium" : "WebKitGTK";
}

EngineChoice choose_linux_engine(LinuxEngine build_default, const char* requested, bool chromium_installed,
                                 std::string_view chromium_path) {
  const std::string variable(ENGINE_VARIABLE);
  std::string why;
  LinuxEngine wanted = build_default;
  if (requested && *requested) {
    const std::string_view value(requested);
    if (value == "chromium") {
      wanted = LinuxEngine::Chromium;
      why = variable + "=chromium";
    } else if (value == "gtk" || value == "webkitgtk") {
      wanted = LinuxEngine::WebKitGtk;
      why = variable + "=" + std::string(value);
    } else {
      // The wanted engine stays the build default; only the reason is filled in, which makes the
      // notice appear below.
      why = variable + "=" + std::string(value) + " names no engine (chromium, gtk)";
    }
  }
  EngineChoice choice{wanted, {}};
  // Also taken when Chromium is the build default and nothing was requested; the reason is then
  // empty and left off.
  if (wanted == LinuxEngine::Chromium && !chromium_installed) {
    choice.engine = LinuxEngine::WebKitGtk;
    choice.notice = "engine: WebKitGTK, since " + std::string(chromium_path) +
                    " is not installed (WebKitGTK has no WebRTC: calls cannot be held)";
    if (!why.empty()) choice.notice += " (" + why + ")";
    return choice;
  }
  // An engine other than the default comes only from a request here, so the reason is never empty.
  // Asking for the default by name gives no notice, while an unknown value does, even though the
  // default runs.
  if (choice.engine != build_default || (!why.empty() && wanted == build_default && requested &&
                                         std::string_view(requested) != "chromium" &&
                                         std::string_view(requested) != "gtk" &&
                                         std::string_view(requested) != "webkitgtk")) {
    choice.notice = "engine: " + std::string(engine_name(choice.engine)) + " (" + why + ")";
  }
  return choice;
}

}  // namespace velmoria::shell
