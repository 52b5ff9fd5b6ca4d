/*
 * Answers one JSON request line with one JSON line. inspect_line checks encoding, syntax and
 * member types in turn, and the first failed check gives an "error" line. Only then does
 * inspect_request parse the URL, where a parse failure is a normal answer, "failure". No state is
 * kept between calls.
 */
#include "inspect.h"

#include "url/api_fields.h"
#include "url/url.h"
#include "url/utf8.h"

namespace velmoria::url {

namespace {

std::string error_line(std::string_view message) {
  nlohmann::ordered_json answer;
  answer["error"] = message;
  return answer.dump();
}

}  // namespace

nlohmann::ordered_json inspect_request(std::string_view input, const std::string_view* base) {
  // Null means no base; an empty base is still passed to the parser.
  const auto url = base != nullptr ? Url::parse(input, *base) : Url::parse(input);
  nlohmann::ordered_json answer;
  if (!url) {
    answer["failure"] = true;
    return answer;
  }
  const UrlApiFields fields = api_fields(*url);
  answer["href"] = fields.href;
  answer["protocol"] = fields.protocol;
  answer["username"] = fields.username;
  answer["password"] = fields.password;
  answer["host"] = fields.host;
  answer["hostname"] = fields.hostname;
  answer["port"] = fields.port;
  answer["pathname"] = fields.pathname;
  answer["search"] = fields.search;
  answer["hash"] = fields.hash;
  return answer;
}

std::string inspect_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Checked before parsing, so bad bytes get their own message, not "invalid JSON".
  if (!is_valid_utf8(line)) return error_line("invalid UTF-8");
  const auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) return error_line("invalid JSON");
  if (!request.is_object()) return error_line("a request must be a JSON object");
  const auto input = request.find("input");
  if (input == request.end() || !input->is_string()) return error_line("\"input\" must be a string");
  const auto base = request.find("base");
  // A null "base" counts as absent, but "" counts as a base.
  const bool has_base = base != request.end() && !base->is_null();
  if (has_base && !base->is_string()) return error_line("\"base\" must be a string");

  const auto& input_text = input->get_ref<const std::string&>();
  std::string_view base_text;
  if (has_base) base_text = base->get_ref<const std::string&>();
  // Both views point into request, which outlives this call. Indent -1 keeps the answer on one
  // line.
  return inspect_request(input_text, has_base ? &base_text : nullptr)
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmoria::url
