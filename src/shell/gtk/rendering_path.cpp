/*
 * Collects the environment setting and the machine's render nodes, then decides from those facts
 * alone, so the decision itself can be run on facts supplied by hand.
 */
#include "shell/gtk/rendering_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace velmoria::shell::gtk {

bool wants_non_dmabuf_path(const RenderingFacts& facts) {
  // The presence of a value counts, not its content: an empty string also stops the automatic
  // choice.
  if (facts.user_setting) return false;
  for (const std::string& node : facts.render_nodes) {
    if (facts.can_open && facts.can_open(node)) return false;
  }
  return true;
}

namespace {

std::vector<std::string> render_nodes() {
  std::vector<std::string> nodes;
  std::error_code error;
  // A directory that cannot be opened sets the error and leaves the list empty, which counts as no
  // usable node.
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) == 0) nodes.push_back(it->path().string());
  }
  return nodes;
}

bool can_open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

bool choose_rendering_path() {
  RenderingFacts facts;
  if (const char* value = std::getenv(DISABLE_DMABUF_VARIABLE)) facts.user_setting = value;
  facts.render_nodes = render_nodes();
  facts.can_open = can_open;
  if (!wants_non_dmabuf_path(facts)) return false;
  // With overwrite 0 an existing value is never replaced. A failed setenv gives false.
  return ::setenv(DISABLE_DMABUF_VARIABLE, "1", 0) == 0;
}

}  // namespace velmoria::shell::gtk
