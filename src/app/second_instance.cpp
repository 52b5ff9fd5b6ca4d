/*
 * Passes a second start's command line to the deep-link component, if the application has one,
 * then raises the main window whether or not a link came.
 */
#include "app/second_instance.h"

#include "app/main_window.h"

namespace velmoria::app {

std::shared_ptr<shell::Window> raise_main_window(shell::Application& app) {
  auto window = app.get_window(MAIN_WINDOW_LABEL);
  // No window is created here.
  if (!window) return nullptr;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
  return window;
}

void on_second_instance(shell::Application& app, const std::vector<std::string>& args,
                        const std::string& /*cwd*/) {
  if (shell::DeepLink* deep_link = app.deep_link()) deep_link->handle_cli(args);
  (void)raise_main_window(app);
}

}  // namespace velmoria::app
