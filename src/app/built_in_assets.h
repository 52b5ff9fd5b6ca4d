// The built-in pages: the splash page, the offline page and the product mark,
// compiled into the program Brotli-compressed and served on the asset host.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmoria::app {

// One document of the table: its key (beginning with "/"), the content type it
// is served with, its Brotli-compressed bytes and its size after decompression.
// A build without Brotli (Windows: Debian has no Brotli for mingw-w64) stores
// the document itself in `compressed`, and `size` is its own size.
struct BuiltInAsset {
  std::string_view key;
  std::string_view content_type;
  std::string_view compressed;
  std::size_t size;
};

// The read-only table, generated at build time from the files in dist/:
// "/icon.svg", "/offline.html", "/index.html".
extern const std::span<const BuiltInAsset> BUILT_IN_ASSETS;

// The decompressed bytes of the entry with this key, or nothing when the table
// has no such key. Decompresses afresh on every call; nothing is cached.
[[nodiscard]] std::optional<std::string> get_built_in_asset(std::string_view key);

// The answer to a request on the asset host. There are no headers besides the
// content type: in particular the built-in pages carry no
// Content-Security-Policy.
struct BuiltInResponse {
  std::string body;
  std::string_view content_type;
};

// Answers a request for `path` (the request's path, a query after "?" is
// ignored) from the table. Every path gets an answer: one that matches no
// entry gets the splash page.
[[nodiscard]] BuiltInResponse serve_built_in_asset(std::string_view path);

// The key of the entry that answers a request for `path` by the rules of
// serve_built_in_asset ("/offline" and "/%6Fffline.html" are answered by
// "/offline.html"); absent only when the table lacks even the splash page.
[[nodiscard]] std::optional<std::string_view> built_in_asset_key_for(std::string_view path);

}  // namespace velmoria::app
