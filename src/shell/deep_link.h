// The portable `deep-link` component: accepts a link of one of its schemes
// from a command line, keeps it as its current links and announces it with
// the application event DEEP_LINK_NEW_URL_EVENT.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.h"
#include "shell/shell.h"
#include "url/url.h"

namespace velmoria::shell {

// The event the component raises for each accepted link. Its payload is a
// JSON array holding the link's serialization as its only string.
inline constexpr std::string_view DEEP_LINK_NEW_URL_EVENT = "deep-link://new-url";

// The acceptance rule for a command line (program path first): exactly one
// argument after the program path, which parses as an absolute URL whose
// scheme is one of `schemes` (compared with the parsed, lower-case scheme).
// Gives the accepted URL, or nothing.
[[nodiscard]] std::optional<url::Url> accept_deep_link(const std::vector<std::string>& args,
                                                       const std::vector<std::string>& schemes);

// The event payload for one accepted link: ["<serialization>"].
[[nodiscard]] std::string deep_link_event_payload(const url::Url& link);

class DeepLinkComponent final : public DeepLink, public Component {
 public:
  // `schemes`: the schemes the component handles. When empty, the schemes of
  // the shell context given to initialize() are used.
  explicit DeepLinkComponent(std::vector<std::string> schemes);

  [[nodiscard]] std::string_view name() const override { return "deep-link"; }
  // Checks the schemes and applies the acceptance rule to the program's own
  // command line. Fails when a scheme is not a valid URL scheme.
  Status initialize(Application& app, const Context& context,
                    const std::vector<std::string>& argv) override;

  [[nodiscard]] Result<std::optional<std::vector<url::Url>>> get_current() override;
  // A second start's command line: an accepted link replaces the current
  // links and is announced. Before initialize() it is only kept.
  void handle_cli(const std::vector<std::string>& args) override;

  [[nodiscard]] const std::vector<std::string>& schemes() const noexcept { return m_schemes; }

 private:
  void accept(const std::vector<std::string>& args);

  std::vector<std::string> m_schemes;
  Application* m_app = nullptr;
  std::mutex m_mutex;  // guards m_current
  std::optional<std::vector<url::Url>> m_current;
};

// The component for the builder. The backend reaches its DeepLink side with
// dynamic_cast<DeepLink*> on the registered component.
[[nodiscard]] std::unique_ptr<DeepLinkComponent> make_deep_link_component(
    std::vector<std::string> schemes);

}  // namespace velmoria::shell
