// The `opener` component on Windows: URLs go to their default handler
// through the shell (opener.h).
#include <memory>

#include "shell/builder.h"
#include "shell/win32/opener.h"

namespace velmoria::shell {
namespace {

class OpenerComponent final : public Component, public Opener {
 public:
  [[nodiscard]] std::string_view name() const override { return "opener"; }
  Status initialize(Application&, const Context&, const std::vector<std::string>&) override { return {}; }
  Status open_url(std::string_view url) override { return win32::open_with_default_handler(url); }
};

}  // namespace

std::unique_ptr<Component> make_opener_component() { return std::make_unique<OpenerComponent>(); }

}  // namespace velmoria::shell
