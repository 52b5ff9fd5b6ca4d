// The URL record: special schemes, the URL serializer and the search setter.
#include "url/url.h"

#include <charconv>

#include "url/parser.h"

namespace velmoria::url {

// The length picks the few candidates to compare. The comparison is case-sensitive, so the scheme
// must already be lower-case.
bool is_special_scheme(std::string_view scheme) noexcept {
  switch (scheme.size()) {
    case 2: return scheme == "ws";
    case 3: return scheme == "ftp" || scheme == "wss";
    case 4: return scheme == "http" || scheme == "file";
    case 5: return scheme == "https";
    default: return false;
  }
}

// A missing value does not mean the scheme is not special: "file" ends up here with nullopt too.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const noexcept { return is_special_scheme(m_scheme); }

std::optional<Url> Url::parse(std::string_view input, const Url* base) { return Parser::parse(input, base); }

std::optional<Url> Url::parse(std::string_view input, std::string_view base) {
  const auto parsed_base = Parser::parse(base, nullptr);
  if (!parsed_base) return std::nullopt;
  return Parser::parse(input, &*parsed_base);
}

// URL path serializer
std::string Url::path() const {
  if (m_opaque_path) return *m_opaque_path;
  // Starts at the segment count because each segment is written with one '/' before it.
  std::size_t size = m_path.size();
  for (const auto& segment : m_path) size += segment.size();
  std::string output;
  output.reserve(size);
  for (const auto& segment : m_path) {
    output.push_back('/');
    output += segment;
  }
  return output;
}

// URL serializer
std::string Url::href(bool exclude_fragment) const {
  // Only a reservation: m_path.size() counts the slashes, and the two extra 8s cover the
  // separators and a port of up to five digits.
  std::size_t size = m_scheme.size() + 8 + m_username.size() + m_password.size() + m_host.size() + m_path.size();
  for (const auto& segment : m_path) size += segment.size();
  if (m_opaque_path) size += m_opaque_path->size();
  if (m_query) size += m_query->size() + 1;
  if (m_fragment && !exclude_fragment) size += m_fragment->size() + 1;

  std::string output;
  output.reserve(size + 8);
  output += m_scheme;
  output.push_back(':');
  if (m_host_kind != HostKind::None) {
    output += "//";
    // A password without a username is kept, written as ":pw@".
    if (!m_username.empty() || !m_password.empty()) {
      output += m_username;
      if (!m_password.empty()) {
        output.push_back(':');
        output += m_password;
      }
      output.push_back('@');
    }
    output += m_host;
    if (m_port) {
      // A 16-bit port has at most five digits, so to_chars cannot run out of room here.
      char digits[8];
      const auto end = std::to_chars(digits, digits + sizeof digits, *m_port).ptr;
      output.push_back(':');
      output.append(digits, end);
    }
  }
  // Without a host, the segments "" and "x" would follow the scheme as "//x", and a parser would
  // read x as the host. The "/." prefix gives "/.//x", which keeps them a path.
  if (m_host_kind == HostKind::None && !m_opaque_path && m_path.size() > 1 && m_path[0].empty()) output += "/.";
  if (m_opaque_path) {
    output += *m_opaque_path;
  } else {
    for (const auto& segment : m_path) {
      output.push_back('/');
      output += segment;
    }
  }
  if (m_query) {
    output.push_back('?');
    output += *m_query;
  }
  if (!exclude_fragment && m_fragment) {
    output.push_back('#');
    output += *m_fragment;
  }
  return output;
}

// The search setter.
void Url::set_search(std::string_view value) {
  if (value.empty()) {
    m_query.reset();
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  // Drops the old query before parsing. For the value "?" nothing is left to parse, so the query
  // is empty rather than null and href still writes the '?'.
  m_query.emplace();
  // The query state cannot fail.
  [[maybe_unused]] const bool parsed = Parser::parse_with_override(value, *this, ParserState::Query);
}

void Url::clear_credentials() noexcept {
  m_username.clear();
  m_password.clear();
}

}  // namespace velmoria::url
