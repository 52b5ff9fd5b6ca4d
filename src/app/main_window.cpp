/*
 * Builds the main window and connects it to the rest of the client. setup_main_window picks the
 * start URL from the links already waiting, creates the window on the built-in splash page, hands
 * over the engine configuration that navigates to that URL, and registers the event listeners
 * last. A failing step returns its error at once, so the later steps can rely on the window being
 * there.
 */
#include "app/main_window.h"

#include <string>

#include "app/deep_links.h"
#include "app/second_instance.h"
#include "app/engine_setup.h"
#include "app/navigation.h"

namespace velmoria::app {

url::Url choose_start_url(const url::Url& home,
                          const shell::Result<std::optional<std::vector<url::Url>>>& current_links) {
  // An error and an absent list are both ruled out before the list is read.
  if (!current_links.ok() || !current_links.value()) return home;
  for (const auto& link : *current_links.value()) {
    // Links that do not map are skipped, and those after the first match are ignored: given an
    // untrusted https link, then a deep link with host room and path /abc, the window starts at
    // /room/abc on home's origin.
    if (auto mapped = map_deep_link(home, link)) return *std::move(mapped);
  }
  return home;
}

shell::WindowAttributes main_window_attributes(shell::Application& app) {
  shell::WindowAttributes attributes;
  attributes.label = MAIN_WINDOW_LABEL;
  attributes.url = shell::WebViewUrl::app("index.html");
  attributes.title = MAIN_WINDOW_TITLE;
  attributes.inner_size = shell::LogicalSize{1280, 800};
  attributes.min_inner_size = shell::LogicalSize{480, 560};
  attributes.center = true;
  attributes.decorations = false;
  attributes.shadow = true;
  attributes.background_color = MAIN_WINDOW_BACKGROUND;
  attributes.main_frame_init_scripts = {std::string{DECORATIONS_SCRIPT}};
  // The handlers run after this function has returned and keep a bare pointer, so the application
  // object must outlive the window.
  shell::Application* handle = &app;
  attributes.on_navigation = [handle](const url::Url& target, const shell::RequestOrigin& origin) {
    return on_main_navigation(*handle, target, origin);
  };
  attributes.on_new_window = [handle](const url::Url& requested,
                                      shell::NewWindowFeatures features) {
    return on_new_window_requested(*handle, requested, std::move(features));
  };
  attributes.on_page_load = on_main_page_load;
  attributes.on_download = on_main_download;
  return attributes;
}

shell::Status setup_main_window(shell::Application& app) {
  shell::Application* handle = &app;

  const auto home = url::Url::parse(SERVICE_HOME_URL);
  if (!home) return shell::Error{"the service's home URL does not parse"};

  shell::DeepLink* deep_link = app.deep_link();
  if (deep_link == nullptr) return shell::Error{"the deep-link component is not registered"};
  url::Url start_url = choose_start_url(*home, deep_link->get_current());

  auto created = app.create_window(main_window_attributes(app));
  if (!created.ok()) return created.error();
  const std::shared_ptr<shell::Window> window = std::move(created).value();
  if (!window) return shell::Error{"the shell built no main window"};

  // The program ends with its main window: the hidden pop-ups left behind
  // get a short grace, then go too.
  window->on_window_event([handle](shell::Window&, const shell::WindowEvent& event) {
    if (event.kind == shell::WindowEvent::Kind::Destroyed) on_main_window_destroyed(*handle);
  });

  // The status covers only handing over the callback; a failure inside configure_main_webview goes
  // to standard error and does not fail the setup.
  if (auto queued = window->with_webview(
          [start_url = std::move(start_url)](engine::Controller& controller) {
            configure_main_webview(controller, start_url);
          });
      !queued.ok()) {
    return queued.error();
  }

  app.listen_any(std::string{DEEP_LINK_EVENT},
                 [handle](std::string_view payload) { on_deep_link_event(*handle, payload); });
  // A click on one of the page's notifications brings the window forward,
  // by the same rules as a second start.
  app.listen_any(std::string{shell::NOTIFICATION_CLICKED_EVENT},
                 [handle](std::string_view) { (void)raise_main_window(*handle); });
  return {};
}

}  // namespace velmoria::app
