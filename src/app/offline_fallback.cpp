/*
 * Replaces a failed load of a trusted page with the built-in offline page. on_navigation_completed
 * filters out successes, cancellations and addresses that must not be replaced, then builds the
 * offline address and navigates to it. Each such address is first noted in OFFLINE_ADDRESSES,
 * because the main window refuses an offline page address that is not listed there.
 */
#include "app/offline_fallback.h"

#include <string>

#include "app/built_in_assets.h"
#include "app/offline_page.h"
#include "app/trusted_origins.h"
#include "url/url.h"

namespace velmoria::app {

OfflineAddresses OFFLINE_ADDRESSES;

void OfflineAddresses::note(const url::Url& address) {
  // A repeat takes no second slot, so reloads of one address cannot push the others out.
  if (contains(address)) return;
  if (m_hrefs.size() >= MAX_OFFLINE_ADDRESSES) m_hrefs.pop_front();
  m_hrefs.push_back(address.href());
}

bool OfflineAddresses::contains(const url::Url& address) const {
  const std::string href = address.href();
  for (const std::string& noted : m_hrefs) {
    if (noted == href) return true;
  }
  return false;
}

bool is_offline_page_url(const url::Url& url) {
  // Both tests are needed: https on the asset host passes the first and fails the second.
  if (!is_asset_host(url) || !is_trusted_url(url)) return false;
  const auto key = built_in_asset_key_for(url.path());
  return key && *key == OFFLINE_PAGE_PATH;
}

engine::HResult on_navigation_completed(engine::WebView* sender,
                                        engine::NavigationCompletedEventArgs* args) {
  using engine::failed;
  using engine::HR_S_OK;
  if (sender == nullptr || args == nullptr) return HR_S_OK;

  bool success = false;
  if (const auto hr = args->get_IsSuccess(&success); failed(hr)) return hr;
  if (success) return HR_S_OK;

  engine::WebErrorStatus status = engine::WebErrorStatus::Unknown;
  if (const auto hr = args->get_WebErrorStatus(&status); failed(hr)) return hr;
  if (status == engine::COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return HR_S_OK;

  std::u16string source;
  if (const auto hr = sender->get_Source(&source); failed(hr)) return hr;
  const std::string target = engine::to_utf8(source);

  const auto failed_url = url::Url::parse(target);
  if (!failed_url) return HR_S_OK;
  // The offline page is itself on the asset host, so without this check its own failure would
  // redirect to it again.
  if (is_asset_host(*failed_url)) return HR_S_OK;
  if (!is_trusted_url(*failed_url)) return HR_S_OK;

  const std::string offline = offline_url_for(target);
  if (const auto address = url::Url::parse(offline)) OFFLINE_ADDRESSES.note(*address);
  return sender->Navigate(engine::to_utf16(offline));
}

}  // namespace velmoria::app
