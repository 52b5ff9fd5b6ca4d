// Which engine the Linux program runs: Chromium (Debian's chromium, driven
// over its DevTools protocol), or WebKitGTK, the embedded engine, for
// systems without chromium. The build's default engine runs unless the
// environment asks for another (VELMORIA_ENGINE=chromium or gtk, for tests
// and for people who want the other one) or the default cannot run; a
// start on any engine other than the default says so in one line on
// standard error: nothing falls back silently.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::shell {

enum class LinuxEngine { WebKitGtk, Chromium };

inline constexpr std::string_view ENGINE_VARIABLE = "VELMORIA_ENGINE";
// Debian's launcher of the browser that is the Chromium engine.
inline constexpr const char* CHROMIUM_LAUNCHER = "/usr/bin/chromium";

struct EngineChoice {
  LinuxEngine engine = LinuxEngine::WebKitGtk;
  // The standard-error line (without its line end); empty on the default.
  std::string notice;
};

// `requested`: the variable's value, or null when it is not set.
// `chromium_installed`: whether `chromium_path` can be run.
[[nodiscard]] EngineChoice choose_linux_engine(LinuxEngine build_default, const char* requested,
                                               bool chromium_installed, std::string_view chromium_path);

[[nodiscard]] std::string_view engine_name(LinuxEngine engine);

}  // namespace velmoria::shell
