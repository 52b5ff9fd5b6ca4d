/*
 * Checks the reader and the writer of the window state text, first against fixed inputs and then
 * against each other. record() builds the text of one window, with at most one edit, and file_of()
 * wraps it into a whole file. Two parameterized suites pass such texts to parse_window_states: one
 * expects no value, the other an exact map. The layout tests then pin the bytes
 * serialize_window_states produces and read its output back. The default text of record() and BASE
 * describe the same window, so a change to one needs the same change in the other.
 */
#include "app/window_state_file.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoria::app {
namespace {

// A record with the ten members; `replace` swaps one member's text for
// another ("\"x\": 5" -> "\"x\": 5.0"), `extra` adds text after the ten.
std::string record(std::string_view replace_from = {}, std::string_view replace_to = {},
                   std::string_view extra = {}) {
  std::string r =
      R"({"width": 640, "height": 480, "x": 10, "y": 20, "prev_x": 1, "prev_y": 2, )"
      R"("maximized": false, "visible": true, "decorated": true, "fullscreen": false)";
  // Only the first match is replaced. The opening quote in a pattern such as "x": 10 keeps it from
  // matching inside prev_x. A pattern that is not found is reported with its text before replace()
  // throws std::out_of_range.
  if (!replace_from.empty()) {
    const auto at = r.find(replace_from);
    EXPECT_NE(at, std::string::npos) << replace_from;
    r.replace(at, replace_from.size(), replace_to);
  }
  // The closing brace is added after `extra`, so `extra` has to bring its own leading comma.
  r += extra;
  r += "}";
  return r;
}

// The label goes in as it stands, without escaping, so a case can pass JSON escapes or malformed
// bytes straight to the reader.
std::string file_of(const std::string& label, const std::string& rec) {
  return "{\"" + label + "\": " + rec + "}";
}

// The values follow the order of the members in record(): width, height, x, y, prev_x, prev_y,
// then maximized, visible, decorated, fullscreen.
const SavedWindowState BASE{640, 480, 10, 20, 1, 2, false, true, true, false};

// The name becomes part of the test's name, so it must be unique in the suite and made of letters,
// digits and underscores. The content is a std::string because some cases hold NUL bytes.
struct Rejected {
  const char* name;
  std::string content;
};

class RejectedFile : public testing::TestWithParam<Rejected> {};

// One fault refuses the whole file: in missing_prev_x the record "a" is complete, yet the defect
// in "b" leaves no result at all. No value differs from the empty map that "{}" gives.
TEST_P(RejectedFile, CountsAsEmpty) {
  EXPECT_FALSE(parse_window_states(GetParam().content).has_value()) << GetParam().content;
}

const std::string GOOD = record();

INSTANTIATE_TEST_SUITE_P(
    Faults, RejectedFile,
    testing::Values(
        Rejected{"empty_input", ""},
        Rejected{"white_space_only", " \n"},
        Rejected{"not_an_object", "[]"},
        Rejected{"top_level_number", "0"},
        Rejected{"truncated", "{\"main\": " + GOOD.substr(0, GOOD.size() - 1)},
        Rejected{"missing_prev_x",
                 "{\"a\": " + GOOD + ", \"b\": " + record("\"prev_x\": 1, ", "") + "}"},
        Rejected{"record_empty", "{\"main\": {}}"},
        Rejected{"duplicate_member", file_of("main", record("\"y\": 20", "\"y\": 20, \"x\": 10"))},
        Rejected{"duplicate_member_escaped",
                 file_of("main", record("\"y\": 20", "\"y\": 20, \"\\u0078\": 10"))},
        Rejected{"duplicate_unknown_member", file_of("main", record({}, {}, ", \"k\": 1, \"k\": 1"))},
        Rejected{"duplicate_label", "{\"main\": " + GOOD + ", \"main\": " + GOOD + "}"},
        Rejected{"duplicate_label_escaped", "{\"main\": " + GOOD + ", \"\\u006dain\": " + GOOD + "}"},
        Rejected{"width_above_range", file_of("main", record("640", "4294967296"))},
        Rejected{"width_negative", file_of("main", record("640", "-1"))},
        Rejected{"width_beyond_64_bits", file_of("main", record("640", "18446744073709551616"))},
        Rejected{"x_above_range", file_of("main", record("\"x\": 10", "\"x\": 2147483648"))},
        Rejected{"x_below_range", file_of("main", record("\"x\": 10", "\"x\": -2147483649"))},
        Rejected{"width_as_string", file_of("main", record("640", "\"640\""))},
        Rejected{"width_null", file_of("main", record("640", "null"))},
        Rejected{"width_bool", file_of("main", record("640", "true"))},
        Rejected{"width_object", file_of("main", record("640", "{}"))},
        Rejected{"flag_as_number", file_of("main", record("\"maximized\": false", "\"maximized\": 0"))},
        Rejected{"flag_as_string", file_of("main", record("\"visible\": true", "\"visible\": \"true\""))},
        Rejected{"record_as_array", "{\"main\": [1, 2]}"},
        Rejected{"record_as_number", "{\"main\": 1}"},
        Rejected{"float_whole", file_of("main", record("640", "640.0"))},
        Rejected{"float_exponent", file_of("main", record("640", "64e1"))},
        Rejected{"float_upper_exponent", file_of("main", record("\"x\": 10", "\"x\": 1E1"))},
        Rejected{"negative_zero_float", file_of("main", record("\"x\": 10", "\"x\": -0.0"))},
        Rejected{"trailing_text", file_of("main", GOOD) + " x"},
        Rejected{"second_object", file_of("main", GOOD) + "{}"},
        Rejected{"trailing_comma", "{\"main\": " + GOOD + ",}"},
        Rejected{"trailing_nul", std::string("{}\0", 3)},
        Rejected{"nul_then_garbage", std::string("{}\0 garbage", 11)},
        Rejected{"comment", "/* */{}"},
        Rejected{"invalid_utf8_byte", file_of("ma\xff" "in", GOOD)},
        Rejected{"overlong_utf8", file_of("\xc0\xaf", GOOD)},
        Rejected{"utf8_surrogate_bytes", file_of("\xed\xa0\x80", GOOD)},
        Rejected{"lone_surrogate_escape", file_of("\\ud800", GOOD)},
        Rejected{"raw_control_in_label", file_of("a\tb", GOOD)},
        Rejected{"leading_zero", file_of("main", record("640", "0640"))},
        Rejected{"plus_sign", file_of("main", record("640", "+640"))}),
    [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

struct Accepted {
  const char* name;
  std::string content;
  WindowStateMap expected;
};

class AcceptedFile : public testing::TestWithParam<Accepted> {};

// The maps are compared whole, so an extra record fails the test as much as a wrong value. The
// ASSERT must come first, because the next line dereferences the result.
TEST_P(AcceptedFile, GivesTheRecords) {
  const auto parsed = parse_window_states(GetParam().content);
  ASSERT_TRUE(parsed.has_value()) << GetParam().content;
  EXPECT_EQ(*parsed, GetParam().expected);
}

// Takes the record by value, so BASE itself stays unchanged. A lambda without captures converts to
// the function pointer, which lets a case name just the members that differ from BASE.
SavedWindowState with(SavedWindowState s, void (*edit)(SavedWindowState&)) {
  edit(s);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Records, AcceptedFile,
    testing::Values(
        Accepted{"empty_object", " {\r\n\t} ", {}},
        Accepted{"plain", file_of("main", GOOD), {{"main", BASE}}},
        Accepted{"members_in_any_order",
                 R"({"m": {"fullscreen": true, "decorated": false, "visible": false, "maximized": true,)"
                 R"( "prev_y": -6, "prev_x": -5, "y": -4, "x": -3, "height": 2, "width": 1}})",
                 {{"m", {1, 2, -3, -4, -5, -6, true, false, false, true}}}},
        Accepted{"range_limits",
                 file_of("main", record(R"("width": 640, "height": 480, "x": 10, "y": 20)",
                                        R"("width": 0, "height": 4294967295, "x": -2147483648, "y": 2147483647)")),
                 {{"main", with(BASE, [](SavedWindowState& s) {
                     s.width = 0;
                     s.height = 4294967295u;
                     // 2147483648 does not fit a 32-bit int, so the literal takes a wider type
                     // before the minus applies. The result, -2^31, is the lowest x the reader
                     // takes; one less is refused in x_below_range.
                     s.x = -2147483648;
                     s.y = 2147483647;
                   })}}},
        // "-0" is an integer literal of value zero.
        Accepted{"negative_zero",
                 file_of("main", record(R"("width": 640, "height": 480, "x": 10)",
                                        R"("width": -0, "height": 480, "x": -0)")),
                 {{"main", with(BASE, [](SavedWindowState& s) {
                     // The minus sign does not make the unsigned width negative here, while -1 is
                     // refused. The spelling decides as well: -0.0 is refused as a float.
                     s.width = 0;
                     s.x = 0;
                   })}}},
        Accepted{"unknown_members_ignored",
                 file_of("main", record({}, {}, R"(, "z": {"width": "no", "a": [[{}], null]}, "q": 1.5, "s": "t")")),
                 {{"main", BASE}}},
        Accepted{"escaped_and_unicode_labels",
                 "{\"popup-\\u0031\": " + GOOD + ", \"caf\xc3\xa9 \\\"q\\\" \\\\\": " + GOOD + "}",
                 {{"popup-1", BASE}, {"caf\xc3\xa9 \"q\" \\", BASE}}},
        Accepted{"byte_order_mark", "\xef\xbb\xbf" + file_of("main", GOOD), {{"main", BASE}}}),
    [](const testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

TEST(WindowStateLayout, EmptyStateIsTwoBraces) { EXPECT_EQ(serialize_window_states({}), "{}"); }

// Pins the member order, the two-space indent, the comma between records and the absence of a
// final newline. The second record holds the range limits and the opposite of each flag in the
// first, so a flag written from the wrong member or as a constant is more likely to show.
TEST(WindowStateLayout, TwoWindowsExactBytes) {
  const WindowStateMap states{
      {"main", {1280, 800, 120, 80, 100, 60, false, true, true, false}},
      {"popup-2", {4294967295u, 0, -2147483648, 2147483647, -1, 0, true, false, false, true}},
  };
  EXPECT_EQ(serialize_window_states(states),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1280,\n"
            "    \"height\": 800,\n"
            "    \"x\": 120,\n"
            "    \"y\": 80,\n"
            "    \"prev_x\": 100,\n"
            "    \"prev_y\": 60,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  },\n"
            "  \"popup-2\": {\n"
            "    \"width\": 4294967295,\n"
            "    \"height\": 0,\n"
            "    \"x\": -2147483648,\n"
            "    \"y\": 2147483647,\n"
            "    \"prev_x\": -1,\n"
            "    \"prev_y\": 0,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": false,\n"
            "    \"decorated\": false,\n"
            "    \"fullscreen\": true\n"
            "  }\n"
            "}");
}

TEST(WindowStateLayout, LabelsAreEscapedAndReadBack) {
  const WindowStateMap states{
      {std::string("q\"b\\s\n\x01\x7f", 9), BASE},
      {std::string("nul\0x", 5), BASE},
      {"\xe2\x82\xac", BASE},
  };
  const std::string text = serialize_window_states(states);
  EXPECT_NE(text.find(R"("q\"b\\s\n\u0001)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("nul\u0000x")"), std::string::npos) << text;
  const auto back = parse_window_states(text);
  ASSERT_TRUE(back.has_value()) << text;
  EXPECT_EQ(*back, states);
}

// The reader refuses a file with invalid UTF-8, so a byte like 0xff copied as it is would lose the
// record of "main" too. Both records must come back, but the spelling of the damaged label is left
// open.
TEST(WindowStateLayout, LabelOfInvalidUtf8StillGivesAReadableFile) {
  const WindowStateMap states{{"bad\xff", BASE}, {"main", BASE}};
  const auto back = parse_window_states(serialize_window_states(states));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->size(), 2u);
  EXPECT_EQ(back->count("main"), 1u);
}

}  // namespace
}  // namespace velmoria::app
