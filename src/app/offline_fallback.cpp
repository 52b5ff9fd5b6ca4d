#include "app/offline_fallback.h"

#include <string>

#include "app/offline_page.h"
#include "app/trusted_origins.h"
#include "url/url.h"

namespace velmoria::app {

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
  if (is_asset_host(*failed_url)) return HR_S_OK;
  if (!is_trusted_url(*failed_url)) return HR_S_OK;

  return sender->Navigate(engine::to_utf16(offline_url_for(target)));
}

}  // namespace velmoria::app
