// The `opener` component: URLs opened with the desktop's default handler for
// their scheme, through GIO.
#include <memory>
#include <string>

#include "shell/builder.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/opener_component.h"

namespace velmoria::shell::gtk {

Status OpenerComponent::initialize(Application&, const Context&, const std::vector<std::string>&) {
  return {};
}

Status OpenerComponent::open_url(std::string_view url) {
  const std::string text{url};
  GError* raw = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(text.c_str(), nullptr, &raw);
  GErrorPtr error{raw};
  if (!launched) return Error{error ? error->message : "no default handler for " + text};
  return {};
}

}  // namespace velmoria::shell::gtk

namespace velmoria::shell {

std::unique_ptr<Component> make_opener_component() {
  return std::make_unique<gtk::OpenerComponent>();
}

}  // namespace velmoria::shell
