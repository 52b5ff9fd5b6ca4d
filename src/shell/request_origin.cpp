#include "shell/request_origin.h"

namespace velmoria::shell {

RequestOrigin request_origin(const WindowPages& pages, std::uint64_t gesture) {
  RequestOrigin origin;
  origin.page = pages.popup ? pages.opener : pages.committed;
  origin.gesture = gesture;
  return origin;
}

}  // namespace velmoria::shell
