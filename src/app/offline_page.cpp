/*
 * Builds the offline page's address, encoding the failed address so that its own "&" or "#" cannot
 * end the "to" parameter.
 */
#include "app/offline_page.h"

#include "app/trusted_origins.h"
#include "url/url.h"

namespace velmoria::app {

std::string offline_url_for(std::string_view target) {
  std::string address;
  // Four bytes for "?to=", and three per target byte for the worst case, %XX.
  address.reserve(ASSET_ORIGIN.size() + OFFLINE_PAGE_PATH.size() + 4 + target.size() * 3);
  address += ASSET_ORIGIN;
  address += OFFLINE_PAGE_PATH;
  address += "?to=";
  address += url::form_urlencoded_serialize_bytes(target);
  return address;
}

}  // namespace velmoria::app
