// Fuzzes the deep-link event listener with arbitrary payloads. Checks:
// - the strict reader agrees with a plain JSON parse of the same text (an
//   array of strings that all parse as absolute URLs, no byte-order mark,
//   no zero byte);
// - the main window is navigated at most once, only when the payload was
//   read, and only to an https URL of a trusted host (the home origin for
//   links of the deep-link scheme).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/deep_links.h"
#include "app/trusted_origins.h"
#include "fake/fake_shell.h"

namespace {

using velmoria::url::Url;

bool plain_reading_accepts(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return false;
  const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded() || !json.is_array()) return false;
  for (const auto& element : json) {
    if (!element.is_string()) return false;
    if (!Url::parse(element.get_ref<const std::string&>())) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);

  const auto links = velmoria::app::read_deep_link_payload(payload);
  if (links.has_value() != plain_reading_accepts(payload)) std::abort();

  velmoria::fake::FakeApplication app;
  auto main = app.add_window("main");
  velmoria::app::on_deep_link_event(app, payload);

  const auto& navigations = main->navigations();
  if (navigations.size() > 1) std::abort();
  if (!navigations.empty()) {
    if (!links) std::abort();
    const auto target = Url::parse(navigations.front());
    if (!target || target->scheme() != "https" || !velmoria::app::is_trusted_url(*target)) {
      std::abort();
    }
    // No navigation carries a user name or a password.
    if (!target->username().empty() || !target->password().empty()) std::abort();
    // A link of the scheme maps onto the home origin exactly.
    bool from_scheme_link = false;
    for (const auto& link : *links) {
      if (link.scheme() == "https") {
        if (velmoria::app::is_trusted_url(link)) break;
        continue;
      }
      if (link.scheme() == "velmoria" &&
          velmoria::app::map_deep_link(*Url::parse(velmoria::app::SERVICE_HOME_URL), link)) {
        from_scheme_link = true;
        break;
      }
    }
    if (from_scheme_link && (target->host() != std::optional<std::string_view>{"velmoria.com"} ||
                             target->port() || target->fragment())) {
      std::abort();
    }
  }
  return 0;
}
