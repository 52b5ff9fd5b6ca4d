/*
 * Takes a link from a command line if it fits the acceptance rule, stores it as the current links
 * and emits it to the application. The program's own arguments, through initialize(), and a later
 * start's, through handle_cli(), take the same path in accept(). The schemes are lowered and
 * checked before the first link is matched against them.
 */
#include "shell/deep_link.h"

#include <nlohmann/json.hpp>

namespace velmoria::shell {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A URL scheme: an ASCII letter, then letters, digits, "+", "-" or ".".
bool is_valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !ascii_alpha(scheme.front())) return false;
  for (char c : scheme) {
    if (!ascii_alpha(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::vector<std::string> lower_all(std::vector<std::string> schemes) {
  for (auto& scheme : schemes) {
    for (char& c : scheme) c = ascii_lower(c);
  }
  return schemes;
}

}  // namespace

std::optional<url::Url> accept_deep_link(const std::vector<std::string>& args,
                                         const std::vector<std::string>& schemes) {
  // The program path counts as one argument, so a link followed by anything else is refused.
  if (args.size() != 2) return std::nullopt;
  auto link = url::Url::parse(args[1]);
  if (!link) return std::nullopt;
  for (const auto& scheme : schemes) {
    // An exact comparison: a scheme given here with capitals would never match, which is why the
    // component lowers its list first.
    if (link->scheme() == scheme) return link;
  }
  return std::nullopt;
}

std::string deep_link_event_payload(const url::Url& link) {
  const nlohmann::json payload = nlohmann::json::array({link.href()});
  // With the replace handler, invalid UTF-8 becomes U+FFFD where dump() would otherwise throw.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

DeepLinkComponent::DeepLinkComponent(std::vector<std::string> schemes)
    : m_schemes(lower_all(std::move(schemes))) {}

Status DeepLinkComponent::initialize(Application& app, const Context& context,
                                     const std::vector<std::string>& argv) {
  if (m_schemes.empty()) m_schemes = lower_all(context.deep_link_schemes);
  for (const auto& scheme : m_schemes) {
    if (!is_valid_scheme(scheme)) {
      return Error{"deep-link: \"" + scheme + "\" is not a valid URL scheme"};
    }
  }
  // Set before accept(), so that a link on the program's own command line is announced as well as
  // stored.
  m_app = &app;
  accept(argv);
  return {};
}

Result<std::optional<std::vector<url::Url>>> DeepLinkComponent::get_current() {
  std::lock_guard lock(m_mutex);
  return m_current;
}

void DeepLinkComponent::handle_cli(const std::vector<std::string>& args) { accept(args); }

void DeepLinkComponent::accept(const std::vector<std::string>& args) {
  auto link = accept_deep_link(args, m_schemes);
  if (!link) return;
  // Built before the link is moved into m_current below.
  std::string payload = deep_link_event_payload(*link);
  {
    // The lock ends before emit(), so a listener that calls get_current() does not block on this
    // non-recursive mutex.
    std::lock_guard lock(m_mutex);
    m_current = std::vector<url::Url>{*std::move(link)};
  }
  if (m_app != nullptr) m_app->emit(DEEP_LINK_NEW_URL_EVENT, std::move(payload));
}

std::unique_ptr<DeepLinkComponent> make_deep_link_component(std::vector<std::string> schemes) {
  return std::make_unique<DeepLinkComponent>(std::move(schemes));
}

}  // namespace velmoria::shell
