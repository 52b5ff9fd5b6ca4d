// The task dialog shown when the engine's loader says that no WebView2
// runtime is installed (see engine_loader.h).
#pragma once

#include <optional>
#include <string>

namespace velmoria::shell::win32 {

inline constexpr char ENGINE_RUNTIME_DOWNLOAD_URL[] =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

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
