/*
 * Parses a URL string, alone or against a base URL, into a Url, or re-parses one component of an
 * existing Url. The constructor prepares the input, then run() repeatedly calls the handler for
 * m_state and moves m_pointer one step on. Handlers write into the referenced Url, gather
 * unfinished text in m_buffer and choose the next state. A handler that steps m_pointer back hands
 * the same code unit to the next state, and one that reads a whole run leaves the pointer on the
 * run's last unit. Text left in m_buffer belongs to the state that follows, so it is cleared
 * before a change of state unless that state needs it.
 */
#include "url/parser.h"

#include <algorithm>

#include "url/host.h"
#include "url/percent_encode.h"
#include "url/utf8.h"

namespace velmoria::url {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
// controls, so UTF-8 text would be trimmed.
constexpr bool is_c0_control_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }
constexpr bool is_ascii_tab_or_newline(char c) noexcept { return c == '\t' || c == '\n' || c == '\r'; }
// Takes int so that the result of c(), which can be EOF_CODE_POINT, can be tested without
// narrowing.
constexpr bool is_ascii_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }
constexpr char to_ascii_lower(int c) noexcept {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The code units at which the authority state does more than append.
constexpr bool is_authority_delimiter(char c, bool special) noexcept {
  // A backslash counts only for special schemes; in others it is ordinary text. This set must
  // cover the characters authority_state() acts on, or append_run() would carry one of them into
  // the buffer.
  return c == '@' || c == '/' || c == '?' || c == '#' || (special && c == '\\');
}

// The code units at which the host state does more than append.
constexpr bool is_host_delimiter(char c, bool special) noexcept {
  // Brackets are listed because they switch m_inside_brackets, which decides whether a later ':'
  // starts a port.
  return c == ':' || c == '/' || c == '?' || c == '#' || c == '[' || c == ']' || (special && c == '\\');
}

// Accepts both "C:" and "C|"; path_state() rewrites the second form to the first.
bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter pair must end the string or be followed by a delimiter: "C:/x" and "C|" match, while
// "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Only `a` is folded, so `lower` must already be in lower case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}

// The percent-encoded spellings count as dots too, so "%2E" is dropped from a path just as "." is.
bool is_single_dot_segment(std::string_view s) noexcept { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) noexcept {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

}  // namespace

// m_special starts from the existing url, since with an override the scheme is not parsed first.
// m_input may view m_storage or the caller's text, so the caller's text must outlive the parser.
Parser::Parser(std::string_view input, const Url* base, Url& url, std::optional<ParserState> state_override)
    : m_base(base),
      m_url(url),
      m_state_override(state_override),
      m_state(state_override.value_or(ParserState::SchemeStart)),
      m_special(url.is_special()) {
  // Only a full parse trims the ends; with an override, leading and trailing spaces are part of
  // the component's value.
  if (!state_override) {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  }
  const bool has_tab_or_newline = std::any_of(input.begin(), input.end(), is_ascii_tab_or_newline);
  const bool valid = is_valid_utf8(input);
  // The common case needs no copy: m_input views the caller's characters directly.
  if (!has_tab_or_newline && valid) {
    m_input = input;
    return;
  }
  // Invalid sequences are replaced before tabs and newlines are removed, so bytes that stood on
  // either side of a tab are not joined into a new character.
  m_storage = valid ? std::string{input} : replace_invalid_utf8(input);
  if (has_tab_or_newline) std::erase_if(m_storage, is_ascii_tab_or_newline);
  m_input = m_storage;
}

// The handlers fill a local Url, so a parse that fails midway leaves nothing half-built with the
// caller.
std::optional<Url> Parser::parse(std::string_view input, const Url* base) {
  Url url;
  Parser parser(input, base, url, std::nullopt);
  if (!parser.run()) return std::nullopt;
  return url;
}

// Works on the caller's Url in place, and a false result does not mean it is unchanged: with the
// Host override, "h:" stores the host "h" and then fails in port_state() for want of digits.
bool Parser::parse_with_override(std::string_view input, Url& url, ParserState state_override) {
  Parser parser(input, nullptr, url, state_override);
  return parser.run();
}

bool Parser::run() {
  m_buffer.reserve(m_input.size() < 64 ? m_input.size() : 64);
  for (;;) {
    switch (run_state()) {
      case Step::Failure:
        return false;
      case Step::Return:
        return true;
      case Step::Continue:
        break;
    }
    // The end is tested after the handler has run, so the state current at the end gets a call
    // with EOF_CODE_POINT. If that handler steps back, m_pointer is below the size again and the
    // next state sees the end as well. The comparison is signed because m_pointer can be -1.
    if (m_pointer >= static_cast<std::ptrdiff_t>(m_input.size())) return true;
    ++m_pointer;
  }
}

Parser::Step Parser::run_state() {
  switch (m_state) {
    case ParserState::SchemeStart: return scheme_start_state();
    case ParserState::Scheme: return scheme_state();
    case ParserState::NoScheme: return no_scheme_state();
    case ParserState::SpecialRelativeOrAuthority: return special_relative_or_authority_state();
    case ParserState::PathOrAuthority: return path_or_authority_state();
    case ParserState::Relative: return relative_state();
    case ParserState::RelativeSlash: return relative_slash_state();
    case ParserState::SpecialAuthoritySlashes: return special_authority_slashes_state();
    case ParserState::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes_state();
    case ParserState::Authority: return authority_state();
    // The two states differ only under an override, where Hostname refuses a ':' that would begin
    // a port.
    case ParserState::Host:
    case ParserState::Hostname: return host_state();
    case ParserState::Port: return port_state();
    case ParserState::File: return file_state();
    case ParserState::FileSlash: return file_slash_state();
    case ParserState::FileHost: return file_host_state();
    case ParserState::PathStart: return path_start_state();
    case ParserState::Path: return path_state();
    case ParserState::OpaquePath: return opaque_path_state();
    case ParserState::Query: return query_state();
    case ParserState::Fragment: return fragment_state();
  }
  // Each case above returns, so this is reached only by a value outside the listed states.
  return Step::Failure;
}

// The text after the current code unit, without it. A pointer at or past the last unit gives an
// empty view.
std::string_view Parser::remaining() const noexcept {
  const auto next = static_cast<std::size_t>(m_pointer + 1);
  return next < m_input.size() ? m_input.substr(next) : std::string_view{};
}

std::string_view Parser::from_pointer() const noexcept {
  const auto at = static_cast<std::size_t>(m_pointer);
  return at < m_input.size() ? m_input.substr(at) : std::string_view{};
}

// Scheme and m_special change together here; assigning m_scheme directly would leave the slash,
// host and query rules working for the old scheme.
void Parser::set_scheme(std::string_view scheme) {
  m_url.m_scheme.assign(scheme);
  m_special = is_special_scheme(m_url.m_scheme);
}

// Needs a non-null m_base. The states that call it are entered from scheme_state() and
// no_scheme_state() only after that check.
void Parser::copy_authority_from_base() {
  m_url.m_username = m_base->m_username;
  m_url.m_password = m_base->m_password;
  m_url.m_host_kind = m_base->m_host_kind;
  m_url.m_host = m_base->m_host;
  m_url.m_port = m_base->m_port;
}

// shorten a url's path
void Parser::shorten_path() {
  auto& path = m_url.m_path;
  if (m_url.m_scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
  if (!path.empty()) path.pop_back();
}

// Appends [begin, end) of the input, with begin defaulting to the current unit. The pointer is
// left at end - 1 because run() adds one, so the next handler call sees the unit at end.
void Parser::append_run(std::size_t end, std::size_t begin) {
  if (begin == std::string_view::npos) begin = static_cast<std::size_t>(m_pointer);
  m_buffer.append(m_input.substr(begin, end - begin));
  m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
}

// Non-special schemes get the opaque-host rules. On failure the Url keeps its former host, and the
// buffer is left for the caller to clear.
bool Parser::set_host_from_buffer() {
  auto host = parse_host(m_buffer, !m_special);
  if (!host) return false;
  m_url.m_host_kind = host->kind;
  m_url.m_host = std::move(host->serialized);
  return true;
}

// scheme start state
Parser::Step Parser::scheme_start_state() {
  if (is_ascii_alpha(c())) {
    m_buffer.push_back(to_ascii_lower(c()));
    m_state = ParserState::Scheme;
  } else if (!m_state_override) {
    // No letter at the start means no scheme; the unit is handed on unread, which also covers
    // empty input.
    m_state = ParserState::NoScheme;
    --m_pointer;
  } else {
    return Step::Failure;
  }
  return Step::Continue;
}

// scheme state
Parser::Step Parser::scheme_state() {
  const int ch = c();
  if (is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
    m_buffer.push_back(to_ascii_lower(ch));
    return Step::Continue;
  }
  if (ch == ':') {
    if (m_state_override) {
      // m_special still describes the present scheme here, as set_scheme() has not run. A refused
      // change returns success and leaves the Url as it was: a scheme cannot cross between special
      // and non-special, a Url with credentials or a port cannot become "file", and a file Url
      // with an empty host keeps its scheme.
      const bool buffer_special = is_special_scheme(m_buffer);
      if (m_special != buffer_special) return Step::Return;
      if ((!m_url.m_username.empty() || !m_url.m_password.empty() || m_url.m_port) && m_buffer == "file") {
        return Step::Return;
      }
      if (m_url.m_scheme == "file" && m_url.m_host_kind == HostKind::Empty) return Step::Return;
    }
    set_scheme(m_buffer);
    m_buffer.clear();
    if (m_state_override) {
      // A stored port may be the default of the new scheme: port 443 kept under http is dropped
      // when the scheme becomes https.
      if (m_url.m_port && m_url.m_port == default_port(m_url.m_scheme)) m_url.m_port.reset();
      return Step::Return;
    }
    if (m_url.m_scheme == "file") {
      m_state = ParserState::File;
    } else if (m_special && m_base != nullptr && m_base->m_scheme == m_url.m_scheme) {
      m_state = ParserState::SpecialRelativeOrAuthority;
    } else if (m_special) {
      m_state = ParserState::SpecialAuthoritySlashes;
    } else if (!remaining().empty() && remaining().front() == '/') {
      m_state = ParserState::PathOrAuthority;
      // Skips the first slash, so path_or_authority_state() looks at the unit behind it and a
      // second slash there means an authority.
      ++m_pointer;
    } else {
      // opaque_path_state() dereferences this optional, so it must hold a value before the state
      // is entered.
      m_url.m_opaque_path.emplace();
      m_state = ParserState::OpaquePath;
    }
    return Step::Continue;
  }
  if (!m_state_override) {
    // The text read so far was no scheme. For "foo/bar" the '/' ends the attempt, "foo" is
    // discarded and the whole input is read again as a relative reference.
    m_buffer.clear();
    m_state = ParserState::NoScheme;
    m_pointer = -1;  // start over from the first code point
    return Step::Continue;
  }
  return Step::Failure;
}

// no scheme state
Parser::Step Parser::no_scheme_state() {
  const int ch = c();
  // A base with an opaque path has no segments to resolve against, so only a fragment can be
  // applied to it.
  if (m_base == nullptr || (m_base->has_opaque_path() && ch != '#')) return Step::Failure;
  if (m_base->has_opaque_path() && ch == '#') {
    set_scheme(m_base->m_scheme);
    m_url.m_path = m_base->m_path;
    m_url.m_opaque_path = m_base->m_opaque_path;
    m_url.m_query = m_base->m_query;
    m_url.m_fragment.emplace();
    m_state = ParserState::Fragment;
  } else if (m_base->m_scheme != "file") {
    m_state = ParserState::Relative;
    --m_pointer;
  } else {
    m_state = ParserState::File;
    --m_pointer;
  }
  return Step::Continue;
}

// special relative or authority state
Parser::Step Parser::special_relative_or_authority_state() {
  if (c() == '/' && remaining().starts_with('/')) {
    m_state = ParserState::SpecialAuthorityIgnoreSlashes;
    ++m_pointer;
  } else {
    m_state = ParserState::Relative;
    --m_pointer;
  }
  return Step::Continue;
}

// path or authority state
Parser::Step Parser::path_or_authority_state() {
  if (c() == '/') {
    m_state = ParserState::Authority;
  } else {
    m_state = ParserState::Path;
    --m_pointer;
  }
  return Step::Continue;
}

// relative state
Parser::Step Parser::relative_state() {
  const int ch = c();
  set_scheme(m_base->m_scheme);
  if (ch == '/' || (m_special && ch == '\\')) {
    m_state = ParserState::RelativeSlash;
    return Step::Continue;
  }
  copy_authority_from_base();
  m_url.m_path = m_base->m_path;
  m_url.m_query = m_base->m_query;
  if (ch == '?') {
    m_url.m_query.emplace();
    m_state = ParserState::Query;
  } else if (ch == '#') {
    m_url.m_fragment.emplace();
    m_state = ParserState::Fragment;
  } else if (ch != EOF_CODE_POINT) {
    m_url.m_query.reset();
    shorten_path();
    m_state = ParserState::Path;
    --m_pointer;
  }
  return Step::Continue;
}

// relative slash state
Parser::Step Parser::relative_slash_state() {
  const int ch = c();
  if (m_special && (ch == '/' || ch == '\\')) {
    m_state = ParserState::SpecialAuthorityIgnoreSlashes;
  } else if (ch == '/') {
    m_state = ParserState::Authority;
  } else {
    // A single slash keeps the base's authority but none of its path, since m_path has not been
    // copied at this point.
    copy_authority_from_base();
    m_state = ParserState::Path;
    --m_pointer;
  }
  return Step::Continue;
}

// special authority slashes state
Parser::Step Parser::special_authority_slashes_state() {
  if (c() == '/' && remaining().starts_with('/')) {
    m_state = ParserState::SpecialAuthorityIgnoreSlashes;
    ++m_pointer;
  } else {
    m_state = ParserState::SpecialAuthorityIgnoreSlashes;
    --m_pointer;
  }
  return Step::Continue;
}

// special authority ignore slashes state
Parser::Step Parser::special_authority_ignore_slashes_state() {
  if (c() != '/' && c() != '\\') {
    m_state = ParserState::Authority;
    --m_pointer;
  }
  return Step::Continue;
}

// authority state
Parser::Step Parser::authority_state() {
  const int ch = c();
  if (ch == '@') {
    // Another '@' shows that the previous one belonged to the credentials, so it is added in
    // encoded form. In "a@b@c" the username is first "a", then "a%40b", and "c" is left as the
    // host.
    if (m_at_sign_seen) (m_password_token_seen ? m_url.m_password : m_url.m_username).append("%40");
    m_at_sign_seen = true;
    for (char code_unit : m_buffer) {
      // Only the first ':' separates username and password; later ones are encoded into the
      // password. The flag is a member because the credentials can arrive in several buffers.
      if (code_unit == ':' && !m_password_token_seen) {
        m_password_token_seen = true;
        continue;
      }
      append_percent_encoded(m_password_token_seen ? m_url.m_password : m_url.m_username,
                             static_cast<unsigned char>(code_unit), USERINFO_PERCENT_ENCODE_SET);
    }
    m_buffer.clear();
    return Step::Continue;
  }
  if (ch == EOF_CODE_POINT || ch == '?' || ch == '#' || is_special_slash(ch)) {
    if (m_at_sign_seen && m_buffer.empty()) return Step::Failure;
    // What was gathered since the last '@' is the host, so it is read again by host_state(). In
    // "a@b@c" the end is at 5 and the buffer holds one unit: 5 - 2 = 3, and run() moves on to 4,
    // the "c".
    m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
    m_buffer.clear();
    m_state = ParserState::Host;
    return Step::Continue;
  }
  // Append c and every code unit up to the next one this state looks at.
  std::size_t end = static_cast<std::size_t>(m_pointer);
  while (end < m_input.size() && !is_authority_delimiter(m_input[end], m_special)) ++end;
  // The current unit is no delimiter here, so the run holds at least one unit and the parser
  // advances.
  append_run(end);
  return Step::Continue;
}

// host state, hostname state
Parser::Step Parser::host_state() {
  const int ch = c();
  // File hosts have their own rules, such as the treatment of "localhost", so a setter on a file
  // Url is sent to that state.
  if (m_state_override && m_url.m_scheme == "file") {
    --m_pointer;
    m_state = ParserState::FileHost;
    return Step::Continue;
  }
  // Inside brackets a ':' is part of an IPv6 address: in "[::1]:80" only the last one starts the
  // port.
  if (ch == ':' && !m_inside_brackets) {
    if (m_buffer.empty()) return Step::Failure;
    if (m_state_override == ParserState::Hostname) return Step::Failure;
    if (!set_host_from_buffer()) return Step::Failure;
    m_buffer.clear();
    m_state = ParserState::Port;
    return Step::Continue;
  }
  if (ch == EOF_CODE_POINT || ch == '?' || ch == '#' || is_special_slash(ch)) {
    --m_pointer;
    if (m_special && m_buffer.empty()) return Step::Failure;
    // A host cannot be emptied while the Url has credentials or a port, which would have nothing
    // to belong to.
    if (m_state_override && m_buffer.empty() &&
        (!m_url.m_username.empty() || !m_url.m_password.empty() || m_url.m_port)) {
      return Step::Failure;
    }
    if (!set_host_from_buffer()) return Step::Failure;
    m_buffer.clear();
    m_state = ParserState::PathStart;
    return m_state_override ? Step::Return : Step::Continue;
  }
  if (ch == '[') m_inside_brackets = true;
  if (ch == ']') m_inside_brackets = false;
  m_buffer.push_back(static_cast<char>(ch));
  // Code units that change nothing but the buffer are appended in one go.
  const auto begin = static_cast<std::size_t>(m_pointer) + 1;
  // The scan starts after the current unit, which is already in the buffer. If a delimiter follows
  // at once, append_run() adds nothing and leaves the pointer where it is.
  std::size_t end = begin;
  while (end < m_input.size() && !is_host_delimiter(m_input[end], m_special)) ++end;
  append_run(end, begin);
  return Step::Continue;
}

// port state
Parser::Step Parser::port_state() {
  const int ch = c();
  if (is_ascii_digit(ch)) {
    m_buffer.push_back(static_cast<char>(ch));
    return Step::Continue;
  }
  // With an override any non-digit ends the port, so "8080abc" sets 8080. A full parse fails on
  // such a unit.
  if (ch == EOF_CODE_POINT || ch == '?' || ch == '#' || is_special_slash(ch) || m_state_override) {
    if (!m_buffer.empty()) {
      std::uint32_t port = 0;
      for (char digit : m_buffer) {
        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
        // Checked after each digit, so the value never exceeds 65535 before the next
        // multiplication and cannot overflow 32 bits, however long the number is. Leading zeros do
        // no harm.
        if (port > 0xFFFF) return Step::Failure;
      }
      const auto value = static_cast<std::uint16_t>(port);
      // The default port is stored as no port, so a Url with it spelled out equals one without it
      // in this field.
      if (value == default_port(m_url.m_scheme)) {
        m_url.m_port.reset();
      } else {
        m_url.m_port = value;
      }
      m_buffer.clear();
      if (m_state_override) return Step::Return;
    }
    if (m_state_override) return Step::Failure;
    m_state = ParserState::PathStart;
    --m_pointer;
    return Step::Continue;
  }
  return Step::Failure;
}

// file state
Parser::Step Parser::file_state() {
  const int ch = c();
  set_scheme("file");
  // A file URL has an empty host rather than none, even when the input names no host.
  m_url.m_host_kind = HostKind::Empty;
  m_url.m_host.clear();
  if (ch == '/' || ch == '\\') {
    m_state = ParserState::FileSlash;
  } else if (m_base != nullptr && m_base->m_scheme == "file") {
    m_url.m_host_kind = m_base->m_host_kind;
    m_url.m_host = m_base->m_host;
    m_url.m_path = m_base->m_path;
    m_url.m_query = m_base->m_query;
    if (ch == '?') {
      m_url.m_query.emplace();
      m_state = ParserState::Query;
    } else if (ch == '#') {
      m_url.m_fragment.emplace();
      m_state = ParserState::Fragment;
    } else if (ch != EOF_CODE_POINT) {
      m_url.m_query.reset();
      // A drive letter in the input replaces the base's path entirely; otherwise only its last
      // segment is removed, as in relative_state().
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path();
      } else {
        m_url.m_path.clear();
      }
      m_state = ParserState::Path;
      --m_pointer;
    }
  } else {
    m_state = ParserState::Path;
    --m_pointer;
  }
  return Step::Continue;
}

// file slash state
Parser::Step Parser::file_slash_state() {
  const int ch = c();
  if (ch == '/' || ch == '\\') {
    m_state = ParserState::FileHost;
    return Step::Continue;
  }
  if (m_base != nullptr && m_base->m_scheme == "file") {
    m_url.m_host_kind = m_base->m_host_kind;
    m_url.m_host = m_base->m_host;
    if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->m_path.empty() &&
        is_normalized_windows_drive_letter(m_base->m_path[0])) {
      m_url.m_path.push_back(m_base->m_path[0]);
    }
  }
  m_state = ParserState::Path;
  --m_pointer;
  return Step::Continue;
}

// file host state
Parser::Step Parser::file_host_state() {
  const int ch = c();
  if (ch == EOF_CODE_POINT || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
    --m_pointer;
    if (!m_state_override && is_windows_drive_letter(m_buffer)) {
      m_state = ParserState::Path;  // the buffer is kept and used in the path state
    } else if (m_buffer.empty()) {
      m_url.m_host_kind = HostKind::Empty;
      m_url.m_host.clear();
      if (m_state_override) return Step::Return;
      m_state = ParserState::PathStart;
    } else {
      if (!set_host_from_buffer()) return Step::Failure;
      if (m_url.m_host_kind == HostKind::Domain && m_url.m_host == "localhost") {
        m_url.m_host_kind = HostKind::Empty;
        m_url.m_host.clear();
      }
      if (m_state_override) return Step::Return;
      m_buffer.clear();
      m_state = ParserState::PathStart;
    }
    return Step::Continue;
  }
  m_buffer.push_back(static_cast<char>(ch));
  return Step::Continue;
}

// path start state
Parser::Step Parser::path_start_state() {
  const int ch = c();
  if (m_special) {
    m_state = ParserState::Path;
    if (ch != '/' && ch != '\\') --m_pointer;
  } else if (!m_state_override && ch == '?') {
    m_url.m_query.emplace();
    m_state = ParserState::Query;
  } else if (!m_state_override && ch == '#') {
    m_url.m_fragment.emplace();
    m_state = ParserState::Fragment;
  } else if (ch != EOF_CODE_POINT) {
    m_state = ParserState::Path;
    if (ch != '/') --m_pointer;
  } else if (m_state_override && m_url.m_host_kind == HostKind::None) {
    // Without a host, an emptied path keeps one empty segment; with a host it may have no segments
    // at all.
    m_url.m_path.emplace_back();
  }
  return Step::Continue;
}

// path state
Parser::Step Parser::path_state() {
  const int ch = c();
  const bool slash = is_special_slash(ch);
  // Under an override '?' and '#' do not end the path and are encoded into the segment below.
  if (ch == EOF_CODE_POINT || slash || (!m_state_override && (ch == '?' || ch == '#'))) {
    if (is_double_dot_segment(m_buffer)) {
      shorten_path();
      // A dot segment at the end leaves a trailing slash: "/a/b/.." shortens to "a" and adds an
      // empty segment for "/a/". When a slash follows, the next segment supplies that ending, so
      // nothing is added.
      if (!slash) m_url.m_path.emplace_back();
    } else if (is_single_dot_segment(m_buffer)) {
      if (!slash) m_url.m_path.emplace_back();
    } else {
      // Only the first segment of a file path can be a drive, so "C|" becomes "C:" there and stays
      // as written further on. The buffer may come from file_host_state().
      if (m_url.m_scheme == "file" && m_url.m_path.empty() && is_windows_drive_letter(m_buffer)) {
        m_buffer[1] = ':';
      }
      m_url.m_path.emplace_back(m_buffer);
    }
    m_buffer.clear();
    if (ch == '?') {
      m_url.m_query.emplace();
      m_state = ParserState::Query;
    }
    if (ch == '#') {
      m_url.m_fragment.emplace();
      m_state = ParserState::Fragment;
    }
    return Step::Continue;
  }
  // Encode c and the code units after it up to the next terminator at once.
  auto at = static_cast<std::size_t>(m_pointer);
  for (; at < m_input.size(); ++at) {
    const char unit = m_input[at];
    // These are the units that end a segment in the test above; the two must agree, or a delimiter
    // would be encoded into the segment.
    if (unit == '/' || (m_special && unit == '\\') || (!m_state_override && (unit == '?' || unit == '#'))) break;
    append_percent_encoded(m_buffer, static_cast<unsigned char>(unit), PATH_PERCENT_ENCODE_SET);
  }
  m_pointer = static_cast<std::ptrdiff_t>(at) - 1;
  return Step::Continue;
}

// opaque path state
Parser::Step Parser::opaque_path_state() {
  const int ch = c();
  if (ch == '?') {
    m_url.m_query.emplace();
    m_state = ParserState::Query;
  } else if (ch == '#') {
    m_url.m_fragment.emplace();
    m_state = ParserState::Fragment;
  } else if (ch == ' ') {
    const std::string_view rest = remaining();
    // Only a space directly before '?' or '#' is encoded, so "a b ?q" yields "a b%20". Left bare,
    // it would be trimmed when the URL is parsed again without its query and fragment.
    const bool before_query_or_fragment = !rest.empty() && (rest.front() == '?' || rest.front() == '#');
    m_url.m_opaque_path->append(before_query_or_fragment ? "%20" : " ");
  } else if (ch != EOF_CODE_POINT) {
    append_percent_encoded(*m_url.m_opaque_path, static_cast<unsigned char>(ch), C0_CONTROL_PERCENT_ENCODE_SET);
  }
  return Step::Continue;
}

// query state
//
// The encoding is always UTF-8, so percent-encoding the buffer at its end is
// the same as encoding each code unit as it comes; the query is written
// directly.
Parser::Step Parser::query_state() {
  const int ch = c();
  if ((!m_state_override && ch == '#') || ch == EOF_CODE_POINT) {
    if (ch == '#') {
      m_url.m_fragment.emplace();
      m_state = ParserState::Fragment;
    }
    return Step::Continue;
  }
  // m_query must hold a value before this state is entered. The transitions in this file emplace
  // it, and a caller that starts here through an override has to do the same.
  const PercentEncodeSet& set = m_special ? SPECIAL_QUERY_PERCENT_ENCODE_SET : QUERY_PERCENT_ENCODE_SET;
  auto at = static_cast<std::size_t>(m_pointer);
  for (; at < m_input.size() && (m_state_override || m_input[at] != '#'); ++at) {
    append_percent_encoded(*m_url.m_query, static_cast<unsigned char>(m_input[at]), set);
  }
  m_pointer = static_cast<std::ptrdiff_t>(at) - 1;
  return Step::Continue;
}

// fragment state
Parser::Step Parser::fragment_state() {
  const int ch = c();
  if (ch != EOF_CODE_POINT) {
    // Nothing ends a fragment but the end of the input, so the rest is encoded in one call and the
    // pointer is put on the last unit, from which run() moves to the end.
    append_utf8_percent_encoded(*m_url.m_fragment, from_pointer(), FRAGMENT_PERCENT_ENCODE_SET);
    m_pointer = static_cast<std::ptrdiff_t>(m_input.size()) - 1;
  }
  return Step::Continue;
}

}  // namespace velmoria::url
