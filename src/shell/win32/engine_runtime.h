// The engine runtime on Windows: whether the WebView2 Evergreen runtime is
// installed, the documented way (its client key's "pv" version under
// EdgeUpdate, per machine or per user), and the task dialog shown when it
// is missing.
#pragma once

#include <optional>
#include <string>

namespace velmoria::shell::win32 {

// The client key of the Evergreen runtime, below ...\EdgeUpdate\Clients\.
inline constexpr wchar_t ENGINE_RUNTIME_CLIENT[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr char ENGINE_RUNTIME_DOWNLOAD_URL[] =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// The installed runtime's version, or nullopt when none is installed (no
// "pv", an empty one, or "0.0.0.0"), looked up per machine (64-bit and
// 32-bit registry views) and per user.
[[nodiscard]] std::optional<std::string> installed_engine_runtime_version();

// The missing-runtime dialog's content: three paragraphs separated by blank
// lines, the second with the download hyperlink.
[[nodiscard]] std::wstring missing_runtime_dialog_text();

// Shows the task dialog (title "Error", error icon, one OK button; Esc and
// the close box close it like OK; the hyperlink opens its address with the
// default handler and leaves the dialog open) and waits until it closes.
// The calling thread's windows (the hand-over window) keep getting their
// messages meanwhile. False when the dialog could not be shown.
bool show_missing_runtime_dialog();

}  // namespace velmoria::shell::win32
