// The built-in pages in this engine. Chromium cannot serve a scheme of the
// shell's own, so the shell answers every request of one http origin itself:
// "http://" + asset host (port 80), never sent to the network. That origin,
// and only that one, is the shell's here: its addresses are reported to the
// program as the shell's own scheme (asset_scheme "://" asset host), and the
// program's addresses of that scheme are loaded from it. Every other http
// address on the asset host (another port) is any local server's and stays
// as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/builder.h"
#include "url/url.h"

namespace velmoria::shell::chromium {

// True for an address of the origin the shell serves (http, the asset host,
// the default port).
[[nodiscard]] bool is_served_origin(const url::Url& url, const Context& context);

// The address the engine loads for a program address: the shell's scheme on
// the asset host becomes the served http origin; anything else stays.
[[nodiscard]] std::string engine_address(const url::Url& program_url, const Context& context);

// The address the program sees for an engine address: the served origin
// becomes the shell's scheme. Absent when the text does not parse.
[[nodiscard]] std::optional<url::Url> program_url(std::string_view engine_href, const Context& context);

}  // namespace velmoria::shell::chromium
