// The engine's Wayland requests on their way to the compositor, as the
// shell's relay (wayland_relay.h) sees them: a byte stream of messages
// (object id, size and opcode, arguments). Only the few objects the shell
// speaks for are followed: the registry, xdg_wm_base, its xdg_surfaces and
// xdg_toplevels, and xdg_activation_v1. Everything else passes unchanged.
//
// - xdg_toplevel.set_app_id: the engine names an app window after its page
//   and profile; the window's app id is the program's (its .desktop file).
// - xdg_activation_v1.activate: the engine asks with a token of its own;
//   while a launcher's token waits (a second start's), the next activation
//   carries that one instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmoria::shell::chromium {

class WaylandRequests {
 public:
  explicit WaylandRequests(std::string app_id);

  // A launcher's token for the next activation, good until `until` (an
  // empty, over-long or NUL-holding one is ignored).
  void use_token_for_next_activation(std::string token, std::chrono::steady_clock::time_point until);

  // Takes the next bytes from the engine and returns those to send on: the
  // complete messages so far, changed where the shell speaks for the
  // window. An incomplete message waits for the rest. std::nullopt when the
  // stream is no Wayland stream (a size below the header, or a string that
  // does not fit its message): the connection is to be closed.
  [[nodiscard]] std::optional<std::string> take(std::string_view bytes,
                                                std::chrono::steady_clock::time_point now);

  // What was changed, in libwayland's debug form (" -> interface@id.request(...)"),
  // for WAYLAND_DEBUG; taken by the caller.
  [[nodiscard]] std::vector<std::string> take_trace() { return std::exchange(m_trace, {}); }

 private:
  enum class Kind { Registry, WmBase, XdgSurface, Toplevel, Activation };
  // One complete message; false when it is malformed.
  bool message(std::uint32_t object, std::uint16_t opcode, std::string_view body, std::string& out,
               std::chrono::steady_clock::time_point now);

  std::string m_app_id;
  std::string m_pending;
  std::unordered_map<std::uint32_t, Kind> m_objects;
  std::optional<std::string> m_token;
  std::chrono::steady_clock::time_point m_token_until{};
  std::vector<std::string> m_trace;
};

}  // namespace velmoria::shell::chromium
