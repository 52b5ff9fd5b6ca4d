// Fuzzes serving a built-in page from a request path, given as it is and as
// the path of a URL on the asset origin (what the shell hands over). Checks:
// - every answer is one of the built-in pages, whole: its body and content
//   type are those of one table entry, never anything else (no empty body,
//   no part of a page, no bytes from anywhere outside the table);
// - a path that names an entry's key (a query after "?" aside) is answered
//   with that entry;
// - a path whose decoded name matches no entry, as a name, with ".html" or
//   as a folder's index page, gets the splash page.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/built_in_assets.h"
#include "app/trusted_origins.h"
#include "url/url.h"

namespace {

using namespace velmoria::app;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "built_in_page_fuzz invariant broken: %s\n", what);
  std::abort();
}

struct Page {
  std::string key;
  std::string body;
  std::string content_type;
};

const std::vector<Page>& pages() {
  static const std::vector<Page> all = [] {
    std::vector<Page> out;
    for (const BuiltInAsset& entry : BUILT_IN_ASSETS) {
      auto body = get_built_in_asset(entry.key);
      if (!body || body->empty()) fail("a table entry does not decompress");
      out.push_back({std::string(entry.key), std::move(*body), std::string(entry.content_type)});
    }
    return out;
  }();
  return all;
}

const Page& page_of(std::string_view key) {
  for (const Page& page : pages()) {
    if (page.key == key) return page;
  }
  fail("the table lacks an expected key");
}

const Page& check_answer(const BuiltInResponse& response) {
  for (const Page& page : pages()) {
    if (response.body == page.body && response.content_type == page.content_type) return page;
  }
  fail("the answer is not one of the built-in pages");
}

// `path` without its query names an entry: one "/" at its end and one at its
// start do not count, and the name may leave out ".html" or "/index.html".
bool names_an_entry(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  for (const Page& page : pages()) {
    const std::string_view key = std::string_view(page.key).substr(1);
    if (path == key) return true;
    for (std::string_view tail : {std::string_view(".html"), std::string_view("/index.html")}) {
      if (key.ends_with(tail) && path == key.substr(0, key.size() - tail.size())) return true;
    }
  }
  return false;
}

void check_path(std::string_view path) {
  const Page& answered = check_answer(serve_built_in_asset(path));
  const std::string_view plain = path.substr(0, path.find('?'));
  for (const Page& page : pages()) {
    if (plain == page.key && &answered != &page) fail("an entry's own key got another page");
  }
  // Without escapes the name is the path itself: one that names no entry in
  // any of the three ways gets the splash page.
  if (plain.find('%') == std::string_view::npos && !plain.empty() && plain != "/" &&
      !names_an_entry(plain) && &answered != &page_of("/index.html")) {
    fail("a path naming no entry did not get the splash page");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_path(input);
  std::string address(ASSET_ORIGIN);
  if (input.empty() || input.front() != '/') address += '/';
  address += input;
  if (const auto url = velmoria::url::Url::parse(address)) check_path(url->path());
  return 0;
}
