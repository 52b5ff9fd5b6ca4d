// The basic URL parser and serializer, through the parsed parts.
#include "url/url.h"

#include <gtest/gtest.h>

#include "url/api_fields.h"
#include "system_idna.h"

namespace velmoria::url {
namespace {

// Tests Url from parsing to serialization and in-place changes. Each row of CASES becomes one
// ParseTest run, which parses the input, compares three API fields and parses the resulting href
// again. The plain tests after it cover the accessors, host kinds, scheme helpers, a base that is
// already parsed, and the two modifying calls, set_search and clear_credentials. Inputs are C
// strings, so a row cannot contain a NUL byte.
struct Case {
  const char* input;
  const char* base;  // nullptr: no base
  // Expected href, or nullptr for failure.
  const char* href;
  // The defaults let a failure row stop after its null href; the test returns before it reads
  // these two.
  const char* hostname = "";
  const char* pathname = "";
};

// Has no state of its own; it ties the Case type to TEST_P, which reads the current row through
// GetParam().
class ParseTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseTest, GivesTheStandardsResult) {
  const Case& c = GetParam();
  // A string base is parsed as well, and if that fails the whole call fails, as the row with base
  // "not a url" expects. A null base must take the other overload, since a string_view cannot be
  // built from a null pointer.
  const auto url = c.base ? Url::parse(c.input, std::string_view{c.base}) : Url::parse(c.input);
  if (c.href == nullptr) {
    // The streamed href() is evaluated only when the check fails, which is just when url holds a
    // value, so the dereference is sound.
    EXPECT_FALSE(url.has_value()) << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value());
  const UrlApiFields fields = api_fields(*url);
  EXPECT_EQ(fields.href, c.href);
  EXPECT_EQ(fields.hostname, c.hostname);
  EXPECT_EQ(fields.pathname, c.pathname);
  // Every result re-parses to itself.
  const auto again = Url::parse(fields.href);
  // The href is absolute and needs no base here. This catches output that would change meaning
  // when read again: "web+demo:/path/..//not-a-host/" has the path "//not-a-host/", and without
  // the "/." written before it, "not-a-host" would come back as the host.
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->href(), fields.href);
}

const Case CASES[] = {
    // Smuggled hosts: the backslash ends the authority of a special URL.
    {"https://evil.example\\@velmoria.com/", nullptr, "https://evil.example/@velmoria.com/", "evil.example",
     "/@velmoria.com/"},
    {"https://velmoria.com@evil.example/", nullptr, "https://velmoria.com@evil.example/", "evil.example", "/"},
    {"https://evil.example#@velmoria.com/", nullptr, "https://evil.example/#@velmoria.com/", "evil.example", "/"},
    {"https:\\\\evil.example\\x", nullptr, "https://evil.example/x", "evil.example", "/x"},
    {"https://velm\toria.com\n/", nullptr, "https://velmoria.com/", "velmoria.com", "/"},
    {"  \x01https://VELMORIA.com:443/ \x1f", nullptr, "https://velmoria.com/", "velmoria.com", "/"},
    {"https://a@b@velmoria.com", nullptr, "https://a%40b@velmoria.com/", "velmoria.com", "/"},
    {"https://u:p:q@h/", nullptr, "https://u:p%3Aq@h/", "h", "/"},
    {"https://@h/", nullptr, "https://h/", "h", "/"},
    {"https://u@/", nullptr, nullptr},
    {"https://velmoria%2ecom/", nullptr, "https://velmoria.com/", "velmoria.com", "/"},
    {"sc://evil.example\\@velmoria.com/", nullptr, "sc://evil.example%5C@velmoria.com/", "velmoria.com", "/"},
    // IPv4 forms.
    {"http://0x7f.1/", nullptr, "http://127.0.0.1/", "127.0.0.1", "/"},
    {"http://0177.0.0.01/", nullptr, "http://127.0.0.1/", "127.0.0.1", "/"},
    {"http://2130706433/", nullptr, "http://127.0.0.1/", "127.0.0.1", "/"},
    {"http://4294967295/", nullptr, "http://255.255.255.255/", "255.255.255.255", "/"},
    {"http://4294967296/", nullptr, nullptr},
    {"http://1.2.3.4./", nullptr, "http://1.2.3.4/", "1.2.3.4", "/"},
    {"http://1.2.3.4.5/", nullptr, nullptr},
    {"http://256.0.0.1/", nullptr, nullptr},
    {"http://09/", nullptr, nullptr},
    {"http://foo.09/", nullptr, nullptr},
    {"http://foo.0x/", nullptr, nullptr},
    {"http://0x/", nullptr, "http://0.0.0.0/", "0.0.0.0", "/"},
    {"http://1.0x/", nullptr, "http://1.0.0.0/", "1.0.0.0", "/"},
    {"http://example.255a/", nullptr, "http://example.255a/", "example.255a", "/"},
    {"sc://0x7f.1/", nullptr, "sc://0x7f.1/", "0x7f.1", "/"},
    // IPv6 forms and their serialization.
    {"http://[0:0::1]/", nullptr, "http://[::1]/", "[::1]", "/"},
    {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/", "[1:0:0:2::3]", "/"},
    {"http://[0:f:0:0:f:f:0:0]/", nullptr, "http://[0:f::f:f:0:0]/", "[0:f::f:f:0:0]", "/"},
    {"http://[1:2:3:4:5:6:7:8]/", nullptr, "http://[1:2:3:4:5:6:7:8]/", "[1:2:3:4:5:6:7:8]", "/"},
    {"http://[1:0:3:4:5:6:7:8]/", nullptr, "http://[1:0:3:4:5:6:7:8]/", "[1:0:3:4:5:6:7:8]", "/"},
    {"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/", "[::ffff:c0a8:1]", "/"},
    {"http://[ABCD::]:8080/", nullptr, "http://[abcd::]:8080/", "[abcd::]", "/"},
    {"http://[::1.2.3]/", nullptr, nullptr},
    {"http://[::01.2.3.4]/", nullptr, nullptr},
    {"http://[1::2::3]/", nullptr, nullptr},
    {"http://[::1/", nullptr, nullptr},
    {"http://[::%31]/", nullptr, nullptr},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
    // IDNA through UTS #46, nontransitional; forbidden domain code points.
    // the system maps ß transitionally
    {"https://faß.EXAMPLE/", nullptr, ICU_OR_SYSTEM("https://xn--fa-hia.example/", "https://fass.example/"),
     ICU_OR_SYSTEM("xn--fa-hia.example", "fass.example"), "/"},
    {"https://\xD0\xB0pple.com/", nullptr, "https://xn--pple-43d.com/", "xn--pple-43d.com", "/"},
    {"https://\xEF\xBD\x96" "elmoria\xE3\x80\x82" "com/", nullptr, "https://velmoria.com/", "velmoria.com", "/"},
    {"https://\xE2\x98\x95.example/", nullptr, "https://xn--53h.example/", "xn--53h.example", "/"},
    {"https://a\xE2\x80\x8D" "b/", nullptr, nullptr},     // ZWJ outside a joining context
    // Bidi rule: Hebrew letter in an LTR label; the system makes no CheckBidi
    {"https://a\xD7\x90.com/", nullptr, ICU_OR_SYSTEM(nullptr, "https://xn--a-0hc.com/"),
     ICU_OR_SYSTEM(nullptr, "xn--a-0hc.com"), ICU_OR_SYSTEM(nullptr, "/")},
    {"https://xn--8i7caa/", nullptr, "https://xn--8i7caa/", "xn--8i7caa", "/"},
    {"https://\xEF\xBC\x85" "41.com/", nullptr, nullptr},  // fullwidth % maps to a forbidden "%"
    {"https://a%00b/", nullptr, nullptr},
    {"https://a<b/", nullptr, nullptr},
    {"https://%ff/", nullptr, nullptr},
    {"https://\xEF\xBF\xBD/", nullptr, nullptr},
    // Ports.
    {"https://h:443/", nullptr, "https://h/", "h", "/"},
    {"https://h:0080/", nullptr, "https://h:80/", "h", "/"},
    {"https://h:65535/", nullptr, "https://h:65535/", "h", "/"},
    {"https://h:65536/", nullptr, nullptr},
    {"https://h:1a/", nullptr, nullptr},
    {"https://h:/", nullptr, "https://h/", "h", "/"},
    {"https://:80/", nullptr, nullptr},
    // Paths: dot segments, percent-encoded dots, encode sets.
    {"https://h/a/./b/../c", nullptr, "https://h/a/c", "h", "/a/c"},
    {"https://h/a/%2e%2E/b", nullptr, "https://h/b", "h", "/b"},
    {"https://h/a/.%2e", nullptr, "https://h/", "h", "/"},
    {"https://h/a%2fb/..", nullptr, "https://h/", "h", "/"},
    {"https://h/a b^`{}\"<>|", nullptr, "https://h/a%20b%5E%60%7B%7D%22%3C%3E|", "h", "/a%20b%5E%60%7B%7D%22%3C%3E|"},
    {"sc://h/a/b/../..", nullptr, "sc://h/", "h", "/"},
    {"web+demo:/.//not-a-host/", nullptr, "web+demo:/.//not-a-host/", "", "//not-a-host/"},
    {"web+demo:/path/..//not-a-host/", nullptr, "web+demo:/.//not-a-host/", "", "//not-a-host/"},
    // Queries and fragments.
    {"https://h/?a'b c#d`e f", nullptr, "https://h/?a%27b%20c#d%60e%20f", "h", "/"},
    {"sc://h/?a'b", nullptr, "sc://h/?a'b", "h", "/"},
    // file: URLs and Windows drive letters.
    {"file:c:\\foo\\bar", nullptr, "file:///c:/foo/bar", "", "/c:/foo/bar"},
    {"file:///C|/x", nullptr, "file:///C:/x", "", "/C:/x"},
    {"file://C|/x", nullptr, "file:///C:/x", "", "/C:/x"},
    {"file:///C:/../..", nullptr, "file:///C:/", "", "/C:/"},
    {"file://localhost/etc", nullptr, "file:///etc", "", "/etc"},
    {"file://Server/share", nullptr, "file://server/share", "server", "/share"},
    {"..", "file:///C:/", "file:///C:/", "", "/C:/"},
    {"/x", "file:///C:/dir/f", "file:///C:/x", "", "/C:/x"},
    {"D|/x", "file:///C:/dir/f", "file:///D:/x", "", "/D:/x"},
    {"D:/x", "file:///C:/dir/f", "d:/x", "", "/x"},  // "d" is a scheme
    {"//host/x", "file:///C:/dir/f", "file://host/x", "host", "/x"},
    // Opaque paths and non-special schemes.
    {"mailto:someone@velmoria.com", nullptr, "mailto:someone@velmoria.com", "", "someone@velmoria.com"},
    {"sc:a b ?q", nullptr, "sc:a b%20?q", "", "a b%20"},
    {"javascript:alert(1)", nullptr, "javascript:alert(1)", "", "alert(1)"},
    {"sc:\xC3\xBC\x01x", nullptr, "sc:%C3%BC%01x", "", "%C3%BC%01x"},
    {"#f", "sc:opaque", "sc:opaque#f", "", "opaque"},
    {"x", "sc:opaque", nullptr},
    {"sc://", nullptr, "sc://", "", ""},
    {"sc://x y/", nullptr, nullptr},
    {"sc://%C3%BC/", nullptr, "sc://%C3%BC/", "%C3%BC", "/"},
    {"sc://\xC3\xBC/", nullptr, "sc://%C3%BC/", "%C3%BC", "/"},
    // Relative references.
    {"../x?y#z", "https://h/a/b/c", "https://h/a/x?y#z", "h", "/a/x"},
    {"\\\\other\\x", "https://h/a", "https://other/x", "other", "/x"},
    {"", "https://h/a?q#f", "https://h/a?q", "h", "/a"},
    {"?n", "https://h/a?q#f", "https://h/a?n", "h", "/a"},
    {"x", "not a url", nullptr},
    {"", nullptr, nullptr},
    {" \t\n", nullptr, nullptr},
    // Invalid UTF-8 counts as U+FFFD.
    {"https://h/\xFF", nullptr, "https://h/%EF%BF%BD", "h", "/%EF%BF%BD"},
    {"https://h/?\xE2\x82", nullptr, "https://h/?%EF%BF%BD", "h", "/"},
    {"https://h/\xED\xA0\x80", nullptr, "https://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD", "h",
     "/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
};

// ValuesIn makes one test per row, so a new row needs no other change. The tests are numbered by
// position, and a row inserted in the middle shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(Table, ParseTest, ::testing::ValuesIn(CASES));

// The parts come back without their delimiters: the query has no "?", the fragment no "#", and the
// path segments no slashes. The host is already lower-cased.
TEST(Url, ExposesPartsWithoutAllocationFriendlyViews) {
  const auto url = Url::parse("https://user:pw@VELMORIA.com:8443/room/abc?x=1#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "user");
  EXPECT_EQ(url->password(), "pw");
  EXPECT_EQ(url->host_kind(), HostKind::Domain);
  EXPECT_EQ(url->host(), "velmoria.com");
  // The port is present because 8443 is not the https default.
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"room", "abc"}));
  EXPECT_EQ(url->query(), "x=1");
  EXPECT_EQ(url->fragment(), "top");
  // Passing true leaves out the fragment and keeps everything else, credentials included.
  EXPECT_EQ(url->href(true), "https://user:pw@velmoria.com:8443/room/abc?x=1");
}

TEST(Url, HostKinds) {
  const struct {
    const char* input;
    HostKind kind;
  } cases[] = {
      {"sc:x", HostKind::None},          {"file:///x", HostKind::Empty},   {"sc:///x", HostKind::Empty},
      {"https://h/", HostKind::Domain},  {"https://1.2.3.4/", HostKind::IPv4}, {"sc://[::1]/", HostKind::IPv6},
      {"sc://h/", HostKind::Opaque},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->host_kind(), c.kind) << c.input;
  }
  // A missing host is an empty optional and an empty host is "", so callers must not treat the two
  // alike. Both inputs also stand in the table above, whose ASSERT_TRUE has already ended the test
  // if either failed to parse.
  EXPECT_FALSE(Url::parse("sc:x")->host().has_value());
  EXPECT_EQ(Url::parse("file:///x")->host(), "");
}

TEST(Url, SpecialSchemesAndDefaultPorts) {
  // The comparison is exact and case-sensitive: "HTTP" is not special, so a scheme has to be
  // lower-cased before it is passed in.
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) EXPECT_TRUE(is_special_scheme(scheme));
  for (const char* scheme : {"", "htt", "httpss", "velmoria", "HTTP", "blob"}) EXPECT_FALSE(is_special_scheme(scheme));
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  // file is special but has no default port, so an empty result does not mean that a scheme is
  // non-special.
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("sc"), std::nullopt);
}

TEST(Url, ParseAgainstAParsedBase) {
  const auto base = Url::parse("https://velmoria.com/room/abc?x=1");
  ASSERT_TRUE(base.has_value());
  // This overload takes a pointer to a parsed Url, and &*base is valid only after the check above.
  // Merging drops the last base segment "abc", then ".." removes "room", which leaves /lobby; the
  // base query is not carried over.
  const auto url = Url::parse("../lobby#now", &*base);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://velmoria.com/lobby#now");
}

// The starting URL, the string given to set_search, and the href expected afterwards.
struct SearchCase {
  const char* url;
  const char* value;
  const char* href;
};

TEST(Url, SearchSetter) {
  const SearchCase cases[] = {
      {"https://h/p?old#f", "a=1&b=2", "https://h/p?a=1&b=2#f"},
      {"https://h/p?old#f", "?a=1", "https://h/p?a=1#f"},
      {"https://h/p?old#f", "??a", "https://h/p??a#f"},
      {"https://h/p?old#f", "", "https://h/p#f"},
      {"https://h/p?old#f", "?", "https://h/p?#f"},
      {"https://h/p", "a b#c'd\tx\n", "https://h/p?a%20b%23c%27dx"},
      {"sc://h/p", "a'b#", "sc://h/p?a'b%23"},
      {"https://h/p", "\xC3\xBC\xFF", "https://h/p?%C3%BC%EF%BF%BD"},
      {"sc:opaque path", "q", "sc:opaque path?q"},
      {"sc:opaque path?q", "", "sc:opaque path"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    // The setter changes the object in place, so each row parses its own non-const Url.
    url->set_search(c.value);
    EXPECT_EQ(url->href(), c.href) << c.url << " with " << c.value;
  }
}

TEST(Url, ClearCredentials) {
  // Local to this test, where it hides the namespace-level Case that ParseTest uses.
  struct Case {
    const char* url;
    const char* href;  // after clearing
  };
  // The rows cover both parts, a username alone, a password alone, no credentials, and a
  // non-special scheme. When both are gone the "@" must go too, while port, path, query and
  // fragment stay.
  const Case cases[] = {
      {"https://user:pw@h:8443/p?q#f", "https://h:8443/p?q#f"},
      {"https://user@h/", "https://h/"},
      {"https://:pw@h/", "https://h/"},
      {"https://h/", "https://h/"},
      {"sc://u:p@h/x", "sc://h/x"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    url->clear_credentials();
    EXPECT_EQ(url->href(), c.href) << c.url;
    // The accessors are checked besides href, so a value that is merely left out of the serialized
    // text would still be noticed.
    EXPECT_TRUE(url->username().empty()) << c.url;
    EXPECT_TRUE(url->password().empty()) << c.url;
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again.has_value()) << url->href();
    // Compares whole objects: a cleared Url must equal one parsed fresh from its own href, with no
    // difference left behind by the credentials.
    EXPECT_EQ(*again, *url) << c.url;
  }
}

}  // namespace
}  // namespace velmoria::url
