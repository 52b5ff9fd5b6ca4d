// The GTK backend's `opener` component. Its page script (the link-click
// script, opener_links.js) is installed by the application in every frame
// when the component is registered.
#pragma once

#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "shell/builder.h"
#include "shell/shell.h"

namespace velmoria::shell::gtk {

class OpenerComponent final : public Opener, public Component {
 public:
  [[nodiscard]] std::string_view name() const override { return "opener"; }
  Status initialize(Application& app, const Context& context,
                    const std::vector<std::string>& argv) override;
  // Starts the default handler asynchronously (the UI thread never waits
  // for it), with the display's launch context. While a navigation that may
  // be a sub-frame's is being decided, the launch waits for the verdict.
  Status open_url(std::string_view url) override;

 private:
  Application* m_app = nullptr;
};

}  // namespace velmoria::shell::gtk
