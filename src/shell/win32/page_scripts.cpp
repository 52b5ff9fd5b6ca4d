#include "shell/win32/page_scripts.h"

namespace velmoria::shell::win32 {

std::string bridge_relay_script() { return std::string(BRIDGE_RELAY_JS); }

std::string main_frame_only(std::string_view script) {
  std::string wrapped = "if (window === window.top) {\n";
  wrapped += script;
  wrapped += "\n}\n";
  return wrapped;
}

}  // namespace velmoria::shell::win32
