/*
 * Builds the sources of the page scripts from fixed templates, by putting values in place of their
 * placeholders. Names and labels go in as JSON string literals, lists and tables as JSON, switches
 * as bare true or false. Nothing is kept between calls, so a script holds the values of the moment
 * it was built and a changed setting needs a new one.
 */
#include "shell/chromium/page_scripts.h"

#include <nlohmann/json.hpp>

namespace velmoria::shell::chromium {

// Without extern, a const at namespace scope would be local to this source file and could not name
// a text defined elsewhere.
extern const std::string_view BRIDGE_PAGE_JS;
extern const std::string_view OPENER_LINKS_JS;
extern const std::string_view DRAG_REGIONS_JS;
extern const std::string_view BRIDGE_RELAY_JS;
extern const std::string_view PAGE_ADJUSTMENTS_JS;
extern const std::string_view WINDOW_OPEN_JS;
extern const std::string_view PRINT_GATE_JS;
extern const std::string_view PAGE_NOTIFICATIONS_JS;
extern const std::string_view REALM_LOCKS_JS;
extern const std::string_view REFUSED_WINDOW_JS;

namespace {

// Goes on behind each match, so a value that holds the placeholder is not expanded again. With P
// replaced by 1, "f(P, P)" matches at 2 and 5, and the tail ")" is added after the loop. The
// placeholder must not be empty: it would match at the same place for ever.
std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view value) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(placeholder, from)) != std::string_view::npos; from = at + placeholder.size()) {
    out.append(text.substr(from, at - from));
    out.append(value);
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string bridge_page_script(std::string_view global_name, std::string_view label) {
  return replace_all(replace_all(BRIDGE_PAGE_JS, "__VELMORIA_GLOBAL__", js_string_literal(global_name)),
                     "__VELMORIA_LABEL__", js_string_literal(label));
}

std::string opener_links_script(std::string_view global_name) {
  return replace_all(OPENER_LINKS_JS, "__VELMORIA_GLOBAL__", js_string_literal(global_name));
}

std::string drag_regions_script(std::string_view global_name, std::string_view label) {
  return replace_all(replace_all(DRAG_REGIONS_JS, "__VELMORIA_GLOBAL__", js_string_literal(global_name)),
                     "__VELMORIA_LABEL__", js_string_literal(label));
}

// The edit and scale names also go into page_adjustments_script, from the same constants: change
// them for both or neither.
std::string bridge_relay_script() {
  std::string script = replace_all(BRIDGE_RELAY_JS, "__VELMORIA_BINDING__", js_string_literal(BRIDGE_BINDING_NAME));
  script = replace_all(script, "__VELMORIA_DELIVER__", js_string_literal(BRIDGE_DELIVER_NAME));
  script = replace_all(script, "__VELMORIA_NOTIFY__", js_string_literal(NOTIFICATION_DELIVER_NAME));
  script = replace_all(script, "__VELMORIA_EDIT__", js_string_literal(EDIT_COMMAND_NAME));
  script = replace_all(script, "__VELMORIA_SCALE__", js_string_literal(PAGE_SCALE_NAME));
  return replace_all(script, "__VELMORIA_RESUME__", js_string_literal(BRIDGE_RESUME_NAME));
}

std::string window_open_script() {
  return replace_all(WINDOW_OPEN_JS, "__VELMORIA_OPEN_REFUSED__", js_string_literal(OPEN_REFUSED_NAME));
}

std::string print_gate_script() { return std::string(PRINT_GATE_JS); }

std::string page_notifications_script() { return std::string(PAGE_NOTIFICATIONS_JS); }

std::string realm_locks_script(const std::vector<std::string>& granted_origins) {
  return replace_all(REALM_LOCKS_JS, "__VELMORIA_GRANTED_ORIGINS__",
                     nlohmann::json(granted_origins).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}
std::string refused_window_script() { return std::string(REFUSED_WINDOW_JS); }

// Without a menu rule the script gets null, which differs from a rule whose four answers are all
// false.
std::string page_adjustments_script(const MenuRule* menu, bool browser_keys) {
  std::string table = "null";
  if (menu) {
    table = nlohmann::json{{"plain", menu->plain}, {"editable", menu->editable},
                           {"selection", menu->selection}, {"both", menu->both}}
                .dump();
  }
  std::string script = replace_all(PAGE_ADJUSTMENTS_JS, "__VELMORIA_MENU__", table);
  script = replace_all(script, "__VELMORIA_EDIT__", js_string_literal(EDIT_COMMAND_NAME));
  script = replace_all(script, "__VELMORIA_SCALE__", js_string_literal(PAGE_SCALE_NAME));
#ifdef VELMORIA_WEB_INSPECTOR
  script = replace_all(script, "__VELMORIA_INSPECTOR__", "true");
#else
  script = replace_all(script, "__VELMORIA_INSPECTOR__", "false");
#endif
  return replace_all(script, "__VELMORIA_BROWSER_KEYS__", browser_keys ? "true" : "false");
}

// The newline before the closing brace keeps a source that ends in a line comment from swallowing
// it.
std::string top_frame_only(std::string_view source) {
  std::string out = "if (window === window.top) {\n";
  out.append(source);
  out.append("\n}\n");
  return out;
}

}  // namespace velmoria::shell::chromium
