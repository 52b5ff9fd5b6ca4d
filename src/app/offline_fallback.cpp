#include "app/offline_fallback.h"

#include <string>

#include "app/offline_page.h"
#include "app/trusted_origins.h"
#include "url/url.h"

namespace velmoria::app {

engine::HRESULT on_navigation_completed(engine::WebView* sender,
                                        engine::NavigationCompletedEventArgs* args) {
  using engine::FAILED;
  using engine::S_OK;
  if (sender == nullptr || args == nullptr) return S_OK;

  bool success = false;
  if (const auto hr = args->get_IsSuccess(&success); FAILED(hr)) return hr;
  if (success) return S_OK;

  engine::WebErrorStatus status = engine::WebErrorStatus::Unknown;
  if (const auto hr = args->get_WebErrorStatus(&status); FAILED(hr)) return hr;
  if (status == engine::COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return S_OK;

  std::u16string source;
  if (const auto hr = sender->get_Source(&source); FAILED(hr)) return hr;
  const std::string target = engine::to_utf8(source);

  const auto failed = url::Url::parse(target);
  if (!failed) return S_OK;
  if (is_asset_host(*failed)) return S_OK;
  if (!is_trusted_url(*failed)) return S_OK;

  return sender->Navigate(engine::to_utf16(offline_url_for(target)));
}

}  // namespace velmoria::app
