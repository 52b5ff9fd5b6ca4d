#include "app/built_in_assets.h"

#if !VELMORIA_ASSETS_STORED_PLAIN
#include <brotli/decode.h>
#endif

#include <cstdint>

#include "url/url.h"
#include "url/utf8.h"

namespace velmoria::app {
namespace {

[[nodiscard]] const BuiltInAsset* find_entry(std::string_view key) noexcept {
  for (const BuiltInAsset& entry : BUILT_IN_ASSETS) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// A corrupt entry (which a build from the files in dist/ never yields) reads
// as absent.
[[nodiscard]] std::optional<std::string> decompress(const BuiltInAsset& entry) {
#if VELMORIA_ASSETS_STORED_PLAIN
  // A table without compression holds the document itself.
  if (entry.compressed.size() != entry.size) return std::nullopt;
  return std::string(entry.compressed);
#else
  std::string out(entry.size, '\0');
  std::size_t out_size = out.size();
  const auto result = BrotliDecoderDecompress(
      entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()), &out_size,
      reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.size) return std::nullopt;
  return out;
#endif
}

// The entry that answers `name` (the decoded path without its leading "/"):
// the name itself, then with ".html", then as a folder's index page, and the
// splash page when none of them exists.
[[nodiscard]] const BuiltInAsset* resolve(const std::string& name) {
  const std::string key = "/" + name;
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    if (const BuiltInAsset* entry = find_entry(candidate)) return entry;
  }
  return find_entry("/index.html");
}

}  // namespace

std::optional<std::string> get_built_in_asset(std::string_view key) {
  const BuiltInAsset* entry = find_entry(key);
  if (entry == nullptr) return std::nullopt;
  return decompress(*entry);
}

namespace {

// The entry that answers a request for `path`: the query dropped, one
// trailing "/" dropped, percent-decoded, then looked up by resolve().
[[nodiscard]] const BuiltInAsset* entry_for(std::string_view path) {
  if (const auto query = path.find('?'); query != std::string_view::npos) path = path.substr(0, query);
  if (path.ends_with('/')) path.remove_suffix(1);

  std::string name = url::replace_invalid_utf8(url::percent_decode(path));
  if (name.empty()) {
    name = "index.html";
  } else if (name.front() == '/') {
    name.erase(0, 1);
  }
  return resolve(name);
}

}  // namespace

std::optional<std::string_view> built_in_asset_key_for(std::string_view path) {
  const BuiltInAsset* entry = entry_for(path);
  if (entry == nullptr) return std::nullopt;
  return entry->key;
}

BuiltInResponse serve_built_in_asset(std::string_view path) {
  const BuiltInAsset* entry = entry_for(path);
  if (entry == nullptr) return {};
  auto body = decompress(*entry);
  if (!body) return {};
  // No Content-Security-Policy: the response carries the content type only.
  return {std::move(*body), entry->content_type};
}

}  // namespace velmoria::app
