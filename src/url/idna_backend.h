// Unicode ToASCII (UTS #46, nontransitional, CheckHyphens off, CheckBidi and
// CheckJoiners on, UseSTD3ASCIIRules and VerifyDnsLength off) for a UTF-8
// domain: the seam between the domain parser and the platform's IDNA.
//   idna_icu.cpp    ICU (Linux)
//   idna_win32.cpp  the system's IdnToAscii (Windows; no ICU to ship)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoria::url {

// The ASCII form of `domain`, or nullopt when the conversion records an
// error that the options above do not ignore.
[[nodiscard]] std::optional<std::string> unicode_to_ascii(std::string_view domain);

}  // namespace velmoria::url
