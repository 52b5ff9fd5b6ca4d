// The built-in pages' table of a build without Brotli: the documents from
// dist/ embedded as they are.
#include <array>
#include <string_view>

#include "app/built_in_assets.h"

namespace velmoria::app {

namespace plain_assets {
extern const std::string_view ICON_SVG;
extern const std::string_view OFFLINE_HTML;
extern const std::string_view INDEX_HTML;
}  // namespace plain_assets

namespace {

const std::array<BuiltInAsset, 3>& table() {
  static const std::array<BuiltInAsset, 3> entries{
      BuiltInAsset{"/icon.svg", "image/svg+xml", plain_assets::ICON_SVG, plain_assets::ICON_SVG.size()},
      BuiltInAsset{"/offline.html", "text/html", plain_assets::OFFLINE_HTML, plain_assets::OFFLINE_HTML.size()},
      BuiltInAsset{"/index.html", "text/html", plain_assets::INDEX_HTML, plain_assets::INDEX_HTML.size()},
  };
  return entries;
}

}  // namespace

const std::span<const BuiltInAsset> BUILT_IN_ASSETS{table()};

}  // namespace velmoria::app
