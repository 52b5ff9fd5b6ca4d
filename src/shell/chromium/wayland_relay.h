// The engine's way to the Wayland compositor, through the shell: the
// browser is given a display socket of the program's own (in a private
// folder, mode 0700), and each of its connections there is relayed to the
// session's compositor byte for byte, with the descriptors that travel
// along. So the compositor sees the program as the window's client (its
// process, its app id), and the shell can speak for the window where the
// engine has no command for it (see wayland_requests.h): the app id of the
// .desktop file, and a second start's activation token.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "shell/result.h"

namespace velmoria::shell::chromium {

// The compositor's socket when the session is a Wayland one as GTK reads it:
// WAYLAND_DISPLAY set and GDK_BACKEND (when set) allowing "wayland". A name
// that is no absolute path is one in XDG_RUNTIME_DIR.
[[nodiscard]] std::optional<std::string> wayland_socket_path(const char* wayland_display, const char* runtime_dir,
                                                             const char* gdk_backend);

// Whether a compositor answers on the socket.
[[nodiscard]] bool wayland_compositor_answers(const std::string& socket_path);

class WaylandRelay {
 public:
  // Listens on a socket in a new private folder under `folder_parent` and
  // relays to `compositor`. Requests are traced on standard error (in
  // libwayland's debug form) where the relay changed them, when `trace`.
  [[nodiscard]] static Result<std::unique_ptr<WaylandRelay>> start(const std::string& compositor,
                                                                   const std::string& folder_parent,
                                                                   std::string app_id, bool trace);
  ~WaylandRelay();
  WaylandRelay(const WaylandRelay&) = delete;
  WaylandRelay& operator=(const WaylandRelay&) = delete;

  // The socket to give the engine (its WAYLAND_DISPLAY).
  [[nodiscard]] const std::string& socket_path() const;
  // The engine's next window activation (within `within`) carries the
  // launcher's token instead of its own.
  void use_token_for_next_activation(const std::string& token, std::chrono::milliseconds within);

  struct State;

 private:
  explicit WaylandRelay(std::shared_ptr<State> state);
  std::shared_ptr<State> m_state;
};

}  // namespace velmoria::shell::chromium
