// Opening a URL with its default handler on Windows: ShellExecuteW with the
// default verb and SW_SHOWNORMAL.
#pragma once

#include <string_view>

#include "shell/result.h"

namespace velmoria::shell::win32 {

// True for text that ShellExecuteW would take for a file-system path, not a
// URL: a scheme of one letter (a drive, "c:/Windows/System32/calc.exe"), no
// scheme at all, a leading slash or backslash, or a scheme that is not one
// by the URL syntax; and "file:", which names a file as well. Such text
// would start the file it names, so it is never handed over.
[[nodiscard]] bool is_read_as_path(std::string_view text) noexcept;

// Refuses what is_read_as_path holds for, without calling the system.
[[nodiscard]] Status open_with_default_handler(std::string_view url);

}  // namespace velmoria::shell::win32
