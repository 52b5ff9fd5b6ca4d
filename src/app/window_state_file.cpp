// The state file's reader and writer.
//
// Reader: nlohmann-json's SAX interface. Its lexer keeps to the JSON grammar
// (no comments, no trailing commas, no leading zeros), checks the UTF-8 of
// every string (lone surrogates in \u escapes included), and in strict mode
// fails on anything but white space after the value. What its DOM parser
// would do silently (keep the last of two equal names) we see here as events
// and refuse: the handler below keeps the names of the current record and
// the labels seen so far, checks each value's type and range the moment it
// arrives, and stops the parse at the first fault. Nothing is built but the
// records themselves, and values of unknown members are skipped by depth
// count (the SAX parser itself does not recurse, so deep nesting is safe).
//
// Numbers, by the JSON grammar: a number with a fraction or an exponent
// ("1.0", "1e3") is not an integer and is refused, even when its value is
// whole. "-0" is an integer literal (no fraction, no exponent) whose value is
// zero, so it stands for 0 wherever 0 is allowed. The lexer reports integers
// that do not fit 64 bits as floating point, so those are refused as well.
// A leading UTF-8 byte order mark is skipped by the lexer, as JSON allows a
// reader to do. The lexer also takes a NUL byte for the end of the input, so
// "{}" followed by a NUL and anything at all would pass; no NUL byte can be
// part of a JSON text, so content holding one is refused before parsing.
#include "app/window_state_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

namespace velmoria::app {
namespace {

using Json = nlohmann::json;

enum class Member : std::uint8_t {
  Width,
  Height,
  X,
  Y,
  PrevX,
  PrevY,
  Maximized,
  Visible,
  Decorated,
  Fullscreen,
  Unknown,
};

// The ten members in their written order.
constexpr std::array<std::string_view, 10> MEMBER_NAMES{
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen",
};
constexpr std::uint16_t ALL_MEMBERS = (1u << MEMBER_NAMES.size()) - 1;

Member member_of(std::string_view name) {
  for (std::size_t i = 0; i < MEMBER_NAMES.size(); ++i) {
    if (MEMBER_NAMES[i] == name) return static_cast<Member>(i);
  }
  return Member::Unknown;
}

bool is_size(Member m) { return m == Member::Width || m == Member::Height; }
bool is_coordinate(Member m) {
  return m == Member::X || m == Member::Y || m == Member::PrevX || m == Member::PrevY;
}
bool is_flag(Member m) {
  return m == Member::Maximized || m == Member::Visible || m == Member::Decorated ||
         m == Member::Fullscreen;
}

// SAX handler for { label: { ten members }, ... }. Every callback returns
// false on the first fault, which ends the parse.
class StrictStateReader {
 public:
  WindowStateMap result;
  bool complete = false;

  bool null() { return scalar_outside_known(); }
  bool string(std::string& /*value*/) { return scalar_outside_known(); }
  bool binary(Json::binary_t& /*value*/) { return false; }
  bool number_float(double /*value*/, const std::string& /*text*/) { return scalar_outside_known(); }

  bool boolean(bool value) {
    if (m_skip_depth > 0 || m_pending == Member::Unknown) return scalar_outside_known();
    if (!expecting_value() || !is_flag(m_pending)) return false;
    switch (m_pending) {
      case Member::Maximized: m_record.maximized = value; break;
      case Member::Visible: m_record.visible = value; break;
      case Member::Decorated: m_record.decorated = value; break;
      case Member::Fullscreen: m_record.fullscreen = value; break;
      default: return false;
    }
    return value_done();
  }

  bool number_unsigned(std::uint64_t value) {
    if (m_skip_depth > 0 || m_pending == Member::Unknown) return scalar_outside_known();
    if (!expecting_value()) return false;
    if (is_size(m_pending)) {
      if (value > std::numeric_limits<std::uint32_t>::max()) return false;
      return store_size(static_cast<std::uint32_t>(value));
    }
    if (is_coordinate(m_pending)) {
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
      return store_coordinate(static_cast<std::int32_t>(value));
    }
    return false;
  }

  // The lexer reports every integer written with a minus sign here ("-0"
  // included, as 0).
  bool number_integer(std::int64_t value) {
    if (m_skip_depth > 0 || m_pending == Member::Unknown) return scalar_outside_known();
    if (!expecting_value()) return false;
    if (is_size(m_pending)) {
      if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) return false;
      return store_size(static_cast<std::uint32_t>(value));
    }
    if (is_coordinate(m_pending)) {
      if (value < std::numeric_limits<std::int32_t>::min() ||
          value > std::numeric_limits<std::int32_t>::max()) {
        return false;
      }
      return store_coordinate(static_cast<std::int32_t>(value));
    }
    return false;
  }

  bool start_object(std::size_t /*elements*/) {
    if (m_skip_depth > 0 || (m_level == Level::InRecord && m_pending == Member::Unknown && m_has_pending)) {
      ++m_skip_depth;
      return true;
    }
    switch (m_level) {
      case Level::Start:
        m_level = Level::InStates;
        return true;
      case Level::InStates:
        if (!m_has_pending) return false;
        m_level = Level::InRecord;
        m_has_pending = false;
        m_record = SavedWindowState{};
        m_seen = 0;
        m_unknown_names.clear();
        return true;
      default:
        return false;  // an object as the value of one of the ten members
    }
  }

  bool end_object() {
    if (m_skip_depth > 0) return close_skipped();
    switch (m_level) {
      case Level::InStates:
        if (m_has_pending) return false;
        m_level = Level::Done;
        complete = true;
        return true;
      case Level::InRecord:
        if (m_has_pending || m_seen != ALL_MEMBERS) return false;
        result.emplace(std::move(m_label), m_record);
        m_level = Level::InStates;
        return true;
      default:
        return false;
    }
  }

  bool start_array(std::size_t /*elements*/) {
    if (m_skip_depth > 0 || (m_level == Level::InRecord && m_pending == Member::Unknown && m_has_pending)) {
      ++m_skip_depth;
      return true;
    }
    return false;
  }

  bool end_array() {
    if (m_skip_depth > 0) return close_skipped();
    return false;
  }

  bool key(std::string& name) {
    if (m_skip_depth > 0) return true;
    if (m_has_pending) return false;
    switch (m_level) {
      case Level::InStates:
        if (result.contains(name)) return false;  // a label given twice
        m_label = std::move(name);
        m_has_pending = true;
        return true;
      case Level::InRecord: {
        const Member member = member_of(name);
        if (member == Member::Unknown) {
          // Ignored, but a name given twice is a fault like any other.
          if (!m_unknown_names.insert(std::move(name)).second) return false;
        } else {
          const auto bit = static_cast<std::uint16_t>(1u << static_cast<unsigned>(member));
          if ((m_seen & bit) != 0) return false;
          m_seen |= bit;
        }
        m_pending = member;
        m_has_pending = true;
        return true;
      }
      default:
        return false;
    }
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
  }

 private:
  enum class Level : std::uint8_t { Start, InStates, InRecord, Done };

  bool expecting_value() const { return m_level == Level::InRecord && m_has_pending; }

  // A scalar is only acceptable inside a skipped value or as the value of an
  // unknown member.
  bool scalar_outside_known() {
    if (m_skip_depth > 0) return true;
    if (expecting_value() && m_pending == Member::Unknown) return value_done();
    return false;
  }

  bool value_done() {
    m_has_pending = false;
    return true;
  }

  bool close_skipped() {
    if (--m_skip_depth == 0) return value_done();
    return true;
  }

  bool store_size(std::uint32_t value) {
    (m_pending == Member::Width ? m_record.width : m_record.height) = value;
    return value_done();
  }

  bool store_coordinate(std::int32_t value) {
    switch (m_pending) {
      case Member::X: m_record.x = value; break;
      case Member::Y: m_record.y = value; break;
      case Member::PrevX: m_record.prev_x = value; break;
      case Member::PrevY: m_record.prev_y = value; break;
      default: return false;
    }
    return value_done();
  }

  Level m_level = Level::Start;
  bool m_has_pending = false;  // a name was read; its value comes next
  Member m_pending = Member::Unknown;
  std::size_t m_skip_depth = 0;  // open objects/arrays of an ignored value
  std::string m_label;
  SavedWindowState m_record;
  std::uint16_t m_seen = 0;
  std::set<std::string, std::less<>> m_unknown_names;
};

void append_label(std::string& out, const std::string& label) {
  // Labels read from a file are valid UTF-8; any other label is written with
  // replacement characters rather than making the whole file unreadable.
  out += Json(label).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::optional<WindowStateMap> parse_window_states(std::string_view content) noexcept {
  if (content.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    StrictStateReader reader;
    const bool ok = Json::sax_parse(content.data(), content.data() + content.size(), &reader,
                                    nlohmann::detail::input_format_t::json, /*strict=*/true,
                                    /*ignore_comments=*/false);
    if (!ok || !reader.complete) return std::nullopt;
    return std::move(reader.result);
  } catch (...) {
    return std::nullopt;
  }
}

std::string serialize_window_states(const WindowStateMap& states) {
  if (states.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [label, s] : states) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    append_label(out, label);
    out += ": {\n";
    const auto number = [&out](std::string_view name, auto value, bool last = false) {
      out += "    \"";
      out += name;
      out += "\": ";
      out += std::to_string(value);
      out += last ? "\n" : ",\n";
    };
    const auto flag = [&out](std::string_view name, bool value, bool last = false) {
      out += "    \"";
      out += name;
      out += "\": ";
      out += value ? "true" : "false";
      out += last ? "\n" : ",\n";
    };
    number(MEMBER_NAMES[0], s.width);
    number(MEMBER_NAMES[1], s.height);
    number(MEMBER_NAMES[2], s.x);
    number(MEMBER_NAMES[3], s.y);
    number(MEMBER_NAMES[4], s.prev_x);
    number(MEMBER_NAMES[5], s.prev_y);
    flag(MEMBER_NAMES[6], s.maximized);
    flag(MEMBER_NAMES[7], s.visible);
    flag(MEMBER_NAMES[8], s.decorated);
    flag(MEMBER_NAMES[9], s.fullscreen, /*last=*/true);
    out += "  }";
  }
  out += "\n}";
  return out;
}

}  // namespace velmoria::app
