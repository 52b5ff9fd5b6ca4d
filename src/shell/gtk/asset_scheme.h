// The built-in pages, served on the shell's own URL scheme from the asset
// host: SHELL_SCHEME "://" ASSET_HOST "/<path>".
#pragma once

#include <string>
#include <string_view>

#include "shell/builder.h"
#include "shell/gtk/compat.h"

namespace velmoria::shell::gtk {

// The address of a built-in page given by its application path
// ("index.html" -> "velmoria-app://velmoria.localhost/index.html").
[[nodiscard]] std::string app_url(const Context& context, std::string_view path);

// Registers the scheme with the web context: every request on the asset
// host is answered from `server` with its content type and no other header;
// a request on any other host of the scheme fails. The scheme is secure and
// CORS-enabled, so the built-in pages are secure contexts.
void register_asset_scheme(WebKitWebContext* web_context, const Context& context);

}  // namespace velmoria::shell::gtk
