// libFuzzer target for the URL parser. Invariants checked on every input:
// - parsing never crashes (ASan/UBSan watch memory and undefined behaviour);
// - a URL that parses re-parses from its href to the same href;
// - the host of a special URL is lower-case ASCII;
// - the search setter keeps the href re-parseable to itself;
// - differential check against the access tables' pattern matcher, on the
//   same parsed URL: every remote entry of the table ("https://" + host +
//   "/*") matches exactly the URLs of scheme https on that host with no
//   port, as a plain reading of the parsed parts says; the access check,
//   given the URL's href as the calling page, allows a window command to the
//   main window exactly then (for one of the trusted hosts), never to a
//   pop-up, and never a command the grants do not name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/access_control.h"
#include "app/trusted_origins.h"
#include "url/api_fields.h"
#include "url/url.h"

namespace {

using velmoria::url::Url;

constexpr std::string_view BASES[] = {
    "",  // no base
    "https://user:pw@velmoria.com:8443/room/abc?x=1#f",
    "http://example.com/a/b/c",
    "file:///C:/dir/file.txt",
    "file://server/share/x",
    "sc://host/p/q?r",
    "sc:opaque path",
    "non-special:/a/b",
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "url_fuzz invariant broken: %s\n", what);
  std::abort();
}

void check_reparses(const Url& url) {
  const std::string href = url.href();
  const auto again = Url::parse(href);
  if (!again) fail("href does not parse");
  if (again->href() != href) fail("href is not stable");
}

void check_special_host(const Url& url) {
  if (!url.is_special()) return;
  const auto host = url.host();
  if (!host) {
    fail("special URL without host");
  }
  for (char c : *host) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || (byte >= 'A' && byte <= 'Z')) fail("special host not lower-case ASCII");
  }
}

// The service's pages, read from the parsed parts alone: https, one of the
// trusted hosts exactly, no port (443 is dropped by the parser).
bool is_service_page(const Url& url, std::string_view host) {
  return url.scheme() == "https" && url.host() == std::optional<std::string_view>{host} && !url.port();
}

bool is_service_page(const Url& url) {
  for (std::string_view host : velmoria::app::TRUSTED_HOSTS) {
    if (is_service_page(url, host)) return true;
  }
  return false;
}

void check_access_tables(const Url& url) {
  using namespace velmoria::app;
  const auto& table = ALLOWED_COMMANDS();
  for (const auto& [command, rules] : table) {
    if (std::find(WINDOW_CONTROL_COMMANDS.begin(), WINDOW_CONTROL_COMMANDS.end(), command) ==
        WINDOW_CONTROL_COMMANDS.end()) {
      fail("the table grants a command outside the window controls");
    }
    for (const auto& rule : rules) {
      if (rule.context != AccessRule::Context::Remote) continue;
      if (!rule.compiled) fail("a remote entry of the table does not compile");
      std::string_view text = rule.url_pattern;
      if (!text.starts_with("https://") || !text.ends_with("/*")) fail("unexpected remote pattern");
      const std::string_view host = text.substr(8, text.size() - 10);
      if (rule.compiled->test(url) != is_service_page(url, host)) fail("pattern matcher and URL parts disagree");
    }
  }
  const auto context = velmoria::shell::CallContext::remote(url.href());
  const bool service = is_service_page(url);
  if (service && !is_trusted_url(url)) fail("a service page is not trusted");
  for (std::string_view command : WINDOW_CONTROL_COMMANDS) {
    if (is_call_allowed(table, command, "main", "main", context) != service) {
      fail("access check and URL parts disagree for the main window");
    }
    if (is_call_allowed(table, command, "popup-0", "popup-0", context)) fail("a pop-up was allowed a command");
  }
  for (std::string_view command : {"plugin:window|set_size", "plugin:deep-link|get_current",
                                   "plugin:opener|open_url", "plugin:window|close "}) {
    if (is_call_allowed(table, command, "main", "main", context)) fail("a command no grant names was allowed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view base_text = BASES[data[0] % std::size(BASES)];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  std::optional<Url> base;
  if (!base_text.empty()) {
    base = Url::parse(base_text);
    if (!base) fail("fixed base does not parse");
  }
  auto url = Url::parse(input, base ? &*base : nullptr);
  (void)velmoria::url::percent_decode(input);
  (void)velmoria::url::form_urlencoded_serialize_bytes(input);
  if (!url) return 0;

  check_special_host(*url);
  check_reparses(*url);
  check_access_tables(*url);
  (void)velmoria::url::api_fields(*url);

  // The search setter with the second half of the input.
  url->set_search(input.substr(input.size() / 2));
  check_reparses(*url);
  return 0;
}
