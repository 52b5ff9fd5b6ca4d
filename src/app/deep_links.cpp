#include "app/deep_links.h"

#include <nlohmann/json.hpp>

#include "app/configuration.h"
#include "app/second_instance.h"
#include "app/trusted_origins.h"
#include "shell/deep_link.h"

namespace velmoria::app {

namespace {

// The host-and-path text of a link of the deep-link scheme, without its
// leading slashes.
std::string link_reference(const url::Url& link) {
  std::string text{link.host().value_or("")};
  text += link.path();
  const auto first = text.find_first_not_of('/');
  return first == std::string::npos ? std::string{} : text.substr(first);
}

std::optional<url::Url> map_scheme_link(const url::Url& home, const url::Url& link) {
  auto resolved = url::Url::parse(link_reference(link), &home);
  if (!resolved) return std::nullopt;
  if (resolved->scheme() != home.scheme() || resolved->host() != home.host() ||
      resolved->port() != home.port()) {
    return std::nullopt;
  }
  if (const auto query = link.query()) {
    std::string search{"?"};
    search += *query;
    resolved->set_search(search);  // "?" alone gives the empty query
  } else {
    resolved->set_search("");
  }
  // A reference such as \\user:pw@velmoria.com/x resolves to the home
  // origin with a user name and password, which the engine would send to
  // the service as credentials: they never survive the mapping.
  resolved->clear_credentials();
  return resolved;
}

// Accepts a top-level array of strings and nothing else; stops at the first
// other token, so hostile nesting costs nothing.
class StringArrayReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> strings;

  bool start_array(std::size_t) override {
    if (m_seen_array) return false;
    m_seen_array = m_in_array = true;
    return true;
  }
  bool end_array() override {
    m_in_array = false;
    return true;
  }
  bool string(string_t& value) override {
    if (!m_in_array) return false;
    strings.push_back(std::move(value));
    return true;
  }
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  [[nodiscard]] bool complete() const noexcept { return m_seen_array && !m_in_array; }

 private:
  bool m_seen_array = false;
  bool m_in_array = false;
};

}  // namespace

std::optional<url::Url> map_deep_link(const url::Url& home, const url::Url& link) {
  if (link.scheme() == "https") {
    if (!is_trusted_url(link)) return std::nullopt;
    url::Url target = link;
    target.clear_credentials();
    return target;
  }
  if (link.scheme() == DEEP_LINK_SCHEME) return map_scheme_link(home, link);
  return std::nullopt;
}

std::optional<std::vector<url::Url>> read_deep_link_payload(std::string_view payload) {
  // The JSON reader skips a leading byte-order mark and stops at a zero byte
  // as if the text ended there; neither is JSON whitespace, and a raw zero
  // byte is never valid JSON text.
  if (payload.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (payload.find('\0') != std::string_view::npos) return std::nullopt;
  StringArrayReader reader;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(payload.begin(), payload.end(), &reader,
                                       nlohmann::json::input_format_t::json, true, false);
  } catch (...) {
    return std::nullopt;
  }
  if (!parsed || !reader.complete()) return std::nullopt;
  std::vector<url::Url> links;
  links.reserve(reader.strings.size());
  for (const auto& text : reader.strings) {
    auto link = url::Url::parse(text);
    if (!link) return std::nullopt;
    links.push_back(*std::move(link));
  }
  return links;
}

void on_deep_link_event(shell::Application& app, std::string_view payload) noexcept {
  try {
    const auto links = read_deep_link_payload(payload);
    if (!links) return;
    const auto home = url::Url::parse(SERVICE_HOME_URL);
    if (!home) return;
    for (const auto& link : *links) {
      auto target = map_deep_link(*home, link);
      if (!target) continue;
      if (auto window = raise_main_window(app)) (void)window->navigate(*target);
      return;
    }
  } catch (...) {
    // An event handler drops its failures.
  }
}

std::optional<url::Url> accept_deep_link(const std::vector<std::string>& args) {
  return shell::accept_deep_link(args, {std::string{DEEP_LINK_SCHEME}});
}

}  // namespace velmoria::app
