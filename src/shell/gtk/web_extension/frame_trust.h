// What the web process part of the shell asks the program: whether a frame's
// address (or, for a frame without one of its own, its origin) is one of the
// program's own. The program defines it with its one trust predicate; the
// extension module links that definition in.
#pragma once

#include <string_view>

namespace velmoria::shell::gtk::web_extension {

[[nodiscard]] bool frame_is_trusted(std::string_view address) noexcept;

}  // namespace velmoria::shell::gtk::web_extension
