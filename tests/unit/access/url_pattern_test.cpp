#include "url/pattern/url_pattern.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velmoria::url {
namespace {

using C = PatternComponent;

UrlPattern compiled(std::string_view text) {
  auto result = UrlPattern::compile(text);
  EXPECT_TRUE(result.ok()) << text << ": " << result.error;
  if (!result) ADD_FAILURE() << "cannot continue without the pattern";
  return result ? std::move(*result.pattern) : UrlPattern{};
}

// ---------------------------------------------------------------------------
// Which components a constructor string gives, and the defaults of the rest.

struct ComponentsCase {
  const char* pattern;
  std::array<const char*, PATTERN_COMPONENT_COUNT> components;  // standard order
  const char* why;
};

void PrintTo(const ComponentsCase& c, std::ostream* os) { *os << c.pattern; }

class ConstructorStringTest : public ::testing::TestWithParam<ComponentsCase> {};

TEST_P(ConstructorStringTest, SplitsComponentsAndFillsDefaults) {
  const auto& c = GetParam();
  const UrlPattern pattern = compiled(c.pattern);
  for (std::size_t i = 0; i < PATTERN_COMPONENT_COUNT; ++i) {
    EXPECT_EQ(pattern.component_pattern(static_cast<C>(i)), c.components[i])
        << c.pattern << " component " << i << " (" << c.why << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, ConstructorStringTest,
    ::testing::Values(
        // protocol, username, password, hostname, port, pathname, search, hash
        ComponentsCase{"https://velmoria.com/*",
                       {"https", "*", "*", "velmoria.com", "", "/*", "*", "*"},
                       "user info, search and hash absent: wildcards; hostname without port: "
                       "the default port only"},
        ComponentsCase{"https://velmoria.com",
                       {"https", "*", "*", "velmoria.com", "", "*", "*", "*"},
                       "no path given: every later component is a wildcard"},
        ComponentsCase{"https://velmoria.com/meet",
                       {"https", "*", "*", "velmoria.com", "", "/meet", "*", "*"},
                       "a path without search or hash leaves both wildcards"},
        ComponentsCase{"https://velmoria.com/?x=1",
                       {"https", "*", "*", "velmoria.com", "", "/", "x=1", "*"},
                       "a given search: the hash after it stays a wildcard"},
        ComponentsCase{"https://velmoria.com/#top",
                       {"https", "*", "*", "velmoria.com", "", "/", "", "top"},
                       "a hash right after the path makes the skipped search empty"},
        ComponentsCase{"https://velmoria.com?x",
                       {"https", "*", "*", "velmoria.com", "", "/", "x", "*"},
                       "search right after the host: the skipped path becomes \"/\" (special scheme)"},
        ComponentsCase{"https://ann@velmoria.com/*",
                       {"https", "ann", "*", "velmoria.com", "", "/*", "*", "*"},
                       "a given username; the password stays a wildcard"},
        ComponentsCase{"https://ann\\:pw@velmoria.com/*",
                       {"https", "ann", "pw", "velmoria.com", "", "/*", "*", "*"},
                       "both given; the colon is escaped, since \":pw\" would be a named group"},
        ComponentsCase{"https://velmoria.com:8443/*",
                       {"https", "*", "*", "velmoria.com", "8443", "/*", "*", "*"}, "explicit port"},
        ComponentsCase{"https://velmoria.com:443/*",
                       {"https", "*", "*", "velmoria.com", "", "/*", "*", "*"},
                       "the scheme's default port is written as the empty port"},
        ComponentsCase{"https://*:*",
                       {"https", "*", "*", "*", "*", "*", "*", "*"}, "any host on any port"},
        ComponentsCase{"https://[\\:\\:1]:8080/*",
                       {"https", "*", "*", "[\\:\\:1]", "8080", "/*", "*", "*"},
                       "colons inside brackets (escaped, as pattern syntax needs) are not a port prefix"}));

// ---------------------------------------------------------------------------
// What "https://velmoria.com/*" matches, component by component.

struct MatchCase {
  const char* url;
  bool matches;
  const char* why;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.url; }

class ServicePatternTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ServicePatternTest, MatchesPerComponent) {
  const auto& c = GetParam();
  static const UrlPattern pattern = compiled("https://velmoria.com/*");
  const auto url = Url::parse(c.url);
  ASSERT_TRUE(url.has_value()) << c.url;
  EXPECT_EQ(pattern.test(*url), c.matches) << c.url << " (" << c.why << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServicePatternTest,
    ::testing::Values(
        MatchCase{"https://velmoria.com/", true, "pathname \"/\" is \"/\" + an empty wildcard"},
        MatchCase{"https://velmoria.com", true, "the parser gives the path \"/\""},
        MatchCase{"https://velmoria.com/meet/r/abc", true, "\"*\" in the path spans \"/\""},
        MatchCase{"https://velmoria.com/?q=1", true, "search defaults to \"*\""},
        MatchCase{"https://velmoria.com/?", true, "an empty query matches the search wildcard"},
        MatchCase{"https://velmoria.com/a#frag", true, "hash defaults to \"*\""},
        MatchCase{"https://velmoria.com/a?b=c#d", true, "both together"},
        MatchCase{"https://user@velmoria.com/", true, "username defaults to \"*\""},
        MatchCase{"https://user:secret@velmoria.com/", true, "password defaults to \"*\""},
        MatchCase{"https://velmoria.com:443/", true,
                  "the parser drops the default port, so the URL's port is empty"},
        MatchCase{"https://velmoria.com:8443/", false,
                  "a hostname without a port means the empty (default) port, not any port"},
        MatchCase{"https://velmoria.com:80/", false, "80 is not https's default port"},
        MatchCase{"https://velmoria.com:0/", false, "port \"0\" is not empty"},
        MatchCase{"HTTPS://VELMORIA.COM/X", true, "the parser lower-cases scheme and host"},
        MatchCase{"https://velmoria.com\\meet", true, "a backslash is a path slash in https"},
        MatchCase{"http://velmoria.com/", false, "protocol is exactly https"},
        MatchCase{"wss://velmoria.com/", false, "protocol is exactly https"},
        MatchCase{"https://www.velmoria.com/", false, "hostname is exact text, no subdomains"},
        MatchCase{"https://app.velmoria.com/", false, "hostname is exact text, no subdomains"},
        MatchCase{"https://velmoria.com./", false, "a trailing dot is another host string"},
        MatchCase{"https://velmoria.com.evil.example/", false, "no prefix match on the host"},
        MatchCase{"https://velmoria.com@evil.example/", false,
                  "the text before \"@\" is user info; the host is evil.example"},
        MatchCase{"https://evil.example/velmoria.com/", false, "the host decides, not the path"},
        MatchCase{"https://xn--velmoria-9za.com/", false, "a look-alike IDNA host is another host"}));

// ---------------------------------------------------------------------------
// Other shapes the matcher supports: fixed text and wildcards anywhere.

struct PatternCase {
  const char* pattern;
  const char* url;
  bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.pattern << " vs " << c.url; }

class PatternShapeTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternShapeTest, Matches) {
  const auto& c = GetParam();
  const UrlPattern pattern = compiled(c.pattern);
  const auto url = Url::parse(c.url);
  ASSERT_TRUE(url.has_value()) << c.url;
  EXPECT_EQ(pattern.test(*url), c.matches) << c.pattern << " vs " << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PatternShapeTest,
    ::testing::Values(
        PatternCase{"https://*.velmoria.com/*", "https://app.velmoria.com/x", true},
        PatternCase{"https://*.velmoria.com/*", "https://velmoria.com/x", false},
        PatternCase{"https://velmoria.com/meet/*", "https://velmoria.com/meet/1", true},
        PatternCase{"https://velmoria.com/meet/*", "https://velmoria.com/meeting", false},
        PatternCase{"https://velmoria.com/meet", "https://velmoria.com/meet", true},
        PatternCase{"https://velmoria.com/meet", "https://velmoria.com/meet/", false},
        PatternCase{"https://velmoria.com/a/*/c", "https://velmoria.com/a/b/b/c", true},
        PatternCase{"https://velmoria.com/a/*/c", "https://velmoria.com/a/c", false},
        // After "*" a "?" is a modifier; an escaped one starts the search.
        PatternCase{"https://velmoria.com/*\\?x=1", "https://velmoria.com/p?x=1", true},
        PatternCase{"https://velmoria.com/*\\?x=1", "https://velmoria.com/p?x=2", false},
        PatternCase{"https://velmoria.com/*\\?x=1", "https://velmoria.com/p", false},
        PatternCase{"https://velmoria.com/#top", "https://velmoria.com/#top", true},
        PatternCase{"https://velmoria.com/#top", "https://velmoria.com/?q#top", false},
        PatternCase{"https://velmoria.com:8443/*", "https://velmoria.com:8443/", true},
        PatternCase{"https://velmoria.com:8443/*", "https://velmoria.com/", false},
        PatternCase{"https://velmoria.com:*/*", "https://velmoria.com:8443/", true},
        PatternCase{"https://velmoria.com:*/*", "https://velmoria.com/", true},
        PatternCase{"https://ann@velmoria.com/*", "https://ann@velmoria.com/", true},
        PatternCase{"https://ann@velmoria.com/*", "https://velmoria.com/", false},
        // Escapes and plain groups are fixed text.
        PatternCase{"https://velmoria.com/a\\*b", "https://velmoria.com/a*b", true},
        PatternCase{"https://velmoria.com/a\\*b", "https://velmoria.com/axb", false},
        PatternCase{"https://velmoria.com/{meet}/*", "https://velmoria.com/meet/x", true},
        // Canonicalisation of the pattern's fixed text.
        PatternCase{"HTTPS://VELMORIA.COM/*", "https://velmoria.com/", true},
        PatternCase{"https://velmoria.com/a b", "https://velmoria.com/a%20b", true},
        PatternCase{"https://velmoria.com/caf%C3%A9", "https://velmoria.com/caf\xC3\xA9", true},
        PatternCase{"https://velmoria.com/a/../b", "https://velmoria.com/b", true},
        PatternCase{"https://us er@velmoria.com/*", "https://us%20er@velmoria.com/", true},
        PatternCase{"https://velmoria.com/*\\?a b", "https://velmoria.com/?a%20b", true},
        PatternCase{"https://velmoria.com/*#a b", "https://velmoria.com/#a%20b", true},
        PatternCase{"https://[\\:\\:1]/*", "https://[0:0::1]/", true},
        PatternCase{"https://[\\:\\:1]/*", "https://[::2]/", false}));

TEST(UrlPatternPieces, PathWildcardCompilesToSlashThenWildcard) {
  const UrlPattern pattern = compiled("https://velmoria.com/*");
  using K = UrlPattern::Piece::Kind;
  const std::vector<UrlPattern::Piece> path{{K::Text, "/"}, {K::Wildcard, {}}};
  EXPECT_EQ(pattern.component_pieces(C::Pathname), path);
  const std::vector<UrlPattern::Piece> host{{K::Text, "velmoria.com"}};
  EXPECT_EQ(pattern.component_pieces(C::Hostname), host);
  EXPECT_TRUE(pattern.component_pieces(C::Port).empty());  // matches only ""
}

// ---------------------------------------------------------------------------
// Beyond the supported subset: refused, with a reason.

struct RefusedCase {
  const char* pattern;
  const char* reason;  // a part of the error text
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.pattern; }

class RefusedPatternTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPatternTest, FailsToCompileWithReason) {
  const auto& c = GetParam();
  const auto result = UrlPattern::compile(c.pattern);
  EXPECT_FALSE(result.ok()) << c.pattern;
  EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.pattern << ": " << result.error;
  EXPECT_NE(result.error.find(c.pattern), std::string::npos) << "names the pattern: " << result.error;
}

INSTANTIATE_TEST_SUITE_P(
    Unsupported, RefusedPatternTest,
    ::testing::Values(RefusedCase{"https://velmoria.com/:room", "named groups"},
                      // ":pw" is a named group, not a password, in pattern syntax.
                      RefusedCase{"https://ann:pw@velmoria.com/*", "named groups"},
                      // A bare ":" in a hostname must be escaped.
                      RefusedCase{"https://[::1]/*", "invalid pattern syntax"},
                      RefusedCase{"https://:sub.velmoria.com/*", "named groups"},
                      RefusedCase{"https://velmoria.com/(\\d+)", "regular-expression"},
                      RefusedCase{"https://velmoria.com/(.*)?", "modifiers"},
                      RefusedCase{"https://velmoria.com/{meet}?", "modifiers"},
                      RefusedCase{"https://velmoria.com/**", "modifiers"},
                      RefusedCase{"/meet/*", "relative"},
                      RefusedCase{"data:*", "non-special"},
                      RefusedCase{"https://velmoria.com:99999/*", "port"},
                      RefusedCase{"https://velmoria.com/*?x=1", "modifiers"},
                      RefusedCase{"https://velm oria.com/*", "hostname"},
                      RefusedCase{"https://velmoria.com/{meet", "not closed"},
                      RefusedCase{"https://velmoria.com/a(", "invalid pattern syntax"},
                      RefusedCase{"https://v\xC3\xA9lmoria.com/*", "non-ASCII"}));

// ---------------------------------------------------------------------------
// The piece matcher on its own.

TEST(MatchPieces, AnchorsBothEndsAndBacktracksOverWildcards) {
  using K = UrlPattern::Piece::Kind;
  const std::vector<UrlPattern::Piece> a_star_b_star_c{
      {K::Text, "a"}, {K::Wildcard, {}}, {K::Text, "b"}, {K::Wildcard, {}}, {K::Text, "c"}};
  EXPECT_TRUE(match_pieces(a_star_b_star_c, "abc"));
  EXPECT_TRUE(match_pieces(a_star_b_star_c, "axxbyybc"));
  EXPECT_FALSE(match_pieces(a_star_b_star_c, "axxbyy"));
  EXPECT_FALSE(match_pieces(a_star_b_star_c, "xabc"));
  EXPECT_FALSE(match_pieces(a_star_b_star_c, "ac"));
  const std::vector<UrlPattern::Piece> aba{{K::Text, "ab"}, {K::Wildcard, {}}, {K::Text, "ba"}};
  EXPECT_FALSE(match_pieces(aba, "aba")) << "prefix and suffix may not overlap";
  EXPECT_TRUE(match_pieces(aba, "abba"));
  EXPECT_TRUE(match_pieces({}, ""));
  EXPECT_FALSE(match_pieces({}, "x")) << "an empty component matches only the empty string";
}

TEST(MatchPieces, WildcardStopsAtLineTerminators) {
  using K = UrlPattern::Piece::Kind;
  const std::vector<UrlPattern::Piece> any{{K::Wildcard, {}}};
  EXPECT_TRUE(match_pieces(any, "anything at all"));
  EXPECT_FALSE(match_pieces(any, "a\nb"));
  EXPECT_FALSE(match_pieces(any, "a\rb"));
  EXPECT_FALSE(match_pieces(any, "a\xE2\x80\xA8" "b"));
}

}  // namespace
}  // namespace velmoria::url
