// The host parser and serializer: domains, IPv4 and IPv6 addresses, opaque
// hosts and the empty host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace velmoria::url {

// A parsed host, kept in its serialized form (IPv6 with brackets).
struct Host {
  HostKind kind = HostKind::None;
  std::string serialized;
};

using Ipv6Address = std::array<std::uint16_t, 8>;

// The host parser. `input` is UTF-8; `is_opaque` is true for non-special URLs.
[[nodiscard]] std::optional<Host> parse_host(std::string_view input, bool is_opaque);

[[nodiscard]] std::optional<Host> parse_opaque_host(std::string_view input);
[[nodiscard]] bool ends_in_a_number(std::string_view input) noexcept;
[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view input) noexcept;
[[nodiscard]] std::optional<Ipv6Address> parse_ipv6(std::string_view input) noexcept;
[[nodiscard]] std::string serialize_ipv4(std::uint32_t address);
[[nodiscard]] std::string serialize_ipv6(const Ipv6Address& address);

// The forbidden host and domain code points (ASCII; no code point above
// U+007F is forbidden).
[[nodiscard]] bool is_forbidden_host_code_point(unsigned char c) noexcept;
[[nodiscard]] bool is_forbidden_domain_code_point(unsigned char c) noexcept;

// The domain parser with beStrict false: UTF-8 domain in, ASCII domain out.
[[nodiscard]] std::optional<std::string> parse_domain(std::string_view domain);

}  // namespace velmoria::url
