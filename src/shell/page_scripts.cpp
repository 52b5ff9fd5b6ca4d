/*
 * Fills the placeholders of the embedded page scripts by plain text replacement. Each value is
 * first turned into a quoted, escaped script literal, so the scripts must use a placeholder where
 * an expression can stand, not inside quotes of their own.
 */
#include "shell/page_scripts.h"

#include <cstdio>

namespace velmoria::shell {

namespace {

constexpr std::string_view GLOBAL_PLACEHOLDER = "__VELMORIA_GLOBAL__";
constexpr std::string_view LABEL_PLACEHOLDER = "__VELMORIA_LABEL__";

// Searching resumes after the token in the source text, so inserted values are not scanned again:
// "X" replaced by "XY" in "aXb" gives "aXYb". The token must not be empty, or `from` would never
// advance.
std::string replace_all(std::string_view text, std::string_view token, std::string_view value) {
  std::string out;
  out.reserve(text.size() + value.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, from)) {
    out.append(text.substr(from, at - from));
    out.append(value);
    from = at + token.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Without angle brackets the literal cannot form a closing script tag when the script is
      // placed inside HTML.
      case '<': out += "\\u003C"; break;
      case '>': out += "\\u003E"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
          out += buffer;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // U+2028 and U+2029 end a line in older script grammars.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // The loop's own step passes the first of the three bytes.
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string bridge_page_script(std::string_view global_name, std::string_view label) {
  // The label goes in last, so a label that contains the global's placeholder text stays as it is.
  return replace_all(replace_all(BRIDGE_PAGE_JS, GLOBAL_PLACEHOLDER, js_string_literal(global_name)),
                     LABEL_PLACEHOLDER, js_string_literal(label));
}

std::string opener_links_script(std::string_view global_name) {
  return replace_all(OPENER_LINKS_JS, GLOBAL_PLACEHOLDER, js_string_literal(global_name));
}

std::string drag_regions_script(std::string_view global_name, std::string_view label) {
  return replace_all(replace_all(DRAG_REGIONS_JS, GLOBAL_PLACEHOLDER, js_string_literal(global_name)),
                     LABEL_PLACEHOLDER, js_string_literal(label));
}

}  // namespace velmoria::shell
