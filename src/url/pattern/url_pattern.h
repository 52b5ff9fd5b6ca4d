// URL patterns in their constructor-string form ("https://velmoria.com/*"),
// the subset of the URL Pattern Standard that the client's access tables use.
//
// A pattern string is split into its eight components exactly as the
// standard's constructor string parser does, the components the string does
// not give get the standard's defaults, and each component is compiled with
// the standard's canonicalisation of its fixed text. Matching compares a
// parsed URL component by component.
//
// Supported inside a component: fixed text (including "\" escapes and plain
// "{...}" groups, which the standard folds into fixed text) and "*" full
// wildcards. Anything else the standard allows -- named groups (":id"),
// regular expressions ("(\\d+)"), modifiers ("?", "+", "*" after a group),
// base URLs and relative patterns, case-insensitive matching -- fails to
// compile with an error saying so, rather than matching something else.
// Patterns whose protocol cannot be a special scheme are not supported
// either (their paths are opaque), nor is non-ASCII pattern text (write
// host names in their ASCII form).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace velmoria::url {

// The components in the standard's order.
enum class PatternComponent : std::uint8_t {
  Protocol,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
};
inline constexpr std::size_t PATTERN_COMPONENT_COUNT = 8;

struct UrlPatternResult;

class UrlPattern {
 public:
  // One piece of a compiled component: fixed text, or a "*" wildcard
  // (any run of code points other than line terminators, possibly empty).
  struct Piece {
    enum class Kind : std::uint8_t { Text, Wildcard };
    Kind kind = Kind::Text;
    std::string text;  // Text: canonical fixed text
    friend bool operator==(const Piece&, const Piece&) = default;
  };

  // Compiles a constructor string such as "https://velmoria.com/*".
  [[nodiscard]] static UrlPatternResult compile(std::string_view constructor_string);

  // True when every component of `url` matches.
  [[nodiscard]] bool test(const Url& url) const;

  // The component's pattern string after defaults were filled in, before
  // canonicalisation ("*" for a defaulted wildcard, "" for an empty one).
  [[nodiscard]] std::string_view component_pattern(PatternComponent component) const noexcept {
    return m_patterns[static_cast<std::size_t>(component)];
  }
  // The compiled pieces of a component, canonical fixed text included.
  [[nodiscard]] const std::vector<Piece>& component_pieces(PatternComponent component) const noexcept {
    return m_pieces[static_cast<std::size_t>(component)];
  }

 private:
  std::array<std::string, PATTERN_COMPONENT_COUNT> m_patterns;
  std::array<std::vector<Piece>, PATTERN_COMPONENT_COUNT> m_pieces;
};

// The outcome of compiling a pattern: the pattern, or why it was refused.
struct [[nodiscard]] UrlPatternResult {
  std::optional<UrlPattern> pattern;
  std::string error;

  [[nodiscard]] bool ok() const noexcept { return pattern.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
};

// Matches `input` against compiled pieces: the whole input must match (the
// standard's "^...$" anchoring). Exposed for tests.
[[nodiscard]] bool match_pieces(const std::vector<UrlPattern::Piece>& pieces, std::string_view input);

}  // namespace velmoria::url
