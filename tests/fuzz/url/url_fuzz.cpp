// libFuzzer target for the URL parser. Invariants checked on every input:
// - parsing never crashes (ASan/UBSan watch memory and undefined behaviour);
// - a URL that parses re-parses from its href to the same href;
// - the host of a special URL is lower-case ASCII;
// - the search setter keeps the href re-parseable to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
  (void)velmoria::url::api_fields(*url);

  // The search setter with the second half of the input.
  url->set_search(input.substr(input.size() / 2));
  check_reparses(*url);
  return 0;
}
