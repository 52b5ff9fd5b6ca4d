/*
 * Turns a named command with JSON arguments into one operation on the application or the calling
 * window, and its outcome into a reply. A single table gives each command its target, argument
 * rules and runner; lookup, validation and the published list of names all read it, so a new
 * command is a new row. Runners take their arguments and window without testing for presence or
 * type, and rely on dispatch having validated the one and resolved the other first. Exceptions
 * thrown on the way are turned into error replies.
 */
#include "shell/bridge_dispatcher.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "shell/bridge_call.h"
#include "url/url.h"

namespace velmoria::shell {

namespace {

using Json = nlohmann::json;

// A new kind needs a case in both type_name and has_type; without one in has_type, every value
// given for it is refused.
enum class ArgType : std::uint8_t { String, Boolean, UnsignedInteger };

struct ArgumentRule {
  std::string_view name;
  ArgType type;
};

// The article is part of the text because validate_arguments puts it after "must be", as in:
// argument "value" must be a boolean.
std::string_view type_name(ArgType type) {
  switch (type) {
    case ArgType::String: return "a string";
    case ArgType::Boolean: return "a boolean";
    case ArgType::UnsignedInteger: return "an unsigned integer";
  }
  return "a value";
}

bool has_type(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::String: return value.is_string();
    case ArgType::Boolean: return value.is_boolean();
    // The JSON library stores a non-negative integer literal as unsigned, so 5 passes while -1 and
    // 5.0 do not. The range is then cut to 32 bits: 4294967295 is the last value accepted,
    // 4294967296 is refused.
    case ArgType::UnsignedInteger:
      return value.is_number_unsigned() &&
             value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
  }
  return false;
}

// What a command needs to run: the application, the window it acts on (for
// window commands, already checked to be the caller's) and its validated
// arguments.
struct Invocation {
  Application& app;
  // Null for application commands. It owns nothing: dispatch holds the window for as long as the
  // runner runs.
  Window* window;
  // Refers to a local of dispatch, so a runner must not keep it, or references into it, after
  // returning.
  const Json& args;
  std::string_view command;
};

using Runner = BridgeReply (*)(const Invocation&);

// Window makes `label` a required argument and ties it to the calling window; Application does
// neither and leaves the runner without a window.
enum class Target : std::uint8_t { Window, Application };

struct CommandEntry {
  std::string_view name;
  Target target;
  // A command with three arguments of its own needs a larger array here and in the shared
  // constants below.
  std::array<ArgumentRule, 2> args;  // besides `label`; unused slots have an empty name
  // A plain function pointer, so the lambdas in the table cannot capture; what they need comes
  // through Invocation.
  Runner run;
};

BridgeReply null_or_error(const Status& status) {
  if (!status) return BridgeReply::error(status.error().message);
  return BridgeReply::result("null");
}

// The first test asks whether the query succeeded, not what it answered: a window that is not
// maximized gives an ok reply with the text false, not an error.
BridgeReply bool_or_error(const Result<bool>& result) {
  if (!result) return BridgeReply::error(result.error().message);
  return BridgeReply::result(result.value() ? "true" : "false");
}

// Commands with this runner still pass the access check and argument validation first, so a page
// sees this message only for a permitted, well-formed call.
BridgeReply unavailable(const Invocation& call) {
  return BridgeReply::error(std::string{call.command} + " is not available in this shell");
}

constexpr std::array<ArgumentRule, 2> NO_ARGS{};
constexpr std::array<ArgumentRule, 2> VALUE_BOOL{{{"value", ArgType::Boolean}, {}}};
constexpr std::array<ArgumentRule, 2> VALUE_STRING{{{"value", ArgType::String}, {}}};
constexpr std::array<ArgumentRule, 2> PROTOCOL{{{"protocol", ArgType::String}, {}}};
constexpr std::array<ArgumentRule, 2> URL_ARG{{{"url", ArgType::String}, {}}};
constexpr std::array<ArgumentRule, 2> FLAGS{{{"flags", ArgType::UnsignedInteger}, {}}};
// `label` is listed here because the command's target is Application, for which validate_arguments
// does not add it. It is then an ordinary string argument, not compared with the calling window's
// label.
constexpr std::array<ArgumentRule, 2> RESTORE_STATE{{{"label", ArgType::String}, {"flags", ArgType::UnsignedInteger}}};

// clang-format off
const CommandEntry COMMANDS[] = {
    // The seven window controls the grants open.
    {"plugin:window|close", Target::Window, NO_ARGS,
     [](const Invocation& c) { return null_or_error(c.window->close()); }},
    // The maximise toggle of a double press in a drag region.
    {"plugin:window|internal_toggle_maximize", Target::Window, NO_ARGS,
     [](const Invocation& c) { return null_or_error(c.window->toggle_maximize()); }},
    {"plugin:window|is_maximized", Target::Window, NO_ARGS,
     [](const Invocation& c) { return bool_or_error(c.window->is_maximized()); }},
    {"plugin:window|minimize", Target::Window, NO_ARGS,
     [](const Invocation& c) { return null_or_error(c.window->minimize()); }},
    {"plugin:window|set_decorations", Target::Window, VALUE_BOOL,
     [](const Invocation& c) { return null_or_error(c.window->set_decorations(c.args.at("value").get<bool>())); }},
    {"plugin:window|start_dragging", Target::Window, NO_ARGS,
     [](const Invocation& c) { return null_or_error(c.window->start_dragging()); }},
    {"plugin:window|toggle_maximize", Target::Window, NO_ARGS,
     [](const Invocation& c) { return null_or_error(c.window->toggle_maximize()); }},
    // The shell's other window operations.
    {"plugin:window|maximize", Target::Window, NO_ARGS,
     [](const Invocation& c) { return null_or_error(c.window->maximize()); }},
    {"plugin:window|unmaximize", Target::Window, NO_ARGS,
     [](const Invocation& c) { return null_or_error(c.window->unmaximize()); }},
    {"plugin:window|unminimize", Target::Window, NO_ARGS,
     [](const Invocation& c) { return null_or_error(c.window->unminimize()); }},
    {"plugin:window|show", Target::Window, NO_ARGS,
     [](const Invocation& c) { return null_or_error(c.window->show()); }},
    {"plugin:window|hide", Target::Window, NO_ARGS,
     [](const Invocation& c) { return null_or_error(c.window->hide()); }},
    {"plugin:window|set_focus", Target::Window, NO_ARGS,
     [](const Invocation& c) { return null_or_error(c.window->set_focus()); }},
    {"plugin:window|set_title", Target::Window, VALUE_STRING,
     [](const Invocation& c) {
       return null_or_error(c.window->set_title(c.args.at("value").get_ref<const std::string&>()));
     }},
    {"plugin:window|set_fullscreen", Target::Window, VALUE_BOOL,
     [](const Invocation& c) { return null_or_error(c.window->set_fullscreen(c.args.at("value").get<bool>())); }},
    {"plugin:window|is_minimized", Target::Window, NO_ARGS,
     [](const Invocation& c) { return bool_or_error(c.window->is_minimized()); }},
    {"plugin:window|is_fullscreen", Target::Window, NO_ARGS,
     [](const Invocation& c) { return bool_or_error(c.window->is_fullscreen()); }},
    {"plugin:window|is_decorated", Target::Window, NO_ARGS,
     [](const Invocation& c) { return bool_or_error(c.window->is_decorated()); }},
    {"plugin:window|is_visible", Target::Window, NO_ARGS,
     [](const Invocation& c) { return bool_or_error(c.window->is_visible()); }},
    {"plugin:window|inner_size", Target::Window, NO_ARGS,
     [](const Invocation& c) {
       const auto size = c.window->inner_size();
       if (!size) return BridgeReply::error(size.error().message);
       // The library's default object sorts its keys, so a size of 800 by 600 is sent as
       // {"height":600,"width":800}.
       return BridgeReply::result(Json{{"width", size.value().width}, {"height", size.value().height}}.dump());
     }},
    {"plugin:window|outer_position", Target::Window, NO_ARGS,
     [](const Invocation& c) {
       const auto position = c.window->outer_position();
       if (!position) return BridgeReply::error(position.error().message);
       return BridgeReply::result(Json{{"x", position.value().x}, {"y", position.value().y}}.dump());
     }},
    // The deep-link component.
    {"plugin:deep-link|get_current", Target::Application, NO_ARGS,
     [](const Invocation& c) {
       DeepLink* deep_link = c.app.deep_link();
       if (!deep_link) return BridgeReply::error("the deep-link component is not registered");
       // Two layers to unwrap: the outer test finds a failed query, the inner one a query that
       // succeeded with nothing to give, which is answered with null. A list that is present but
       // empty would give [].
       const auto current = deep_link->get_current();
       if (!current) return BridgeReply::error(current.error().message);
       if (!current.value()) return BridgeReply::result("null");
       Json links = Json::array();
       for (const auto& link : *current.value()) links.push_back(link.href());
       // The first three arguments are the library's defaults, spelled out to reach the fourth:
       // with `replace`, bytes that are not valid UTF-8 become the replacement character, where
       // the default handler would throw and fail the whole call.
       return BridgeReply::result(links.dump(-1, ' ', false, Json::error_handler_t::replace));
     }},
    // Registering the scheme is the installer's work; the shell offers no
    // such operation at run time.
    {"plugin:deep-link|register", Target::Application, PROTOCOL, unavailable},
    {"plugin:deep-link|unregister", Target::Application, PROTOCOL, unavailable},
    {"plugin:deep-link|is_registered", Target::Application, PROTOCOL, unavailable},
    // The opener component.
    {"plugin:opener|open_url", Target::Application, URL_ARG,
     [](const Invocation& c) {
       Opener* opener = c.app.opener();
       if (!opener) return BridgeReply::error("the opener component is not registered");
       const std::string& text = c.args.at("url").get_ref<const std::string&>();
       // The parse is only a test. The opener receives the text as the page wrote it, not the
       // parsed address written out again.
       if (!url::Url::parse(text)) return BridgeReply::error("\"url\" is not an absolute URL");
       return null_or_error(opener->open_url(text));
     }},
    // The window-state component saves and restores by itself (on window
    // creation and on the way out); the shell offers no page-driven form.
    {"plugin:window-state|save_window_state", Target::Application, FLAGS, unavailable},
    {"plugin:window-state|restore_state", Target::Application, RESTORE_STATE, unavailable},
    {"plugin:window-state|filename", Target::Application, NO_ARGS, unavailable},
};
// clang-format on

constexpr std::size_t COMMAND_COUNT = std::size(COMMANDS);

// Has to stay below COMMANDS, from which it is filled: objects in one source file that are
// initialised at run time are set up in order of definition. The names follow the order of the
// rows.
const std::array<std::string_view, COMMAND_COUNT> COMMAND_NAMES = [] {
  std::array<std::string_view, COMMAND_COUNT> names{};
  for (std::size_t i = 0; i < COMMAND_COUNT; ++i) names[i] = COMMANDS[i].name;
  return names;
}();

// Exact, case-sensitive match; the first row wins should a name appear twice. The pointer leads
// into the static table and stays valid.
const CommandEntry* find_command(std::string_view name) {
  for (const CommandEntry& entry : COMMANDS) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Checks the argument object against the command's arguments; gives the
// problem, or an empty text when the arguments are right.
std::string validate_arguments(const CommandEntry& entry, const Json& args) {
  // Finds the rule for a key the page sent, or null if the command does not take it. Window
  // commands get `label` from here instead of from their rows, which leaves both slots free for
  // their own arguments.
  auto expected = [&entry](std::string_view key) -> const ArgumentRule* {
    // Static because its address is returned and has to outlive this call.
    static constexpr ArgumentRule LABEL{"label", ArgType::String};
    if (entry.target == Target::Window && key == LABEL.name) return &LABEL;
    for (const ArgumentRule& arg : entry.args) {
      // Without the test for an empty name, a page's argument with the key "" would match an
      // unused slot.
      if (!arg.name.empty() && arg.name == key) return &arg;
    }
    return nullptr;
  };
  // What was sent is checked before what is missing. For set_title with {"value": 3}, the answer
  // is that "value" must be a string, although "label" is missing too.
  for (const auto& [key, value] : args.items()) {
    const ArgumentRule* arg = expected(key);
    if (!arg) return "unexpected argument \"" + key + "\"";
    if (!has_type(value, arg->type)) {
      return "argument \"" + key + "\" must be " + std::string{type_name(arg->type)};
    }
  }
  if (entry.target == Target::Window && !args.contains("label")) return "missing argument \"label\"";
  for (const ArgumentRule& arg : entry.args) {
    if (!arg.name.empty() && !args.contains(arg.name)) {
      return "missing argument \"" + std::string{arg.name} + "\"";
    }
  }
  return {};
}

}  // namespace

// The span refers to a static array, so callers may keep it.
std::span<const std::string_view> BridgeDispatcher::known_commands() noexcept { return COMMAND_NAMES; }

BridgeReply BridgeDispatcher::dispatch(std::string_view window_label, std::string_view webview_label,
                                       const CallContext& context, std::string_view command,
                                       std::string_view args_json) noexcept {
  try {
    // 1. The access check, before anything of the call is looked at.
    if (!m_access_check || !m_access_check(command, window_label, webview_label, context)) {
      return BridgeReply::error(acl_rejection_message(command));
    }
    // 2. A known command.
    const CommandEntry* entry = find_command(command);
    if (!entry) return BridgeReply::error("unknown command " + std::string{command});
    const std::string invalid = "invalid arguments for " + std::string{command} + ": ";
    // 3. Arguments: a JSON object with exactly the command's arguments.
    LimitedJson parsed = parse_json_within(args_json, BRIDGE_ARGS_LIMITS);
    // The arguments' object is at depth 1 here but at depth 2 inside a whole call, hence the limit
    // of 7 instead of 8. Valid JSON of another kind, such as a list, has no fault and is caught by
    // the next check.
    if (parsed.fault != JsonFault::None)
      return BridgeReply::error(invalid + json_fault_text(parsed.fault, BRIDGE_ARGS_LIMITS));
    const Json args = std::move(parsed.value);
    if (!args.is_object()) return BridgeReply::error(invalid + "not a JSON object");
    if (std::string problem = validate_arguments(*entry, args); !problem.empty()) {
      return BridgeReply::error(invalid + problem);
    }
    // 4. The target window: the caller's own.
    std::shared_ptr<Window> window;
    if (entry->target == Target::Window) {
      // Neither access can fail, since validate_arguments has found `label` present and a string.
      const std::string& label = args.at("label").get_ref<const std::string&>();
      if (label != window_label) {
        return BridgeReply::error(std::string{command} + " may only act on the calling window");
      }
      // The shared pointer is kept until the runner has returned, so a command such as close
      // cannot leave it with a destroyed window.
      window = m_app.get_window(label);
      if (!window) return BridgeReply::error("no window labelled \"" + label + "\"");
    }
    // 5. Run.
    return entry->run(Invocation{m_app, window.get(), args, command});
  } catch (const std::exception& e) {
    // An exception leaving a noexcept function ends the program, so a failure in the JSON library
    // or in a runner is made into a rejection of this one call.
    return BridgeReply::error("bridge call " + std::string{command} + " failed: " + e.what());
  } catch (...) {
    return BridgeReply::error("bridge call " + std::string{command} + " failed");
  }
}

// The command is not looked up, so a permitted but unknown name also gets the answer about invalid
// arguments.
BridgeReply BridgeDispatcher::refuse_arguments(std::string_view window_label, std::string_view webview_label,
                                               const CallContext& context, std::string_view command,
                                               JsonFault fault) noexcept {
  try {
    // The same check and text as in dispatch, so that a refused page gets the same answer whatever
    // the size or depth of its arguments.
    if (!m_access_check || !m_access_check(command, window_label, webview_label, context))
      return BridgeReply::error(acl_rejection_message(command));
    // A caller that passes no fault still gets a refusal, worded as for text that is not JSON.
    if (fault == JsonFault::None) fault = JsonFault::NotJson;
    // Names the whole call's limits, not those of the arguments alone, because the fault was found
    // while reading the whole call.
    return BridgeReply::error("invalid arguments for " + std::string{command} + ": " +
                              json_fault_text(fault, BRIDGE_CALL_LIMITS));
  } catch (...) {
    return BridgeReply::error("bridge call refused");
  }
}

CallContext call_context_for(const url::Url& frame_url, std::string_view asset_scheme,
                             std::string_view asset_host) {
  // The shell answers the asset host on the default port only.
  if (!asset_scheme.empty() && frame_url.scheme() == asset_scheme && frame_url.host() == asset_host &&
      !frame_url.port().has_value())
    return CallContext::local();
  return CallContext::remote(frame_url.href());
}

}  // namespace velmoria::shell
