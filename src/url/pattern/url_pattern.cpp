/*
 * Compiles a URL pattern string into one list of text and wildcard pieces per URL component, and
 * matches parsed URLs against those lists. UrlPattern::compile first lets ConstructorStringParser
 * cut the string into components, using lenient tokens. PatternParser then tokenizes each
 * component strictly and passes its fixed text through that component's canonicalize function, so
 * that pattern text takes the form the URL parser gives. to_pieces reduces the resulting parts to
 * alternating text and wildcards, which match_pieces relies on. The protocol has to be compiled
 * before the pathname, because its pieces decide whether the pattern is accepted at all. Failures
 * travel upwards as Outcome values, without exceptions.
 */
#include "url/pattern/url_pattern.h"

#include <initializer_list>
#include <utility>

namespace velmoria::url {

namespace {

// ---------------------------------------------------------------------------
// Errors. Every failing step says what it refused; the caller adds the
// pattern text.

struct Failure {
  std::string message;
};

// Holds either a value or an error message. Both constructors are implicit, so a function can
// simply return a T or a Failure. Success is decided by m_value alone, and value() may be called
// only after ok() has returned true, since it dereferences the optional unchecked.
template <class T>
class Outcome {
 public:
  Outcome(T value) : m_value(std::move(value)) {}
  Outcome(Failure failure) : m_failure(std::move(failure.message)) {}
  [[nodiscard]] bool ok() const noexcept { return m_value.has_value(); }
  [[nodiscard]] T& value() { return *m_value; }
  [[nodiscard]] const std::string& error() const noexcept { return m_failure; }

 private:
  std::optional<T> m_value;
  std::string m_failure;
};

// Indexed by the numeric value of PatternComponent, so the order here has to follow that enum; the
// names end up in front of compile errors.
constexpr std::array<std::string_view, PATTERN_COMPONENT_COUNT> COMPONENT_NAMES{
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash",
};

std::string_view component_name(PatternComponent component) {
  return COMPONENT_NAMES[static_cast<std::size_t>(component)];
}

// Tried one by one against a compiled protocol pattern: "http*" counts as special because it
// matches "http".
constexpr std::array<std::string_view, 6> SPECIAL_SCHEMES{"ftp", "file", "http", "https", "ws", "wss"};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "is a valid name code point", for ASCII text: IdentifierStart is a letter,
// "$" or "_"; IdentifierPart adds the digits.
bool is_valid_name_code_point(char c, bool first) {
  // A digit is accepted only after the first character, so ":a1" is a name while the ":8" in
  // "host:8080" is not. That is what lets a port separator be told from a named group.
  if (is_ascii_alpha(c) || c == '$' || c == '_') return true;
  return !first && is_ascii_digit(c);
}

// The byte is taken as unsigned so that the shift yields an index from 0 to 15. For "?" (0x3F) the
// high half is 3 and the low half 15, which gives "%3F".
void append_percent_encoded(std::string& out, unsigned char byte) {
  constexpr std::string_view HEX = "0123456789ABCDEF";
  out += '%';
  out += HEX[byte >> 4];
  out += HEX[byte & 0x0F];
}

// Has to run before encode_c0_and_space: that function would turn a tab into "%09" and so keep a
// character that URL parsing drops.
std::string remove_tab_and_newline(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// C0 controls and space, percent-encoded ahead of the URL parser: the
// parser would strip them at the ends of a whole URL, which a parse with a
// state override does not do. Every set used below encodes them the same.
std::string encode_c0_and_space(std::string_view input, std::string_view also) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    // Space is 0x20, so the comparison covers it together with the C0 controls. `also` names
    // further characters that must not reach the URL parser raw, such as "?" and "#" in a
    // pathname.
    if (byte <= 0x20 || also.find(c) != std::string_view::npos) {
      append_percent_encoded(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Tokenizing (the standard's "tokenize", over ASCII text).

enum class TokenType : std::uint8_t {
  Open,
  Close,
  Regexp,
  Name,
  Char,
  EscapedChar,
  OtherModifier,
  // Separate from OtherModifier because "*" has two roles: a wildcard where a group may start, and
  // a modifier right after a name or group. The parser decides by position, not the tokenizer.
  Asterisk,
  End,
  // Produced only under the lenient policy, so PatternParser, which tokenizes strictly, does not
  // meet it.
  InvalidChar,
};

struct Token {
  TokenType type = TokenType::InvalidChar;
  // Offset where the token's syntax starts, including a backslash, ":" or "(" that `value` leaves
  // out. Component strings are cut at this offset, so an escaped separator takes its backslash
  // with it.
  std::size_t index = 0;
  // A view into the tokenizer's input, which therefore has to outlive the tokens. For "\?" at
  // offset 4, index is 4 and value is "?", taken from offset 5.
  std::string_view value;
};

enum class TokenizePolicy : std::uint8_t { Strict, Lenient };

// Good for one run() only, since run() moves the token list out. It reads one byte as one code
// point, which holds because compile() turns away non-ASCII patterns first.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : m_input(input), m_policy(policy) {}

  // Each branch either adds a token, which moves m_index forward, or fails, so the loop ends. The
  // list always closes with an End token, and both parsers depend on that to look at the current
  // token without a bounds check.
  Outcome<std::vector<Token>> run() {
    const std::size_t length = m_input.size();
    while (m_index < length) {
      seek_and_get_next_code_point(m_index);
      if (m_code_point == '*') {
        add_token_with_default_position_and_length(TokenType::Asterisk);
        continue;
      }
      if (m_code_point == '+' || m_code_point == '?') {
        add_token_with_default_position_and_length(TokenType::OtherModifier);
        continue;
      }
      if (m_code_point == '\\') {
        // A backslash in last place has nothing to escape. This test also keeps
        // get_next_code_point below from reading past the end.
        if (m_index == length - 1) {
          if (!process_tokenizing_error(m_next_index, m_index)) return failure();
          continue;
        }
        const std::size_t escaped_index = m_next_index;
        get_next_code_point();
        add_token_with_default_length(TokenType::EscapedChar, m_next_index, escaped_index);
        continue;
      }
      if (m_code_point == '{') {
        add_token_with_default_position_and_length(TokenType::Open);
        continue;
      }
      if (m_code_point == '}') {
        add_token_with_default_position_and_length(TokenType::Close);
        continue;
      }
      if (m_code_point == ':') {
        if (!tokenize_name()) return failure();
        continue;
      }
      if (m_code_point == '(') {
        if (!tokenize_regexp()) return failure();
        continue;
      }
      add_token_with_default_position_and_length(TokenType::Char);
    }
    add_token_with_default_length(TokenType::End, m_index, m_index);
    return std::move(m_tokens);
  }

 private:
  Failure failure() const { return Failure{m_error}; }

  // ":" followed by an identifier; a bare ":" is a tokenizing error.
  bool tokenize_name() {
    std::size_t name_position = m_next_index;
    const std::size_t name_start = name_position;
    while (name_position < m_input.size()) {
      seek_and_get_next_code_point(name_position);
      // name_position moves on only after a character is accepted, so it stops just behind the
      // name. For ":id/" name_start is 1, the "/" at 3 breaks the loop, and the token's value is
      // "id".
      if (!is_valid_name_code_point(m_code_point, name_position == name_start)) break;
      name_position = m_next_index;
    }
    if (name_position <= name_start) return process_tokenizing_error(name_start, m_index);
    add_token_with_default_length(TokenType::Name, name_position, name_start);
    return true;
  }

  // "(" regular expression ")", with balanced, non-capturing inner groups.
  bool tokenize_regexp() {
    const std::size_t length = m_input.size();
    int depth = 1;
    std::size_t regexp_position = m_next_index;
    const std::size_t regexp_start = regexp_position;
    bool error = false;
    while (regexp_position < length) {
      seek_and_get_next_code_point(regexp_position);
      // "?" straight after the opening parenthesis would change the kind of the outer group, so it
      // is an error there, whereas inner groups must have it.
      if (regexp_position == regexp_start && m_code_point == '?') {
        error = true;
        break;
      }
      if (m_code_point == '\\') {
        if (regexp_position == length - 1) {
          error = true;
          break;
        }
        // Skips the escaped character unseen, so that "\)" and "\(" do not change the depth.
        get_next_code_point();
        regexp_position = m_next_index;
        continue;
      }
      if (m_code_point == ')') {
        --depth;
        if (depth == 0) {
          // Moves past the closing parenthesis. The length computed below takes that one character
          // off again.
          regexp_position = m_next_index;
          break;
        }
      } else if (m_code_point == '(') {
        ++depth;
        // An opening parenthesis at the very end cannot be followed by "?", and reading on would
        // leave the input.
        if (regexp_position == length - 1) {
          error = true;
          break;
        }
        const std::size_t temporary_position = m_next_index;
        get_next_code_point();
        if (m_code_point != '?') {
          error = true;
          break;
        }
        // The character after "(" was only peeked at. Going back makes the loop read the "?" as
        // ordinary content in its next round.
        m_next_index = temporary_position;
      }
      regexp_position = m_next_index;
    }
    // The depth test comes before the subtraction and catches input that ended too early, such as
    // a lone "(", where the unsigned difference would wrap. For "(ab)" the position is 4 and the
    // start 1, so the length is 2; for "()" it is 0, which is refused. A lenient error gives up
    // only the "(" and tokenizes what follows afresh.
    if (error || depth != 0 || regexp_position - regexp_start - 1 == 0) {
      return process_tokenizing_error(regexp_start, m_index);
    }
    add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_position - regexp_start - 1);
    return true;
  }

  // Precondition: m_next_index lies inside the input. Callers ensure it with their loop condition
  // or a test for the last position.
  void get_next_code_point() {
    m_code_point = m_input[m_next_index];
    ++m_next_index;
  }
  void seek_and_get_next_code_point(std::size_t index) {
    m_next_index = index;
    get_next_code_point();
  }
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    // The token records the old m_index as its start, so it has to be built before m_index moves
    // to the next token.
    m_tokens.push_back(Token{type, m_index, m_input.substr(value_position, value_length)});
    m_index = next_position;
  }
  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    // The value runs from value_position up to the start of the next token, which fits every kind
    // except Regexp with its closing parenthesis.
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, m_next_index, m_index);
  }
  // Strict: the pattern is refused. Lenient: an invalid-char token.
  bool process_tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (m_policy == TokenizePolicy::Strict) {
      m_error = "invalid pattern syntax at offset " + std::to_string(m_index);
      return false;
    }
    add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  std::string_view m_input;
  TokenizePolicy m_policy;
  std::vector<Token> m_tokens;
  // Start of the token being read. It stays put while m_next_index runs ahead, so an error can
  // still report or reuse the starting offset.
  std::size_t m_index = 0;
  std::size_t m_next_index = 0;
  char m_code_point = 0;
  std::string m_error;
};

// ---------------------------------------------------------------------------
// Canonicalisation: the standard's encoding callbacks. Each runs the URL
// parser the way the standard does with a state override, through the URL
// library's whole-URL parser on an equivalent input.

using EncodingCallback = Outcome<std::string> (*)(std::string_view);

constexpr std::string_view DUMMY_URL = "https://dummy.invalid/";

// canonicalize a protocol: parse value + "://dummy.invalid/", take the scheme.
Outcome<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string{};
  std::string input{value};
  input += "://dummy.invalid/";
  const auto parsed = Url::parse(input);
  // Text the URL parser does not accept as a scheme makes the whole parse fail, and that is the
  // validity test. On success the scheme comes back in the parser's normal form, for example
  // "HTTP" as "http".
  if (!parsed) return Failure{"\"" + std::string{value} + "\" is not a valid protocol"};
  return std::string{parsed->scheme()};
}

// The userinfo percent-encode set, as "set the username/password" applies it.
bool in_userinfo_percent_encode_set(unsigned char byte) {
  if (byte < 0x20 || byte > 0x7E) return true;
  // "%" is not in the set, so text that is already percent-encoded, such as "%41", stays as it is
  // and is not encoded twice.
  constexpr std::string_view EXTRA = " \"#<>?`{}/:;=@[\\]^|";
  return EXTRA.find(static_cast<char>(byte)) != std::string_view::npos;
}

// canonicalize a username / password.
Outcome<std::string> canonicalize_userinfo(std::string_view value) {
  // Cannot fail; the Outcome return type is there to fit EncodingCallback.
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_userinfo_percent_encode_set(byte)) {
      append_percent_encoded(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

// canonicalize a hostname: the hostname state with a state override on the
// https dummy URL. The host ends at "/", "?", "#" or "\"; a ":" outside
// brackets (a port) is refused, as is an empty host.
Outcome<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string{};
  const std::string input = remove_tab_and_newline(value);
  std::size_t end = 0;
  bool inside_brackets = false;
  for (; end < input.size(); ++end) {
    const char c = input[end];
    // Tested before the bracket flags change, so colons between "[" and "]" pass while one after
    // "]" is refused.
    if (c == ':' && !inside_brackets) {
      return Failure{"hostname \"" + std::string{value} + "\" holds a port"};
    }
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  const std::string_view buffer = std::string_view{input}.substr(0, end);
  // "@" is a forbidden host code point; it is refused here because the
  // whole-URL parser would read it as the end of user information.
  if (buffer.empty() || buffer.find('@') != std::string_view::npos) {
    return Failure{"\"" + std::string{value} + "\" is not a valid hostname"};
  }
  // The "/" closes the host, so everything in the buffer is read as host text. The fixed text
  // "Example.COM" comes back as "example.com".
  const auto parsed = Url::parse("https://" + std::string{buffer} + "/");
  if (!parsed || !parsed->host()) {
    return Failure{"\"" + std::string{value} + "\" is not a valid hostname"};
  }
  return std::string{*parsed->host()};
}

// canonicalize an IPv6 hostname: hex digits, "[", "]" and ":", lower-cased.
Outcome<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return Failure{"\"" + std::string{value} + "\" is not a valid IPv6 hostname"};
    }
    out += ascii_lower(c);
  }
  return out;
}

// canonicalize a port, with no protocol given: the dummy URL's scheme
// (https) decides the default port, as the standard's create step calls it.
// The port state with a state override reads the leading digits.
Outcome<std::string> canonicalize_port(std::string_view value) {
  if (value.empty()) return std::string{};
  const std::string input = remove_tab_and_newline(value);
  // Only the leading digits count: "8080abc" yields "8080", while "abc" has none and is refused.
  std::size_t digits = 0;
  while (digits < input.size() && is_ascii_digit(input[digits])) ++digits;
  unsigned long port = 0;
  bool in_range = digits > 0;
  for (std::size_t i = 0; i < digits && in_range; ++i) {
    port = port * 10 + static_cast<unsigned long>(input[i] - '0');
    // Checked after each digit, so the loop stops at the first value above 65535 and a long run of
    // digits cannot overflow. With "99999" the fifth digit ends it.
    if (port > 65535) in_range = false;
  }
  if (!in_range) return Failure{"\"" + std::string{value} + "\" is not a valid port"};
  const auto default_https = default_port("https");
  if (default_https && port == *default_https) return std::string{};
  return std::to_string(port);
}

// canonicalize a pathname: the path start state with a state override on the
// https dummy URL, with the standard's "/-" guard for text that does not
// start with "/". With a state override "?" and "#" belong to the path and
// are percent-encoded; they are encoded here ahead of the whole-URL parser,
// which would otherwise start a query or fragment.
Outcome<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string{};
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? std::string{} : std::string{"/-"};
  modified += value;
  // No "/" is written after the dummy host because `modified` already starts with one in both
  // cases.
  const std::string input =
      "https://dummy.invalid" + encode_c0_and_space(remove_tab_and_newline(modified), "?#");
  const auto parsed = Url::parse(input);
  if (!parsed) return Failure{"\"" + std::string{value} + "\" is not a valid pathname"};
  std::string result = parsed->path();
  // Takes the "/-" guard off again: "a b" is parsed as "/-a%20b" and returned as "a%20b". Dot
  // segments can remove the guard too; "x/../.." leaves just "/", shorter than two characters, and
  // the size test then gives an empty result where substr would throw.
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string{};
  return result;
}

// canonicalize a search: the query state with a state override, which is
// what the URL's search setter runs (after taking off one leading "?", which
// is why one is put in front).
Outcome<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string{};
  auto dummy = Url::parse(DUMMY_URL);
  if (!dummy) return Failure{"the URL parser refused the dummy URL"};
  dummy->set_search("?" + std::string{value});
  return std::string{dummy->query().value_or(std::string_view{})};
}

// canonicalize a hash: the fragment state with a state override.
Outcome<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string{};
  const std::string input =
      std::string{DUMMY_URL} + "#" + encode_c0_and_space(remove_tab_and_newline(value), {});
  const auto parsed = Url::parse(input);
  if (!parsed) return Failure{"\"" + std::string{value} + "\" is not a valid hash"};
  return std::string{parsed->fragment().value_or(std::string_view{})};
}

// ---------------------------------------------------------------------------
// Pattern strings: parsing into a part list ("parse a pattern string").

struct Options {
  // Character that a segment wildcard does not cross; it goes into the generated regexp.
  std::string_view delimiter_code_point;
  std::string_view prefix_code_point;
};
constexpr Options DEFAULT_OPTIONS{"", ""};
constexpr Options HOSTNAME_OPTIONS{".", ""};
constexpr Options PATHNAME_OPTIONS{"/", "/"};

enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

// One element of a parsed component. With the default field values it is plain fixed text, which
// is why the code for fixed text sets only `value` and, where needed, `modifier`. Prefix and
// suffix apply to wildcard and regexp parts.
struct Part {
  PartType type = PartType::FixedText;
  std::string value;
  PartModifier modifier = PartModifier::None;
  std::string name;
  bool custom_name = false;  // from a ":name" token, not numbered
  std::string prefix;
  std::string suffix;
};

constexpr std::string_view FULL_WILDCARD_REGEXP_VALUE = ".*";

// "escape a regexp string", used only to form the segment wildcard regexp.
std::string escape_regexp_string(std::string_view input) {
  constexpr std::string_view SPECIAL = ".+*?^${}()[]|/\\";
  std::string out;
  for (char c : input) {
    if (SPECIAL.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string generate_segment_wildcard_regexp(const Options& options) {
  // For a pathname this gives "[^\/]+?": as few characters as possible, at least one, none of them
  // "/".
  return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
}

// Turns one component's pattern text into parts. Literal text collects in m_pending_fixed_value
// until a group or the end forces it out, so that a whole stretch is encoded at once and not
// character by character. An instance serves one run() call, which moves the parts out.
class PatternParser {
 public:
  PatternParser(const Options& options, EncodingCallback encode)
      : m_options(options), m_encode(encode),
        m_segment_wildcard_regexp(generate_segment_wildcard_regexp(options)) {}

  Outcome<std::vector<Part>> run(std::string_view input) {
    auto tokens = Tokenizer{input, TokenizePolicy::Strict}.run();
    if (!tokens.ok()) return Failure{tokens.error()};
    m_tokens = std::move(tokens.value());
    while (m_index < m_tokens.size()) {
      // The character is taken before it is known whether a group follows, because it may be that
      // group's prefix. For a pathname "/a*", "/" goes to the pending text; then "a" is taken
      // together with "*", is not the prefix character, and joins it as "/a" before the wildcard
      // is added.
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? std::string{char_token->value} : std::string{};
        if (!prefix.empty() && prefix != m_options.prefix_code_point) {
          m_pending_fixed_value += prefix;
          prefix.clear();
        }
        if (!maybe_add_part_from_pending_fixed_value()) return failure();
        const Token* modifier_token = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, {}, modifier_token)) return failure();
        continue;
      }
      // The character is already consumed, so it has to be used here or it would be lost.
      const Token* fixed_token = char_token;
      if (!fixed_token) fixed_token = try_consume(TokenType::EscapedChar);
      if (fixed_token) {
        m_pending_fixed_value += fixed_token->value;
        continue;
      }
      if (try_consume(TokenType::Open)) {
        const std::string prefix = consume_text();
        name_token = try_consume(TokenType::Name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        // Without a name or wildcard in between, the first consume_text has already taken all the
        // text and this one returns nothing. add_part can therefore ignore the suffix of a plain
        // "{text}" group.
        const std::string suffix = consume_text();
        // Also reached by a nested "{", since consume_text stops there and the next token is not
        // Close.
        if (!try_consume(TokenType::Close)) return Failure{"a \"{\" group is not closed"};
        const Token* modifier_token = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier_token)) {
          return failure();
        }
        continue;
      }
      // What is left here is End or a token out of place, such as a "?" after plain text or a
      // stray "}". Pending text is flushed first, so nothing is missing when End finishes the
      // loop.
      if (!maybe_add_part_from_pending_fixed_value()) return failure();
      if (!try_consume(TokenType::End)) {
        return Failure{"unexpected \"" + std::string{m_tokens[m_index].value} + "\""};
      }
    }
    return std::move(m_parts);
  }

 private:
  Failure failure() const { return Failure{m_error}; }

  const Token* try_consume(TokenType type) {
    // m_index stays in range because End is the last token and is consumed only as the final step
    // of run(). The returned pointer stays valid as the token list no longer changes during
    // parsing.
    const Token& next = m_tokens[m_index];
    if (next.type != type) return nullptr;
    ++m_index;
    return &next;
  }
  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::OtherModifier)) return token;
    return try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    // After a name, "*" is left for try_consume_modifier: ":id*" is a repeated name, not a name
    // followed by a wildcard. In "**" the first star is the wildcard and the second its modifier.
    if (!name_token && !token) token = try_consume(TokenType::Asterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::Char);
      if (!token) token = try_consume(TokenType::EscapedChar);
      if (!token) break;
      result += token->value;
    }
    return result;
  }

  // Writes `out` only on success; on failure the callback's message is left in m_error for
  // failure() to hand on.
  bool encode(std::string_view text, std::string& out) {
    auto encoded = m_encode(text);
    if (!encoded.ok()) {
      m_error = encoded.error();
      return false;
    }
    out = std::move(encoded.value());
    return true;
  }

  bool maybe_add_part_from_pending_fixed_value() {
    if (m_pending_fixed_value.empty()) return true;
    Part part;
    if (!encode(m_pending_fixed_value, part.value)) return false;
    m_pending_fixed_value.clear();
    m_parts.push_back(std::move(part));
    return true;
  }

  bool add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    PartModifier modifier = PartModifier::None;
    if (modifier_token) {
      if (modifier_token->value == "?") modifier = PartModifier::Optional;
      else if (modifier_token->value == "*") modifier = PartModifier::ZeroOrMore;
      else if (modifier_token->value == "+") modifier = PartModifier::OneOrMore;
    }
    if (!name_token && !regexp_or_wildcard && modifier == PartModifier::None) {
      // A plain "{text}" group: more fixed text.
      m_pending_fixed_value += prefix;
      return true;
    }
    // A no-op for groups without braces, as run() has flushed already. For a "{...}" group this is
    // the only flush, and it keeps earlier text ahead of the group in m_parts.
    if (!maybe_add_part_from_pending_fixed_value()) return false;
    if (!name_token && !regexp_or_wildcard) {
      // "{text}?": fixed text with a modifier.
      if (prefix.empty()) return true;
      Part part;
      part.modifier = modifier;
      if (!encode(prefix, part.value)) return false;
      m_parts.push_back(std::move(part));
      return true;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = m_segment_wildcard_regexp;
    } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
      regexp_value = FULL_WILDCARD_REGEXP_VALUE;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    Part part;
    part.type = PartType::Regexp;
    part.modifier = modifier;
    // Classified by the regexp text, not by how it was written, so "(.*)" becomes the same full
    // wildcard as "*" and passes to_pieces, which refuses other regexp groups.
    if (regexp_value == m_segment_wildcard_regexp) {
      part.type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == FULL_WILDCARD_REGEXP_VALUE) {
      part.type = PartType::FullWildcard;
      regexp_value.clear();
    }
    part.value = std::move(regexp_value);
    if (name_token) {
      part.name = name_token->value;
      part.custom_name = true;
    } else {
      // Unnamed groups are numbered "0", "1" and so on. A name cannot start with a digit, so these
      // numbers never clash with a ":name".
      part.name = std::to_string(m_next_numeric_name++);
    }
    for (const Part& existing : m_parts) {
      // Fixed text parts have an empty name and a group never does, so only two groups can
      // collide, as in ":a/:a".
      if (existing.name == part.name) {
        m_error = "the group name \"" + part.name + "\" is used twice";
        return false;
      }
    }
    if (!encode(prefix, part.prefix) || !encode(suffix, part.suffix)) return false;
    m_parts.push_back(std::move(part));
    return true;
  }

  Options m_options;
  EncodingCallback m_encode;
  std::string m_segment_wildcard_regexp;
  std::vector<Token> m_tokens;
  std::vector<Part> m_parts;
  std::string m_pending_fixed_value;
  std::size_t m_index = 0;
  std::size_t m_next_numeric_name = 0;
  std::string m_error;
};

// The two longer strings are the UTF-8 bytes of U+2028 and U+2029, searched for as byte sequences.
bool is_line_terminator_free(std::string_view text) {
  // "." of the standard's regular expressions stops at LF, CR, U+2028, U+2029.
  return text.find_first_of("\n\r") == std::string_view::npos &&
         text.find("\xE2\x80\xA8") == std::string_view::npos &&
         text.find("\xE2\x80\xA9") == std::string_view::npos;
}

// Turns a part list into pieces, refusing the parts this matcher does not
// implement.
Outcome<std::vector<UrlPattern::Piece>> to_pieces(const std::vector<Part>& parts) {
  using Piece = UrlPattern::Piece;
  std::vector<Piece> pieces;
  auto add_text = [&pieces](const std::string& text) {
    if (text.empty()) return;
    if (!pieces.empty() && pieces.back().kind == Piece::Kind::Text) {
      pieces.back().text += text;
    } else {
      pieces.push_back(Piece{Piece::Kind::Text, text});
    }
  };
  for (const Part& part : parts) {
    // Tested before the type, because ":id" is also a segment wildcard and would otherwise get the
    // less helpful regular-expression message.
    if (part.custom_name) {
      return Failure{"named groups (\":" + part.name + "\") are not supported"};
    }
    if (part.type == PartType::Regexp || part.type == PartType::SegmentWildcard) {
      return Failure{"regular-expression groups are not supported"};
    }
    if (part.modifier != PartModifier::None) {
      return Failure{"modifiers (\"?\", \"*\", \"+\" after a group) are not supported"};
    }
    if (!is_line_terminator_free(part.value) || !is_line_terminator_free(part.prefix) ||
        !is_line_terminator_free(part.suffix)) {
      return Failure{"fixed text holds a line terminator"};
    }
    if (part.type == PartType::FixedText) {
      add_text(part.value);
      continue;
    }
    add_text(part.prefix);
    // Two wildcards in a row match the same inputs as one, so the second is dropped.
    if (pieces.empty() || pieces.back().kind != Piece::Kind::Wildcard) {
      pieces.push_back(Piece{Piece::Kind::Wildcard, {}});
    }
    add_text(part.suffix);
  }
  return pieces;
}

// "compile a component", for the supported parts.
Outcome<std::vector<UrlPattern::Piece>> compile_component(std::string_view input,
                                                          EncodingCallback encode,
                                                          const Options& options) {
  // The tokens are views into `input`, but the parts hold their own strings, so nothing returned
  // here depends on the caller's buffer.
  auto parts = PatternParser{options, encode}.run(input);
  if (!parts.ok()) return Failure{parts.error()};
  return to_pieces(parts.value());
}

// "protocol component matches a special scheme".
bool protocol_matches_a_special_scheme(const std::vector<UrlPattern::Piece>& protocol) {
  for (std::string_view scheme : SPECIAL_SCHEMES) {
    if (match_pieces(protocol, scheme)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Constructor string parsing ("parse a constructor string").

enum class ParserState : std::uint8_t {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done,
};

using Init = std::array<std::optional<std::string>, PATTERN_COMPONENT_COUNT>;

// Init, Authority and Done have no component of their own, so change_state stores nothing when it
// leaves them.
std::optional<PatternComponent> component_of(ParserState state) {
  switch (state) {
    case ParserState::Protocol: return PatternComponent::Protocol;
    case ParserState::Username: return PatternComponent::Username;
    case ParserState::Password: return PatternComponent::Password;
    case ParserState::Hostname: return PatternComponent::Hostname;
    case ParserState::Port: return PatternComponent::Port;
    case ParserState::Pathname: return PatternComponent::Pathname;
    case ParserState::Search: return PatternComponent::Search;
    case ParserState::Hash: return PatternComponent::Hash;
    default: return std::nullopt;
  }
}

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input) : m_input(input) {}

  Outcome<Init> run() {
    // Lenient, because URL separators such as ":" are not valid pattern syntax by themselves. Real
    // syntax errors surface later, when each component is tokenized strictly.
    auto tokens = Tokenizer{m_input, TokenizePolicy::Lenient}.run();
    if (!tokens.ok()) return Failure{tokens.error()};
    m_tokens = std::move(tokens.value());
    while (m_token_index < m_tokens.size()) {
      // Reset in each round; change_state and rewind set it to 0 because they have already put
      // m_token_index where reading must continue.
      m_token_increment = 1;
      if (m_tokens[m_token_index].type == TokenType::End) {
        if (m_state == ParserState::Init) {
          // No protocol terminator: a relative pattern.
          rewind();
          // Works only after the rewind, since the prefix tests look at the current token, which
          // is now the first one again.
          if (is_hash_prefix()) {
            change_state(ParserState::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(ParserState::Search, 1);
          } else {
            change_state(ParserState::Pathname, 0);
          }
          m_token_index += m_token_increment;
          continue;
        }
        if (m_state == ParserState::Authority) {
          // No "@": no username or password.
          rewind_and_set_state(ParserState::Hostname);
          m_token_index += m_token_increment;
          continue;
        }
        // The End token's index is the input length, so the last component runs to the end of the
        // string.
        change_state(ParserState::Done, 0);
        break;
      }
      // Tokens inside "{...}" are skipped, so a "/" or "#" in a group does not end a component.
      if (is_group_open()) {
        ++m_group_depth;
        m_token_index += m_token_increment;
        continue;
      }
      if (m_group_depth > 0) {
        if (is_group_close()) {
          --m_group_depth;
        } else {
          m_token_index += m_token_increment;
          continue;
        }
      }
      if (!step()) return Failure{m_error};
      m_token_index += m_token_increment;
    }
    // A hostname without a port means the default port.
    if (m_result[index(PatternComponent::Hostname)] && !m_result[index(PatternComponent::Port)]) {
      m_result[index(PatternComponent::Port)] = std::string{};
    }
    return std::move(m_result);
  }

 private:
  static std::size_t index(PatternComponent component) { return static_cast<std::size_t>(component); }

  bool step() {
    switch (m_state) {
      case ParserState::Init:
        if (is_protocol_suffix()) rewind_and_set_state(ParserState::Protocol);
        break;
      case ParserState::Protocol:
        if (is_protocol_suffix()) {
          // Needs m_token_index on the ":" and m_component_start on the protocol's first token, so
          // it has to run before change_state moves both.
          if (!compute_protocol_matches_a_special_scheme_flag()) return false;
          ParserState next_state = ParserState::Pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = ParserState::Authority;
            // Steps over ":", "/" and "/"; otherwise only the ":" is skipped.
            skip = 3;
          } else if (m_protocol_matches_a_special_scheme) {
            next_state = ParserState::Authority;
          }
          change_state(next_state, skip);
        }
        break;
      case ParserState::Authority:
        if (is_identity_terminator()) {
          rewind_and_set_state(ParserState::Username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(ParserState::Hostname);
        }
        break;
      case ParserState::Username:
        if (is_password_prefix()) {
          change_state(ParserState::Password, 1);
        } else if (is_identity_terminator()) {
          change_state(ParserState::Hostname, 1);
        }
        break;
      case ParserState::Password:
        if (is_identity_terminator()) change_state(ParserState::Hostname, 1);
        break;
      case ParserState::Hostname:
        if (is_ipv6_open()) {
          ++m_hostname_ipv6_bracket_depth;
        } else if (is_ipv6_close()) {
          --m_hostname_ipv6_bracket_depth;
        } else if (is_port_prefix() && m_hostname_ipv6_bracket_depth == 0) {
          change_state(ParserState::Port, 1);
        } else if (is_pathname_start()) {
          // Skips nothing, because the "/" is part of the pathname, while "?" and "#" are not part
          // of the search or hash.
          change_state(ParserState::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(ParserState::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(ParserState::Hash, 1);
        }
        break;
      case ParserState::Port:
        if (is_pathname_start()) {
          change_state(ParserState::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(ParserState::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(ParserState::Hash, 1);
        }
        break;
      case ParserState::Pathname:
        if (is_search_prefix()) {
          change_state(ParserState::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(ParserState::Hash, 1);
        }
        break;
      case ParserState::Search:
        if (is_hash_prefix()) change_state(ParserState::Hash, 1);
        break;
      case ParserState::Hash:
      case ParserState::Done:
        break;
    }
    return true;
  }

  void change_state(ParserState new_state, std::size_t skip) {
    using S = ParserState;
    auto in = [](S state, std::initializer_list<S> states) {
      for (S s : states) {
        if (s == state) return true;
      }
      return false;
    };
    // Has to come first: the string runs from m_component_start to the current token, and both are
    // overwritten at the end of this function.
    if (const auto component = component_of(m_state)) {
      m_result[index(*component)] = make_component_string();
    }
    if (m_state != S::Init && new_state != S::Done) {
      if (in(m_state, {S::Protocol, S::Authority, S::Username, S::Password}) &&
          in(new_state, {S::Port, S::Pathname, S::Search, S::Hash}) &&
          !m_result[index(PatternComponent::Hostname)]) {
        m_result[index(PatternComponent::Hostname)] = std::string{};
      }
      if (in(m_state, {S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port}) &&
          in(new_state, {S::Search, S::Hash}) && !m_result[index(PatternComponent::Pathname)]) {
        m_result[index(PatternComponent::Pathname)] =
            m_protocol_matches_a_special_scheme ? std::string{"/"} : std::string{};
      }
      if (in(m_state, {S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port,
                       S::Pathname}) &&
          new_state == S::Hash && !m_result[index(PatternComponent::Search)]) {
        m_result[index(PatternComponent::Search)] = std::string{};
      }
    }
    m_state = new_state;
    m_token_index += skip;
    m_component_start = m_token_index;
    m_token_increment = 0;
  }

  // Leaves m_component_start alone and stores no component, so the same tokens can be read again
  // under another state.
  void rewind() {
    m_token_index = m_component_start;
    m_token_increment = 0;
  }
  void rewind_and_set_state(ParserState state) {
    rewind();
    m_state = state;
  }

  const Token& get_safe_token(std::size_t i) const {
    if (i < m_tokens.size()) return m_tokens[i];
    // Lets the two-token lookahead for "//" run past the end; End has an empty value and matches
    // no separator.
    return m_tokens.back();  // the end token
  }
  bool is_non_special_pattern_char(std::size_t i, std::string_view value) const {
    const Token& token = get_safe_token(i);
    if (token.value != value) return false;
    // The type matters as well as the text: the regexp group "(/)" has the value "/" but is no
    // path separator, while the escaped "\/" is one.
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(m_token_index + 1, "/") &&
           is_non_special_pattern_char(m_token_index + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, "/"); }
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(m_token_index, "?")) return true;
    if (m_tokens[m_token_index].value != "?") return false;
    if (m_token_index == 0) return true;
    const Token& previous = get_safe_token(m_token_index - 1);
    return previous.type != TokenType::Name && previous.type != TokenType::Regexp &&
           previous.type != TokenType::Close && previous.type != TokenType::Asterisk;
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, "#"); }
  bool is_group_open() const { return m_tokens[m_token_index].type == TokenType::Open; }
  bool is_group_close() const { return m_tokens[m_token_index].type == TokenType::Close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(m_token_index, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(m_token_index, "]"); }

  std::string make_component_string() const {
    const Token& token = m_tokens[m_token_index];
    const std::size_t start = get_safe_token(m_component_start).index;
    return std::string{m_input.substr(start, token.index - start)};
  }

  bool compute_protocol_matches_a_special_scheme_flag() {
    const std::string protocol = make_component_string();
    auto component = compile_component(protocol, canonicalize_protocol, DEFAULT_OPTIONS);
    if (!component.ok()) {
      m_error = "protocol: " + component.error();
      return false;
    }
    if (protocol_matches_a_special_scheme(component.value())) m_protocol_matches_a_special_scheme = true;
    return true;
  }

  std::string_view m_input;
  std::vector<Token> m_tokens;
  Init m_result;
  std::size_t m_component_start = 0;
  std::size_t m_token_index = 0;
  std::size_t m_token_increment = 1;
  std::size_t m_group_depth = 0;
  int m_hostname_ipv6_bracket_depth = 0;
  bool m_protocol_matches_a_special_scheme = false;
  ParserState m_state = ParserState::Init;
  std::string m_error;
};

// "hostname pattern is an IPv6 address".
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  // Guarantees that both input[0] and input[1] can be read.
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

// One component of "create": its encoding callback and options.
struct CompileStep {
  PatternComponent component;
  EncodingCallback encode;
  const Options* options;
};

std::string quoted(std::string_view text) { return "\"" + std::string{text} + "\""; }

}  // namespace

bool match_pieces(const std::vector<UrlPattern::Piece>& pieces, std::string_view input) {
  using Kind = UrlPattern::Piece::Kind;
  bool has_wildcard = false;
  for (const auto& piece : pieces) has_wildcard = has_wildcard || piece.kind == Kind::Wildcard;
  // Covers an empty piece list too, which matches only an empty input. Past this point the list
  // holds a wildcard, so front() and back() are valid.
  if (!has_wildcard) {
    std::string whole;
    for (const auto& piece : pieces) whole += piece.text;
    return input == whole;
  }
  // Fixed text never holds a line terminator, so a line terminator anywhere
  // in the input would have to be matched by a wildcard, which cannot.
  if (!is_line_terminator_free(input)) return false;
  std::size_t first = 0;
  std::size_t last = pieces.size();
  std::string_view rest = input;
  if (pieces.front().kind == Kind::Text) {
    if (!rest.starts_with(pieces.front().text)) return false;
    rest.remove_prefix(pieces.front().text.size());
    ++first;
  }
  if (pieces.back().kind == Kind::Text) {
    // Tested on what the leading text has left, so the two ends cannot overlap: for "ab*ba" and
    // the input "aba" only "a" remains, which does not end with "ba".
    if (!rest.ends_with(pieces.back().text)) return false;
    rest.remove_suffix(pieces.back().text.size());
    --last;
  }
  // Between the anchored ends: wildcards and text alternate; taking each
  // text at its leftmost place leaves the most room for the rest.
  for (std::size_t i = first; i < last; ++i) {
    if (pieces[i].kind != Kind::Text) continue;
    // For "/a*b*c" and "/axbybzc" the ends leave "xbybz". "b" is found at 1, "ybz" remains, and
    // the last wildcard takes it. Leftover input is fine, because a wildcard borders the end of
    // this middle section.
    const std::size_t at = rest.find(pieces[i].text);
    if (at == std::string_view::npos) return false;
    rest.remove_prefix(at + pieces[i].text.size());
  }
  return true;
}

UrlPatternResult UrlPattern::compile(std::string_view constructor_string) {
  auto refuse = [constructor_string](std::string_view why) {
    return UrlPatternResult{std::nullopt, "URL pattern " + quoted(constructor_string) + ": " + std::string{why}};
  };
  // Checked first, since the tokenizer and the name rules work on single bytes.
  if (!is_ascii(constructor_string)) {
    return refuse("non-ASCII pattern text is not supported (write hosts in their ASCII form)");
  }
  auto parsed = ConstructorStringParser{constructor_string}.run();
  if (!parsed.ok()) return refuse(parsed.error());
  Init& init = parsed.value();
  if (!init[static_cast<std::size_t>(PatternComponent::Protocol)]) {
    return refuse("relative patterns (without a protocol) are not supported");
  }

  // "process a URLPatternInit" for a pattern: the protocol loses a trailing
  // ":", the search a leading "?", the hash a leading "#".
  auto strip = [&init](PatternComponent component, char c, bool leading) {
    auto& value = init[static_cast<std::size_t>(component)];
    if (!value || value->empty()) return;
    if (leading && value->front() == c) value->erase(0, 1);
    if (!leading && value->back() == c) value->pop_back();
  };
  strip(PatternComponent::Protocol, ':', false);
  strip(PatternComponent::Search, '?', true);
  strip(PatternComponent::Hash, '#', true);

  UrlPattern pattern;
  for (std::size_t i = 0; i < PATTERN_COMPONENT_COUNT; ++i) {
    // Unset components match anything. The strings are moved out of `init`, so `strip` has to be
    // done by now.
    pattern.m_patterns[i] = init[i] ? std::move(*init[i]) : std::string{"*"};
  }
  auto& protocol = pattern.m_patterns[static_cast<std::size_t>(PatternComponent::Protocol)];
  auto& port = pattern.m_patterns[static_cast<std::size_t>(PatternComponent::Port)];
  // Compares the pattern texts as written, so "http" with "80" gets an empty port, but a protocol
  // holding a wildcard or group is not one scheme and keeps its port.
  if (const auto default_for_protocol = default_port(protocol);
      default_for_protocol && is_special_scheme(protocol) && port == std::to_string(*default_for_protocol)) {
    port.clear();
  }

  // Returns the error text, or nullopt on success, the reverse of the usual truth test. Only a
  // successful compile writes m_pieces.
  auto compile_into = [&pattern](PatternComponent component, EncodingCallback encode,
                                 const Options& options) -> std::optional<std::string> {
    const auto i = static_cast<std::size_t>(component);
    auto pieces = compile_component(pattern.m_patterns[i], encode, options);
    if (!pieces.ok()) return std::string{component_name(component)} + ": " + pieces.error();
    pattern.m_pieces[i] = std::move(pieces.value());
    return std::nullopt;
  };
  const std::string& hostname = pattern.m_patterns[static_cast<std::size_t>(PatternComponent::Hostname)];
  // Chosen by the pattern text before compiling, because the callback sees single stretches of
  // fixed text and could not tell that a stretch belongs to an IPv6 address.
  const EncodingCallback hostname_encoding =
      hostname_pattern_is_an_ipv6_address(hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname;
  const std::array<CompileStep, 5> before_path{{
      {PatternComponent::Protocol, canonicalize_protocol, &DEFAULT_OPTIONS},
      {PatternComponent::Username, canonicalize_userinfo, &DEFAULT_OPTIONS},
      {PatternComponent::Password, canonicalize_userinfo, &DEFAULT_OPTIONS},
      {PatternComponent::Hostname, hostname_encoding, &HOSTNAME_OPTIONS},
      {PatternComponent::Port, canonicalize_port, &DEFAULT_OPTIONS},
  }};
  for (const CompileStep& step : before_path) {
    if (auto error = compile_into(step.component, step.encode, *step.options)) return refuse(*error);
  }
  // A protocol with a wildcard passes if any special scheme fits it, so "*" is accepted. It has to
  // come after the loop above, which fills the protocol's pieces, and before the pathname, whose
  // callback assumes a path starting with "/".
  if (!protocol_matches_a_special_scheme(pattern.m_pieces[static_cast<std::size_t>(PatternComponent::Protocol)])) {
    return refuse("patterns for non-special schemes (opaque paths) are not supported");
  }
  const std::array<CompileStep, 3> from_path{{
      {PatternComponent::Pathname, canonicalize_pathname, &PATHNAME_OPTIONS},
      {PatternComponent::Search, canonicalize_search, &DEFAULT_OPTIONS},
      {PatternComponent::Hash, canonicalize_hash, &DEFAULT_OPTIONS},
  }};
  for (const CompileStep& step : from_path) {
    if (auto error = compile_into(step.component, step.encode, *step.options)) return refuse(*error);
  }
  return UrlPatternResult{std::move(pattern), {}};
}

// All components have to match. An absent host, port, query or fragment is compared as empty text,
// so the pattern cannot tell a missing query from an empty one. The string made for the port is a
// temporary that lives until the whole expression is done, long enough for the view passed to
// match_pieces.
bool UrlPattern::test(const Url& url) const {
  auto matches = [this](PatternComponent component, std::string_view input) {
    return match_pieces(m_pieces[static_cast<std::size_t>(component)], input);
  };
  const auto port = url.port();
  return matches(PatternComponent::Protocol, url.scheme()) &&
         matches(PatternComponent::Username, url.username()) &&
         matches(PatternComponent::Password, url.password()) &&
         matches(PatternComponent::Hostname, url.host().value_or(std::string_view{})) &&
         matches(PatternComponent::Port, port ? std::to_string(*port) : std::string{}) &&
         matches(PatternComponent::Pathname, url.path()) &&
         matches(PatternComponent::Search, url.query().value_or(std::string_view{})) &&
         matches(PatternComponent::Hash, url.fragment().value_or(std::string_view{}));
}

}  // namespace velmoria::url
