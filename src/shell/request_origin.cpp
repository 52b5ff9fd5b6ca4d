/*
 * Settles which page answers for a request and passes its gesture through unchanged.
 */
#include "shell/request_origin.h"

namespace velmoria::shell {

RequestOrigin request_origin(const WindowPages& pages, std::uint64_t gesture, Requester requester) {
  RequestOrigin origin;
  if (pages.popup) {
    // An absent opener stays absent: there is no fallback to `committed`.
    origin.page = pages.opener;
  } else if (requester == Requester::Page) {
    origin.page = pages.committed;
  }
  origin.gesture = gesture;
  return origin;
}

}  // namespace velmoria::shell
