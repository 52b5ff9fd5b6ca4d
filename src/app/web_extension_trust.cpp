// The web process extension's trust question, answered with the program's
// one trust predicate.
#include "shell/gtk/web_extension/frame_trust.h"

#include "app/trusted_origins.h"
#include "url/url.h"

namespace velmoria::shell::gtk::web_extension {

bool frame_is_trusted(std::string_view address) noexcept {
  try {
    const auto parsed = url::Url::parse(address);
    return parsed && app::is_trusted_url(*parsed);
  } catch (...) {
    return false;
  }
}

}  // namespace velmoria::shell::gtk::web_extension
