// The host parser's pieces: IPv4 and IPv6 parsing and serialization, the
// ends-in-a-number rule, opaque hosts and the domain parser.
#include "url/host.h"

#include "system_idna.h"

#include <gtest/gtest.h>

namespace velmoria::url {
namespace {

// Checks the host helpers apart from the URL parser: number parsing and serialization, then
// parse_host, which chooses between address, domain and opaque handling, then the code point sets
// and parse_domain. Failure is an empty optional, written in the tables as std::nullopt or a null
// serialized string. Where ICU and the system IDNA disagree, ICU_OR_SYSTEM picks the expected
// value at compile time.
TEST(Host, Ipv4Parser) {
  // Zero is a valid address ("0x" gives 0), so failure needs the optional. The last part fills all
  // bytes the earlier parts leave: in "1.16777215" it has 24 bits, giving 0x01FFFFFF, and 16777216
  // is one too many. A leading 0 means octal, which is why "08" fails.
  const struct {
    const char* input;
    std::optional<std::uint32_t> address;
  } cases[] = {
      {"127.0.0.1", 0x7F000001}, {"0x7f.1", 0x7F000001},     {"0177.1", 0x7F000001}, {"127.1", 0x7F000001},
      {"127.0.1", 0x7F000001},   {"2130706433", 0x7F000001}, {"0x", 0},              {"0", 0},
      {"1.2.3.4.", 0x01020304},  {"0xffffffff", 0xFFFFFFFF}, {"1.16777215", 0x01FFFFFF},
      {"1.16777216", std::nullopt}, {"1.2.65536", std::nullopt}, {"1.2.3.256", std::nullopt},
      {"256.1", std::nullopt},   {"1.2.3.4.5", std::nullopt},  {"08", std::nullopt},    {"0x1g", std::nullopt},
      {"1..2", std::nullopt},    {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ipv4(c.input), c.address) << c.input;
}

// One trailing dot is dropped before the last label is judged, so "a.1." counts while "a.1.."
// leaves an empty label and does not. "09" counts although it is no valid octal number; parse_host
// therefore rejects it instead of taking it for a domain.
TEST(Host, EndsInANumber) {
  EXPECT_TRUE(ends_in_a_number("a.1"));
  EXPECT_TRUE(ends_in_a_number("a.1."));
  EXPECT_TRUE(ends_in_a_number("a.0x"));
  EXPECT_TRUE(ends_in_a_number("a.0XfF"));
  EXPECT_TRUE(ends_in_a_number("09"));
  EXPECT_FALSE(ends_in_a_number("a.0xg"));
  EXPECT_FALSE(ends_in_a_number("1.a"));
  EXPECT_FALSE(ends_in_a_number("a.1.."));
  EXPECT_FALSE(ends_in_a_number("."));
}

TEST(Host, Ipv6ParseAndSerialize) {
  const struct {
    const char* input;
    const char* serialized;  // nullptr: failure
  } cases[] = {
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},  // the longest run is compressed
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},  // the first of equal runs
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},  // a single zero piece stays
      {"FFFF:abcd::0001", "ffff:abcd::1"},
      {"::ffff:1.2.3.4", "::ffff:102:304"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
      {"::1.2.3", nullptr},
      {"::1.2.3.4.5", nullptr},
      {"::1.2.3.256", nullptr},
      {"::1.02.3.4", nullptr},
      {":1", nullptr},
      {"1:", nullptr},
      {":::", nullptr},
      {"1::2::3", nullptr},
      {"12345::", nullptr},
      {"1:2:3:4:5:6:7", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"::g", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto address = parse_ipv6(c.input);
    if (c.serialized == nullptr) {
      EXPECT_FALSE(address.has_value()) << c.input;
    } else {
      // ASSERT_TRUE leaves the test here on failure, so the dereference below cannot reach an
      // empty optional.
      ASSERT_TRUE(address.has_value()) << c.input;
      EXPECT_EQ(serialize_ipv6(*address), c.serialized) << c.input;
    }
  }
}

// The most significant byte comes first: 0xC0A80001 splits into C0, A8, 00, 01, that is
// 192.168.0.1.
TEST(Host, Ipv4Serializer) {
  EXPECT_EQ(serialize_ipv4(0), "0.0.0.0");
  EXPECT_EQ(serialize_ipv4(0xFFFFFFFF), "255.255.255.255");
  EXPECT_EQ(serialize_ipv4(0xC0A80001), "192.168.0.1");
}

TEST(Host, HostParserKinds) {
  const struct {
    const char* input;
    bool is_opaque;
    HostKind kind;
    const char* serialized;  // nullptr: failure
  } cases[] = {
      {"EXAMPLE.COM", false, HostKind::Domain, "example.com"},
      {"EXAMPLE.COM", true, HostKind::Opaque, "EXAMPLE.COM"},
      {"example%2Ecom", false, HostKind::Domain, "example.com"},
      {"example%2Ecom", true, HostKind::Opaque, "example%2Ecom"},
      // the system maps ß transitionally
      {"fa\xC3\x9F.example", false, HostKind::Domain, ICU_OR_SYSTEM("xn--fa-hia.example", "fass.example")},
      {"fa\xC3\x9F.example", true, HostKind::Opaque, "fa%C3%9F.example"},
      {"0", false, HostKind::IPv4, "0.0.0.0"},
      {"%30", false, HostKind::IPv4, "0.0.0.0"},
      {"%30", true, HostKind::Opaque, "%30"},
      {"0xffffffff", false, HostKind::IPv4, "255.255.255.255"},
      {"[0:0::1]", true, HostKind::IPv6, "[::1]"},
      {"[0:0::1%5D", false, HostKind::None, nullptr},
      {"[0:0::%31]", false, HostKind::None, nullptr},
      {"09", false, HostKind::None, nullptr},
      {"09", true, HostKind::Opaque, "09"},
      {"example.255", false, HostKind::None, nullptr},
      {"example^example", false, HostKind::None, nullptr},
      {"example^example", true, HostKind::None, nullptr},
      {"a%25b", false, HostKind::None, nullptr},
      {"a\x7f" "b", false, HostKind::None, nullptr},
      {"a\x7f" "b", true, HostKind::Opaque, "a%7Fb"},
      {"", true, HostKind::Empty, ""},
  };
  for (const auto& c : cases) {
    const auto host = parse_host(c.input, c.is_opaque);
    // Failure rows end here, so their kind column is not compared.
    if (c.serialized == nullptr) {
      EXPECT_FALSE(host.has_value()) << c.input;
      continue;
    }
    ASSERT_TRUE(host.has_value()) << c.input;
    EXPECT_EQ(host->kind, c.kind) << c.input;
    EXPECT_EQ(host->serialized, c.serialized) << c.input;
  }
}

TEST(Host, ForbiddenCodePoints) {
  // The explicit length 17 is needed because the literal starts with NUL, where a string_view
  // built from a plain pointer would end.
  for (unsigned char c : std::string_view{"\0\t\n\r #/:<>?@[\\]^|", 17}) {
    EXPECT_TRUE(is_forbidden_host_code_point(c)) << int(c);
    EXPECT_TRUE(is_forbidden_domain_code_point(c)) << int(c);
  }
  // Controls, % and 0x7F are forbidden in domains only. That is why parse_host rejects "a\x7fb" as
  // a domain but encodes it as "a%7Fb" when opaque.
  for (unsigned char c : std::string_view{"\x01\x1f%\x7f"}) {
    EXPECT_FALSE(is_forbidden_host_code_point(c)) << int(c);
    EXPECT_TRUE(is_forbidden_domain_code_point(c)) << int(c);
  }
  for (unsigned char c : std::string_view{"aZ09-._~!$&'()*+,;=\"`{}"}) {
    EXPECT_FALSE(is_forbidden_domain_code_point(c)) << c;
  }
}

TEST(Host, DomainParserUsesNontransitionalUts46) {
  // ß kept (nontransitional); the system maps it to "ss"
  EXPECT_EQ(parse_domain("fa\xC3\x9F.de"), ICU_OR_SYSTEM("xn--fa-hia.de", "fass.de"));
  // final sigma kept; the system maps it to sigma
  EXPECT_EQ(parse_domain("\xCF\x82.com"), ICU_OR_SYSTEM("xn--3xa.com", "xn--4xa.com"));
  // The non-ASCII last label in these three rows takes the input off the ASCII path, which only
  // lower-cases and would not exercise the options.
  EXPECT_EQ(parse_domain("-x.\xC3\xBC"), "-x.xn--tda");            // CheckHyphens off
  EXPECT_EQ(parse_domain("a..\xC3\xBC"), "a..xn--tda");            // VerifyDnsLength off
  EXPECT_EQ(parse_domain("a_b.\xC3\xBC"), "a_b.xn--tda");          // UseSTD3ASCIIRules off
  EXPECT_EQ(parse_domain("XN--ZCA"), "xn--zca");                   // ASCII: only lower-cased
  EXPECT_EQ(parse_domain("xn--"), "xn--");
  EXPECT_EQ(parse_domain("\xE2\x84\x80"), std::nullopt);           // U+2100 maps to "a/c"
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \x8C escape.
  EXPECT_EQ(parse_domain("a\xE2\x80\x8C" "b.\xC3\xBC"), std::nullopt);  // CheckJoiners
  EXPECT_EQ(parse_domain("\xD7\x90" "1.com"), "xn--1-zhc.com");     // RTL label ending in a digit
  // CheckBidi; the system makes none
  EXPECT_EQ(parse_domain("1\xD7\x90.com"), ICU_OR_SYSTEM(std::nullopt, "xn--1-0hc.com"));
  EXPECT_EQ(parse_domain("\xC2\xAD"), std::nullopt);                // maps to the empty string
  // bad Punycode next to Unicode; the system's label by label takes the
  // ASCII label as it is
  EXPECT_EQ(parse_domain("xn--a.\xC3\xBC"), ICU_OR_SYSTEM(std::nullopt, "xn--a.xn--tda"));
}

}  // namespace
}  // namespace velmoria::url
