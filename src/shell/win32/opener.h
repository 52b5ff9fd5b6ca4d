// Opening a URL with its default handler on Windows: ShellExecuteW with the
// default verb and SW_SHOWNORMAL.
#pragma once

#include <string_view>

#include "shell/result.h"

namespace velmoria::shell::win32 {

[[nodiscard]] Status open_with_default_handler(std::string_view url);

}  // namespace velmoria::shell::win32
