// The address of the offline page, which carries the failed address in its
// single query parameter "to".
#pragma once

#include <string>
#include <string_view>

namespace velmoria::app {

// The offline page's path on the asset host.
inline constexpr std::string_view OFFLINE_PAGE_PATH = "/offline.html";

// ASSET_ORIGIN + OFFLINE_PAGE_PATH + "?to=" + the target's UTF-8 bytes in
// application/x-www-form-urlencoded form. The target is taken as the text it
// is, not re-serialised; the page's URLSearchParams gives it back exactly.
[[nodiscard]] std::string offline_url_for(std::string_view target);

}  // namespace velmoria::app
