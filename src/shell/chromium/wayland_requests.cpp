/*
 * Rewrites two kinds of request in a client's Wayland byte stream. take() gathers bytes in
 * m_pending, cuts whole messages off the front and hands them to message(), which appends each to
 * the output as it came or with new arguments. Object ids carry no type on the wire, so message()
 * learns them from the requests that create them, starting at the display, and keeps them in
 * m_objects. The stream must therefore be fed from its first byte and in order.
 */
#include "shell/chromium/wayland_requests.h"

#include <cstring>
#include <utility>

namespace velmoria::shell::chromium {

namespace {

constexpr std::size_t HEADER = 8;
constexpr std::size_t MAX_TOKEN = 1024;
constexpr std::uint32_t DISPLAY_OBJECT = 1;
// Opcodes of the requests followed (the protocols' XML order).
constexpr std::uint16_t DISPLAY_GET_REGISTRY = 1;
constexpr std::uint16_t REGISTRY_BIND = 0;
constexpr std::uint16_t DESTROY = 0;  // xdg_wm_base, xdg_surface, xdg_toplevel, xdg_activation_v1
constexpr std::uint16_t WM_BASE_GET_XDG_SURFACE = 2;
constexpr std::uint16_t XDG_SURFACE_GET_TOPLEVEL = 1;
constexpr std::uint16_t TOPLEVEL_SET_APP_ID = 3;
constexpr std::uint16_t ACTIVATION_ACTIVATE = 2;

std::uint32_t word(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The wire format uses the host's byte order, so a plain copy is enough, and memcpy needs no
  // alignment. The caller must have checked that four bytes lie at `at`.
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

void put_word(std::string& out, std::uint32_t value) {
  char raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  out.append(raw, sizeof raw);
}

std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// A string argument at `at` of `body`: its text (without the NUL) and the
// offset after it; std::nullopt when it does not fit.
std::optional<std::pair<std::string_view, std::size_t>> string_at(std::string_view body, std::size_t at) {
  if (body.size() < at + 4) return std::nullopt;
  const std::uint32_t length = word(body, at);
  // The length counts the NUL but not the padding: "wl_shm" has length 7 and takes 4 + 8 bytes, so
  // one that starts at offset 4 ends at 16.
  const std::size_t end = at + 4 + padded(length);
  if (end > body.size() || end < at) return std::nullopt;
  if (length == 0) return std::pair{std::string_view{}, end};
  if (body[at + 4 + length - 1] != '\0') return std::nullopt;
  return std::pair{body.substr(at + 4, length - 1), end};
}

void put_string(std::string& out, std::string_view text) {
  put_word(out, static_cast<std::uint32_t>(text.size() + 1));
  out.append(text);
  // NUL and padding are added in one go: five characters need padded(6) = 8 bytes, so three zeros
  // follow them.
  out.append(padded(text.size() + 1) - text.size(), '\0');
}

void put_message(std::string& out, std::uint32_t object, std::uint16_t opcode, std::string_view args) {
  put_word(out, object);
  // The size, header included, sits in the upper half: 12 bytes of arguments with opcode 3 give 20
  // << 16 | 3, or 0x00140003.
  put_word(out, static_cast<std::uint32_t>(HEADER + args.size()) << 16 | opcode);
  out.append(args);
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

WaylandRequests::WaylandRequests(std::string app_id) : m_app_id(std::move(app_id)) {}

void WaylandRequests::use_token_for_next_activation(std::string token, std::chrono::steady_clock::time_point until) {
  // A token is a short string of text; anything else is no token.
  if (token.empty() || token.size() > MAX_TOKEN || token.find('\0') != std::string::npos) return;
  // A newer token replaces one that is still waiting, together with its deadline.
  m_token = std::move(token);
  m_token_until = until;
}

std::optional<std::string> WaylandRequests::take(std::string_view bytes, std::chrono::steady_clock::time_point now) {
  m_pending.append(bytes);
  std::string out;
  std::size_t at = 0;
  while (m_pending.size() - at >= HEADER) {
    const std::uint32_t object = word(m_pending, at);
    const std::uint32_t size_opcode = word(m_pending, at + 4);
    const std::size_t size = size_opcode >> 16;
    // A size of 0 would never move `at` forward, so this check also keeps the loop finite.
    if (size < HEADER || size % 4 != 0) return std::nullopt;
    if (m_pending.size() - at < size) break;
    const std::string_view whole = std::string_view(m_pending).substr(at, size);
    if (!message(object, static_cast<std::uint16_t>(size_opcode & 0xffff), whole.substr(HEADER), out, now)) {
      return std::nullopt;
    }
    at += size;
  }
  // The erase waits until the loop is done because `whole` and the body passed to message() are
  // views into m_pending.
  m_pending.erase(0, at);
  return out;
}

bool WaylandRequests::message(std::uint32_t object, std::uint16_t opcode, std::string_view body, std::string& out,
                              std::chrono::steady_clock::time_point now) {
  auto pass = [&]() {
    put_message(out, object, opcode, body);
    return true;
  };
  // A new object named by the request's first argument.
  auto created = [&](Kind kind) {
    if (body.size() < 4) return false;
    m_objects[word(body, 0)] = kind;
    return pass();
  };
  if (object == DISPLAY_OBJECT) return opcode == DISPLAY_GET_REGISTRY ? created(Kind::Registry) : pass();
  const auto found = m_objects.find(object);
  if (found == m_objects.end()) return pass();
  const Kind kind = found->second;
  // Opcode 0 is bind on the registry but destroy on the other kinds, hence the exception.
  // Forgetting the id matters because the client may use it again for an object of another
  // interface.
  if (opcode == DESTROY && kind != Kind::Registry) {
    m_objects.erase(found);
    return pass();
  }
  switch (kind) {
    case Kind::Registry: {
      if (opcode != REGISTRY_BIND) return pass();
      // bind(name, new_id of any interface: interface name, version, id)
      const auto name = string_at(body, 4);
      // With "xdg_wm_base" (length 12) the string runs from 4 to 20, the version is at 20 and the
      // new id at 24, so the body needs 28 bytes.
      if (!name || body.size() < name->second + 8) return false;
      const std::uint32_t id = word(body, name->second + 4);
      if (name->first == "xdg_wm_base")
        m_objects[id] = Kind::WmBase;
      else if (name->first == "xdg_activation_v1")
        m_objects[id] = Kind::Activation;
      return pass();
    }
    case Kind::WmBase:
      return opcode == WM_BASE_GET_XDG_SURFACE ? created(Kind::XdgSurface) : pass();
    case Kind::XdgSurface:
      return opcode == XDG_SURFACE_GET_TOPLEVEL ? created(Kind::Toplevel) : pass();
    case Kind::Toplevel: {
      if (opcode != TOPLEVEL_SET_APP_ID || m_app_id.empty()) return pass();
      const auto given = string_at(body, 0);
      if (!given) return false;
      std::string args;
      put_string(args, m_app_id);
      // The message is built anew because the replacement may differ in length, and the size in
      // the header has to follow it.
      put_message(out, object, opcode, args);
      m_trace.push_back(" -> xdg_toplevel@" + std::to_string(object) + ".set_app_id(" + quoted(m_app_id) +
                        ") (the engine's " + quoted(given->first) + ")");
      return true;
    }
    case Kind::Activation: {
      if (opcode != ACTIVATION_ACTIVATE) return pass();
      // activate(token, surface)
      const auto given = string_at(body, 0);
      if (!given || body.size() < given->second + 4) return false;
      if (!m_token) return pass();
      // The token is taken out before its deadline is checked, so it serves one activation at
      // most. An expired one is dropped here and the engine's own request passes.
      std::string token = *std::exchange(m_token, std::nullopt);
      if (now > m_token_until) return pass();
      const std::uint32_t surface = word(body, given->second);
      std::string args;
      put_string(args, token);
      put_word(args, surface);
      put_message(out, object, opcode, args);
      m_trace.push_back(" -> xdg_activation_v1@" + std::to_string(object) + ".activate(" + quoted(token) +
                        ", wl_surface@" + std::to_string(surface) + ") (the launcher's token)");
      return true;
    }
  }
  return pass();
}

}  // namespace velmoria::shell::chromium
