// Unicode ToASCII on Windows: the system's IdnToAscii (in kernel32 since
// Windows 8, normaliz.dll before), so the program ships no ICU. The one
// function is declared here rather than through <windows.h>, which only the
// window shell includes.
//
// The system converts whole host names and checks DNS lengths, so the domain
// goes to it label by label: an empty label stays empty, an ASCII label is
// only lower-cased. A label holding U+200C or U+200D is refused here, since
// the system drops joiners where the joiner check (CheckJoiners) refuses them
// but in a few scripts. Where the system still differs from the UTS #46
// options of url/idna_backend.h (Wine's and older systems' transitional
// mapping of the deviation characters, no CheckBidi), the URL tests list the
// case and the reason.
#include <algorithm>
#include <cstdint>
#include <string>

#include "url/idna_backend.h"

extern "C" __declspec(dllimport) int __stdcall IdnToAscii(unsigned long flags, const wchar_t* unicode,
                                                          int unicode_length, wchar_t* ascii,
                                                          int ascii_length);

namespace velmoria::url {

namespace {

// `text` is valid UTF-8 here (the parser has replaced invalid sequences).
std::wstring utf8_to_utf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    std::size_t length = 1;
    if (lead < 0x80) {
      cp = lead;
    } else if (lead < 0xE0) {
      cp = lead & 0x1F;
      length = 2;
    } else if (lead < 0xF0) {
      cp = lead & 0x0F;
      length = 3;
    } else {
      cp = lead & 0x07;
      length = 4;
    }
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
  }
  return out;
}

std::optional<std::string> label_to_ascii(std::string_view label) {
  const bool plain = std::all_of(label.begin(), label.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain) {
    std::string lower{label};
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  // U+200C ZERO WIDTH NON-JOINER, U+200D ZERO WIDTH JOINER
  if (label.find("\xE2\x80\x8C") != std::string_view::npos ||
      label.find("\xE2\x80\x8D") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::wstring wide = utf8_to_utf16(label);
  const int size = IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(size), L'\0');
  const int written = IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), ascii.data(), size);
  if (written <= 0) return std::nullopt;
  std::string result;
  result.reserve(static_cast<std::size_t>(written));
  for (int i = 0; i < written; ++i) {
    const wchar_t c = ascii[static_cast<std::size_t>(i)];
    if (c >= 0x80) return std::nullopt;
    result.push_back(static_cast<char>(c));
  }
  return result;
}

}  // namespace

std::optional<std::string> unicode_to_ascii(std::string_view domain) {
  if (domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string result;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view label =
        domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!label.empty()) {
      auto converted = label_to_ascii(label);
      if (!converted) return std::nullopt;
      result += *converted;
    }
    if (dot == std::string_view::npos) break;
    result += '.';
    start = dot + 1;
  }
  return result;
}

}  // namespace velmoria::url
