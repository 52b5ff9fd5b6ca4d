// The built-in pages on WebView2: the shell answers every request of a web
// view to the asset host itself (a resource-request filter on
// asset_scheme "://" asset_host "/*" and the program's table), so nothing
// on the network or on loopback ever answers for it. Only the default port
// is the shell's: another port is a local server of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/builder.h"

namespace velmoria::shell::win32 {

// The address of a built-in page given by its application path
// ("index.html" -> "http://velmoria.localhost/index.html").
[[nodiscard]] std::string app_url(const Context& context, std::string_view path);

// The engine's resource filter for the asset host (empty when the context
// has no built-in pages).
[[nodiscard]] std::wstring asset_filter(const Context& context);

// The path to serve for a request's address: present for the asset host on
// the default port over the context's scheme, absent for any other.
[[nodiscard]] std::optional<std::string> asset_request_path(std::string_view address, const Context& context);

// The response headers: the content type and nothing else (in particular no
// Content-Security-Policy).
[[nodiscard]] std::wstring asset_response_headers(std::string_view content_type);

}  // namespace velmoria::shell::win32
