// The basic URL parser: the state machine of the URL Standard, one member
// function per state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace velmoria::url {

enum class ParserState : std::uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

class Parser {
 public:
  // The basic URL parser with neither url nor state override given. `input`
  // is UTF-8; invalid sequences count as U+FFFD.
  [[nodiscard]] static std::optional<Url> parse(std::string_view input, const Url* base);

  // The basic URL parser with `url` and a state override, as the setters use
  // it. Returns false on failure (then `url` may be partly changed, as the
  // standard's setters leave it).
  [[nodiscard]] static bool parse_with_override(std::string_view input, Url& url, ParserState state_override);


 private:
  enum class Step : std::uint8_t { Continue, Failure, Return };
  static constexpr int EOF_CODE_POINT = -1;

  Parser(std::string_view input, const Url* base, Url& url, std::optional<ParserState> state_override);

  [[nodiscard]] bool run();
  [[nodiscard]] Step run_state();

  [[nodiscard]] Step scheme_start_state();
  [[nodiscard]] Step scheme_state();
  [[nodiscard]] Step no_scheme_state();
  [[nodiscard]] Step special_relative_or_authority_state();
  [[nodiscard]] Step path_or_authority_state();
  [[nodiscard]] Step relative_state();
  [[nodiscard]] Step relative_slash_state();
  [[nodiscard]] Step special_authority_slashes_state();
  [[nodiscard]] Step special_authority_ignore_slashes_state();
  [[nodiscard]] Step authority_state();
  [[nodiscard]] Step host_state();
  [[nodiscard]] Step port_state();
  [[nodiscard]] Step file_state();
  [[nodiscard]] Step file_slash_state();
  [[nodiscard]] Step file_host_state();
  [[nodiscard]] Step path_start_state();
  [[nodiscard]] Step path_state();
  [[nodiscard]] Step opaque_path_state();
  [[nodiscard]] Step query_state();
  [[nodiscard]] Step fragment_state();

  // c: the code unit (byte) at the pointer, or EOF.
  [[nodiscard]] int c() const noexcept {
    return m_pointer >= 0 && static_cast<std::size_t>(m_pointer) < m_input.size()
               ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(m_pointer)])
               : EOF_CODE_POINT;
  }
  // remaining: the input after the pointer.
  [[nodiscard]] std::string_view remaining() const noexcept;
  // The input from the pointer to the end.
  [[nodiscard]] std::string_view from_pointer() const noexcept;
  [[nodiscard]] bool is_special_slash(int ch) const noexcept { return ch == '/' || (m_special && ch == '\\'); }

  void set_scheme(std::string_view scheme);
  void copy_authority_from_base();
  void shorten_path();
  [[nodiscard]] bool set_host_from_buffer();
  // Appends the input from `begin` (default: the pointer) up to `end` to the
  // buffer and leaves the pointer on the last unit appended.
  void append_run(std::size_t end, std::size_t begin = std::string_view::npos);

  std::string m_storage;  // the cleaned input, when cleaning had to copy
  std::string_view m_input;
  const Url* m_base;
  Url& m_url;
  std::optional<ParserState> m_state_override;
  ParserState m_state;
  std::string m_buffer;
  std::ptrdiff_t m_pointer = 0;
  bool m_special;
  bool m_at_sign_seen = false;
  bool m_inside_brackets = false;
  bool m_password_token_seen = false;
};

}  // namespace velmoria::url
