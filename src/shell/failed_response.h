// Which answers of a server to a page's main document count as a failed
// load, on every engine: a server error (5xx), for which the program may put
// its offline page in place of the error body. Every other status (a 404
// among them) is the site's own answer and stays.
#pragma once

#include <cstdint>

namespace velmoria::shell {

[[nodiscard]] constexpr bool is_failed_load_status(std::uint32_t http_status) noexcept {
  return http_status >= 500 && http_status <= 599;
}

}  // namespace velmoria::shell
