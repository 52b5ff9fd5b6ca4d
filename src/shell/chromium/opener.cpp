// The `opener` component of the Chromium backend: URLs opened with the
// desktop's default handler for their scheme, through GIO (this backend has
// no toolkit display, so no launch context).
#include <gio/gio.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.h"
#include "shell/shell.h"

namespace velmoria::shell::chromium {

namespace {

class OpenerComponent final : public Opener, public Component {
 public:
  [[nodiscard]] std::string_view name() const override { return "opener"; }
  Status initialize(Application&, const Context&, const std::vector<std::string>&) override { return {}; }
  // Starts the default handler asynchronously: the UI thread never waits
  // for it, and a failure is reported nowhere.
  Status open_url(std::string_view url) override {
    const std::string text{url};
    g_app_info_launch_default_for_uri_async(
        text.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          (void)g_app_info_launch_default_for_uri_finish(result, &error);
          if (error) g_error_free(error);
        },
        nullptr);
    return {};
  }
};

}  // namespace

}  // namespace velmoria::shell::chromium

namespace velmoria::shell {

std::unique_ptr<Component> make_opener_component() {
  return std::make_unique<chromium::OpenerComponent>();
}

}  // namespace velmoria::shell
