// The browser in a Wayland session: it runs on the compositor as GTK would
// (WAYLAND_DISPLAY, GDK_BACKEND), through the shell's relay, and the parts
// that speak X11 stay off.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/chromium/shell_app.h"

namespace velmoria::shell::chromium {

namespace {

// How long a launcher's token waits for the browser's activation of the window.
constexpr std::chrono::milliseconds TOKEN_SPAN{5000};

bool set(const char* value) { return value != nullptr && *value != '\0'; }

// libwayland's own switch for tracing a client's requests.
bool tracing_requests() {
  const char* debug = std::getenv("WAYLAND_DEBUG");
  return set(debug) && (std::strcmp(debug, "1") == 0 || std::strstr(debug, "client") != nullptr);
}

}  // namespace

void ShellApp::prepare_wayland(BrowserOptions& options) {
  const auto compositor =
      wayland_socket_path(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"), std::getenv("GDK_BACKEND"));
  if (!compositor) return;
  // As GDK does: a Wayland display that does not answer leaves the X display.
  if (!wayland_compositor_answers(*compositor) && set(std::getenv("DISPLAY"))) return;
  m_on_wayland = true;
  m_x11.disable();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  auto relay = WaylandRelay::start(*compositor, set(runtime) ? runtime : g_get_tmp_dir(), options.window_class,
                                   tracing_requests());
  if (!relay) {
    // The browser then names its windows itself and uses its own tokens.
    std::fprintf(stderr, "velmoria: the engine runs on the Wayland display without the shell's relay: %s\n",
                 relay.error().message.c_str());
    options.wayland_display = *compositor;
    return;
  }
  m_wayland_relay = std::move(relay.value());
  options.wayland_display = m_wayland_relay->socket_path();
}

void ShellApp::activate_with_token(const std::string& token) {
  if (m_wayland_relay && !token.empty()) m_wayland_relay->use_token_for_next_activation(token, TOKEN_SPAN);
}

}  // namespace velmoria::shell::chromium
