// Which rendering path the engine starts on. WebKitGTK renders through
// DMA-BUF buffers by default; on a machine without a GPU render node the
// user can open (virtual machines, remote desktops, thin clients) that path
// runs on a software EGL context, which costs start-up time and memory and
// draws nothing the other path does not. There the engine starts on its
// non-DMA-BUF path. A setting the user made in the environment always wins.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::shell::gtk {

// The environment variable that switches the engine's DMA-BUF renderer off.
inline constexpr const char* DISABLE_DMABUF_VARIABLE = "WEBKIT_DISABLE_DMABUF_RENDERER";

// What the environment and the machine say. `can_open` tells whether the
// user can open a device node for reading and writing.
struct RenderingFacts {
  std::optional<std::string> user_setting;  // the variable's value, when set
  std::vector<std::string> render_nodes;    // /dev/dri/renderD* paths
  std::function<bool(const std::string&)> can_open;
};

// True when the engine is to start on its non-DMA-BUF path: no user setting
// and no render node the user can open.
[[nodiscard]] bool wants_non_dmabuf_path(const RenderingFacts& facts);

// Reads the facts of this machine and sets the variable (for this process and
// the engine's processes, which inherit it) when wants_non_dmabuf_path says
// so. Must run before the toolkit and the engine start. Returns whether it
// set it.
bool choose_rendering_path();

}  // namespace velmoria::shell::gtk
