/*
 * Reads the decimal number that ends a launcher's id, in place and without allocating.
 */
#include "shell/gtk/startup_id.h"

#include <cstdint>

namespace velmoria::shell::gtk {

guint32 startup_id_time(std::string_view id) noexcept {
  constexpr std::string_view MARK = "_TIME";
  const auto at = id.rfind(MARK);
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = id.substr(at + MARK.size());
  // Ten digits is the length of 4294967295, so the 64-bit value cannot overflow before the range
  // check.
  if (digits.empty() || digits.size() > 10) return 0;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value <= G_MAXUINT32 ? static_cast<guint32>(value) : 0;
}

}  // namespace velmoria::shell::gtk
