/*
 * Turns the host part of a URL into a typed, serialized host, and converts IPv4 and IPv6 addresses
 * both ways. Brackets select the IPv6 parser, an opaque host is only checked and percent-encoded,
 * and anything else is decoded and run through the domain parser. Only the resulting ASCII domain
 * is tested for a numeric ending, which commits it to the IPv4 parser: a failure there refuses the
 * host and never falls back to a domain. Failures are reported as nullopt.
 */
#include "url/host.h"

#include "url/percent_encode.h"
#include "url/utf8.h"

namespace velmoria::url {

namespace {

// Numbers past this are out of range for every IPv4 part; parsing stops
// growing them there so that long digit strings cannot overflow.
constexpr std::uint64_t IPV4_NUMBER_CAP = std::uint64_t{1} << 33;

struct Ipv4Number {
  std::uint64_t value;
  bool validation_error;
};

int digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every radix, so one comparison with the radix rejects both non-digits and digits
  // too large for it.
  return 99;
}

// The IPv4 number parser.
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) noexcept {
  if (input.empty()) return std::nullopt;
  bool validation_error = false;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    validation_error = true;
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    validation_error = true;
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" gets here, and it counts as zero.
  if (input.empty()) return Ipv4Number{0, true};
  std::uint64_t output = 0;
  for (char c : input) {
    const int digit = digit_value(c);
    if (digit >= radix) return std::nullopt;
    // Below the cap, one more step stays under 2^38, far from overflow. Past it the value is
    // frozen, but the remaining digits are still checked against the radix.
    if (output < IPV4_NUMBER_CAP) output = output * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
  }
  return Ipv4Number{output, validation_error};
}

// One trailing dot is ignored, so "a.1." yields "1"; with two, the last part is empty.
std::string_view last_part_for_number_check(std::string_view input) noexcept {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  const std::size_t dot = input.rfind('.');
  return dot == std::string_view::npos ? input : input.substr(dot + 1);
}

}  // namespace

namespace {

struct ForbiddenTables {
  bool host[256] = {};
  bool domain[256] = {};
};

constexpr ForbiddenTables FORBIDDEN = [] {
  ForbiddenTables tables;
  // The explicit length is needed because the list starts with a NUL, which would otherwise end
  // the string at once.
  for (unsigned char c : std::string_view{"\0\t\n\r #/:<>?@[\\]^|", 17}) tables.host[c] = tables.domain[c] = true;
  for (unsigned c = 0; c <= 0x1F; ++c) tables.domain[c] = true;
  tables.domain[0x25] = tables.domain[0x7F] = true;  // '%' and DELETE
  return tables;
}();

}  // namespace

bool is_forbidden_host_code_point(unsigned char c) noexcept { return FORBIDDEN.host[c]; }

bool is_forbidden_domain_code_point(unsigned char c) noexcept { return FORBIDDEN.domain[c]; }

bool ends_in_a_number(std::string_view input) noexcept {
  const std::string_view last = last_part_for_number_check(input);
  // Digits alone are enough, even where the number parser fails: "09" is not valid octal, yet it
  // counts as a number, so parse_host refuses such a host.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, where the last one fills all the bytes the others leave: "1.2" gives
// 1 * 2^24 + 2, which is 1.0.0.2.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) noexcept {
  // At most four parts (plus one empty trailing part) can succeed.
  std::string_view parts[5];
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    // Checked before the write, so a sixth part cannot run past the array.
    if (count == 5) return std::nullopt;
    parts[count++] = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts[count - 1].empty() && count > 1) --count;
  if (count > 4) return std::nullopt;
  std::uint64_t numbers[4] = {};
  for (std::size_t i = 0; i < count; ++i) {
    const auto result = parse_ipv4_number(parts[i]);
    if (!result) return std::nullopt;
    numbers[i] = result->value;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With count parts the last has 5 - count bytes: below 2^32 for one part, below 256 for four.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t counter = 0; counter + 1 < count; ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) noexcept {
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto c = [&](std::size_t at) -> int {
    return at < input.size() ? static_cast<unsigned char>(input[at]) : -1;
  };
  if (c(pointer) == ':') {
    if (c(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    // Piece 0 stays zero as part of the run, and compress holds the index just after it, where the
    // pieces following "::" begin.
    compress = ++piece_index;
  }
  while (c(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (c(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && c(pointer) != -1 && is_ascii_hex_digit(static_cast<char>(c(pointer)))) {
      value = value * 0x10 + static_cast<unsigned>(digit_value(static_cast<char>(c(pointer))));
      ++pointer;
      ++length;
    }
    if (c(pointer) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hex; step back and read them again as the first decimal part.
      pointer -= length;
      // The dotted form fills two pieces, so it must start at piece 6 or earlier.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (c(pointer) < '0' || c(pointer) > '9') return std::nullopt;
        while (c(pointer) >= '0' && c(pointer) <= '9') {
          const auto number = static_cast<unsigned>(c(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A digit after a leading zero is refused, so "0" passes and "01" does not.
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two decimal parts share a piece: 192 and 168 give 0xC0A8.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c(pointer) == ':') {
      ++pointer;
      // A single colon must be followed by another piece, so "1:" fails.
      if (c(pointer) == -1) return std::nullopt;
    } else if (c(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first, leaving zeros in between. For
    // "1::2:3" compress is 2 and piece_index 4, so two swaps take pieces 3 and 2 to places 7 and
    // 6.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  output.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) output.push_back('.');
  }
  return output;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // Find the IPv6 address compressed piece index: the first longest run of
  // two or more zero pieces.
  std::optional<std::size_t> compress;
  // Starting at 1 keeps a lone zero piece from being compressed, and the strict comparisons below
  // let the first of equal runs win.
  std::size_t longest_size = 1;
  std::optional<std::size_t> found_index;
  std::size_t found_size = 0;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (address[i] != 0) {
      if (found_size > longest_size) {
        compress = found_index;
        longest_size = found_size;
      }
      found_index.reset();
      found_size = 0;
    } else {
      if (!found_index) found_index = i;
      ++found_size;
    }
  }
  // A run that reaches the last piece is not closed inside the loop.
  if (found_size > longest_size) compress = found_index;

  static constexpr char LOWER_HEX[] = "0123456789abcdef";
  std::string output;
  output.reserve(41);
  bool ignore0 = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // Past index 0 the previous piece has already written one colon, so 1:0:0:0:0:0:0:1 becomes
      // "1::1".
      output += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is always written, so a zero piece gives
      // "0".
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      output.push_back(LOWER_HEX[digit]);
    }
    if (i != 7) output.push_back(':');
  }
  return output;
}

// Percent signs are not decoded here, and empty input is accepted as an empty host, unlike the
// domain path of parse_host.
std::optional<Host> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  Host host{input.empty() ? HostKind::Empty : HostKind::Opaque, {}};
  host.serialized.reserve(input.size());
  append_utf8_percent_encoded(host.serialized, input, C0_CONTROL_PERCENT_ENCODE_SET);
  return host;
}

std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return Host{HostKind::IPv6, "[" + serialize_ipv6(*address) + "]"};
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return std::nullopt;
  // The domain is the UTF-8 decoding of the percent-decoded input; a U+FFFD
  // from a bad sequence would fail the domain parser, so fail at once.
  std::string decoded;
  std::string_view domain = input;  // the input is valid UTF-8 already
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    if (!is_valid_utf8(decoded)) return std::nullopt;
    domain = decoded;
  }
  auto ascii_domain = parse_domain(domain);
  if (!ascii_domain) return std::nullopt;
  if (ends_in_a_number(*ascii_domain)) {
    const auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return std::nullopt;
    return Host{HostKind::IPv4, serialize_ipv4(*ipv4)};
  }
  return Host{HostKind::Domain, std::move(*ascii_domain)};
}

}  // namespace velmoria::url
