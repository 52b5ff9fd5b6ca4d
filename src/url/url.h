// WHATWG URL: the parsed URL record and its serializer.
//
// Parsing follows the basic URL parser of the URL Standard state by state; a
// parse either yields a URL or fails (no exceptions, no validation-error
// reporting). Every policy decision of the client reads the parts of a parsed
// URL, never raw text, so this parser must agree with the engine's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::url {

enum class HostKind : std::uint8_t {
  None,    // the URL has no host (null host)
  Empty,   // the empty host ""
  Domain,  // an ASCII domain (special schemes) after IDNA
  IPv4,
  IPv6,
  Opaque,  // the opaque host of a non-special URL
};

class Url {
 public:
  // Parses `input` against an optional base URL. Leading and trailing C0
  // control or space are stripped and ASCII tab or newline removed, as the
  // standard says. Returns std::nullopt on failure.
  [[nodiscard]] static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  // Parses `base` first; fails when the base fails.
  [[nodiscard]] static std::optional<Url> parse(std::string_view input, std::string_view base);

  // The scheme, lower-case, without the trailing ':'.
  [[nodiscard]] std::string_view scheme() const noexcept { return m_scheme; }
  [[nodiscard]] bool is_special() const noexcept;
  [[nodiscard]] std::string_view username() const noexcept { return m_username; }
  [[nodiscard]] std::string_view password() const noexcept { return m_password; }
  [[nodiscard]] HostKind host_kind() const noexcept { return m_host_kind; }
  [[nodiscard]] bool has_host() const noexcept { return m_host_kind != HostKind::None; }
  // The host as the host serializer writes it (IPv6 with brackets); nullopt
  // when the URL has no host, "" for the empty host. No allocation.
  [[nodiscard]] std::optional<std::string_view> host() const noexcept {
    if (m_host_kind == HostKind::None) return std::nullopt;
    return std::string_view{m_host};
  }
  // The port, absent when it is null (a special scheme's default port is
  // never stored, as the standard says).
  [[nodiscard]] std::optional<std::uint16_t> port() const noexcept { return m_port; }
  [[nodiscard]] bool has_opaque_path() const noexcept { return m_opaque_path.has_value(); }
  // The URL path serializer: the opaque path, or "/" + segments joined by "/".
  [[nodiscard]] std::string path() const;
  [[nodiscard]] const std::vector<std::string>& path_segments() const noexcept { return m_path; }
  // Query and fragment without their leading '?' / '#'; nullopt when null.
  [[nodiscard]] std::optional<std::string_view> query() const noexcept {
    if (!m_query) return std::nullopt;
    return std::string_view{*m_query};
  }
  [[nodiscard]] std::optional<std::string_view> fragment() const noexcept {
    if (!m_fragment) return std::nullopt;
    return std::string_view{*m_fragment};
  }

  // The URL serializer, with or without the fragment.
  [[nodiscard]] std::string href(bool exclude_fragment = false) const;

  // The URL `search` setter of the URL Standard: "" sets the query to null;
  // otherwise a leading '?' is removed, the query becomes "" and the rest is
  // parsed in the query state (percent-encoded with the query or
  // special-query set).
  void set_search(std::string_view value);

  // Empties the username and the password (the URL Standard's username and
  // password setters given ""), so the serialization carries no "user:pw@".
  void clear_credentials() noexcept;

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class Parser;
  std::string m_scheme;
  std::string m_username;
  std::string m_password;
  HostKind m_host_kind = HostKind::None;
  std::string m_host;
  std::optional<std::uint16_t> m_port;
  std::vector<std::string> m_path;
  std::optional<std::string> m_opaque_path;
  std::optional<std::string> m_query;
  std::optional<std::string> m_fragment;
};

// The special schemes and their default ports ("file" has none).
[[nodiscard]] bool is_special_scheme(std::string_view scheme) noexcept;
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;

// Percent-decoding of a byte sequence to bytes (the URL Standard's
// "percent-decode"): malformed "%" sequences stay as they are.
[[nodiscard]] std::string percent_decode(std::string_view input);

// The application/x-www-form-urlencoded byte serializer: alphanumerics and
// "*-._" stay, 0x20 becomes "+", every other byte "%XX" (upper-case hex).
[[nodiscard]] std::string form_urlencoded_serialize_bytes(std::string_view bytes);

}  // namespace velmoria::url
