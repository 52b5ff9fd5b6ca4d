// Writing a whole buffer through the replaceable file calls: the same on
// every system.
#include <cerrno>

#include "app/window_state_io.h"

namespace velmoria::app {

bool write_all(const FileOps& ops, int fd, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ops.write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace velmoria::app
