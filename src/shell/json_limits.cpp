#include "shell/json_limits.h"

#include <string>
#include <vector>

namespace velmoria::shell {
namespace {

using Json = nlohmann::json;

// Builds the value from the SAX events of nlohmann-json's parser (which keeps
// its own state in a flat stack, not on the call stack), leaving out every
// container past the depth limit together with what it holds.
class LimitedBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit LimitedBuilder(std::size_t max_depth) : m_max_depth(max_depth) {}

  Json root;
  bool too_deep = false;

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
  bool string(string_t& value) override { return add(Json(std::move(value))); }
  bool binary(binary_t& value) override { return add(Json(std::move(value))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (m_skipped == 0) m_key = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Places a value where the parser is; a container is returned so that
  // its members go into it.
  Json* place(Json&& value) {
    if (m_open.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& parent = *m_open.back();
    if (parent.is_object()) return &(parent[m_key] = std::move(value));
    parent.push_back(std::move(value));
    return &parent.back();
  }

  bool add(Json&& value) {
    if (m_skipped == 0) place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (m_skipped > 0 || m_open.size() >= m_max_depth) {
      too_deep = true;
      ++m_skipped;
      return true;
    }
    m_open.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    if (m_skipped > 0)
      --m_skipped;
    else if (!m_open.empty())
      m_open.pop_back();
    return true;
  }

  std::size_t m_max_depth;
  std::vector<Json*> m_open;  // pointers stay valid: a container's members are added only while it is last
  std::size_t m_skipped = 0;  // depth within a container left out
  std::string m_key;
};

}  // namespace

LimitedJson parse_json_within(std::string_view text, JsonLimits limits) noexcept {
  LimitedJson result;
  if (text.size() > limits.max_bytes) {
    result.fault = JsonFault::TooLarge;
    return result;
  }
  // The reader takes a zero byte for the end of the text; none can be part of
  // a JSON text.
  if (text.find('\0') != std::string_view::npos) {
    result.fault = JsonFault::NotJson;
    return result;
  }
  try {
    LimitedBuilder builder(limits.max_depth);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
    if (!parsed) {
      result.fault = JsonFault::NotJson;
      return result;
    }
    result.value = std::move(builder.root);
    result.fault = builder.too_deep ? JsonFault::TooDeep : JsonFault::None;
  } catch (...) {
    result = LimitedJson{};
    result.fault = JsonFault::NotJson;
  }
  return result;
}

std::string json_fault_text(JsonFault fault, JsonLimits limits) {
  switch (fault) {
    case JsonFault::None: return {};
    case JsonFault::NotJson: return "not JSON";
    case JsonFault::TooLarge: return "larger than " + std::to_string(limits.max_bytes) + " bytes";
    case JsonFault::TooDeep: return "nested too deeply";
  }
  return "not JSON";
}

}  // namespace velmoria::shell
