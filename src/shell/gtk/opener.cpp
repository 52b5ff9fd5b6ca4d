// The `opener` component: URLs opened with the desktop's default handler for
// their scheme, through GIO.
#include <functional>
#include <memory>
#include <string>

#include "shell/builder.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/opener_component.h"
#include "shell/gtk/shell_app.h"

namespace velmoria::shell::gtk {

namespace {

// Without a default display the URL is still launched, only with no launch context.
void launch(const std::string& url) {
  GdkDisplay* display = gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> context =
      display ? GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display))
              : GObjectPtr<GdkAppLaunchContext>{};
  // The result is nobody's: a failure is reported nowhere.
  g_app_info_launch_default_for_uri_async(
      url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        GError* raw = nullptr;
        (void)g_app_info_launch_default_for_uri_finish(result, &raw);
        // A failed finish leaves an error that the caller must free; the holder does that, and
        // does nothing for the null of a success.
        GErrorPtr error{raw};
      },
      nullptr);
}

}  // namespace

Status OpenerComponent::initialize(Application& app, const Context&, const std::vector<std::string>&) {
  m_app = &app;
  return {};
}

Status OpenerComponent::open_url(std::string_view url) {
  // The effect owns a copy of the URL, since a deferred launch can run after the caller's view has
  // ended.
  std::function<void()> effect = [text = std::string{url}] { launch(text); };
  // When defer returns false the launch runs at once. The same happens before initialize, when
  // m_app is null and the cast yields null.
  if (auto* shell = dynamic_cast<ShellApp*>(m_app); shell && shell->effects().defer(effect)) return {};
  effect();
  return {};
}

}  // namespace velmoria::shell::gtk

namespace velmoria::shell {

std::unique_ptr<Component> make_opener_component() {
  return std::make_unique<gtk::OpenerComponent>();
}

}  // namespace velmoria::shell
