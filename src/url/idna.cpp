// The domain parser. ASCII domains are only lower-cased; a domain with other
// code points goes through Unicode ToASCII (url/idna_backend.h: ICU on Linux,
// the system's IDNA on Windows).
#include <algorithm>

#include "url/host.h"
#include "url/idna_backend.h"

namespace velmoria::url {

namespace {

bool is_ascii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::optional<std::string> parse_domain(std::string_view domain) {
  std::optional<std::string> result;
  if (is_ascii(domain)) {
    // An ASCII domain is lower-cased whatever ToASCII would say of it.
    result.emplace(domain);
    for (char& c : *result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    result = unicode_to_ascii(domain);
    if (!result) return std::nullopt;
  }
  if (result->empty()) return std::nullopt;
  for (char c : *result) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || is_forbidden_domain_code_point(byte)) return std::nullopt;
  }
  return result;
}

}  // namespace velmoria::url
