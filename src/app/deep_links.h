// Links of the client's own scheme ("velmoria://room/abc") and how they
// become pages of the service inside the main window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"
#include "url/url.h"

namespace velmoria::app {

// The service's home page: "https://" + the apex host + "/".
inline constexpr std::string_view SERVICE_HOME_URL = "https://velmoria.com/";

// Raised by the deep-link component for each accepted link; the payload is a
// JSON array of URL strings.
inline constexpr std::string_view DEEP_LINK_EVENT = "deep-link://new-url";

// The in-app URL for a link, or nothing:
// - an https link: itself when trusted, without its user name and password;
// - a link of DEEP_LINK_SCHEME: its host and path, leading slashes removed,
//   resolved against `home`, kept only when it stays on home's scheme, host
//   and port, with the link's query (the fragment, user information and port
//   of the link are dropped);
// - anything else: nothing.
// A result never carries a user name or a password.
[[nodiscard]] std::optional<url::Url> map_deep_link(const url::Url& home, const url::Url& link);

// The strict reading of a DEEP_LINK_EVENT payload: JSON (surrounded by JSON
// whitespace at most) that is an array whose every element is a string that
// parses as an absolute URL. Anything else gives nothing.
[[nodiscard]] std::optional<std::vector<url::Url>> read_deep_link_payload(std::string_view payload);

// The listener of DEEP_LINK_EVENT: loads the first link that maps in the main
// window, after raising it. A payload that is not read, or no link that
// maps, leaves the window alone. Never throws.
void on_deep_link_event(shell::Application& app, std::string_view payload) noexcept;

// The deep-link component's acceptance of a command line (program path
// first), for DEEP_LINK_SCHEME: exactly one argument that parses as an
// absolute URL of the scheme.
[[nodiscard]] std::optional<url::Url> accept_deep_link(const std::vector<std::string>& args);

}  // namespace velmoria::app
