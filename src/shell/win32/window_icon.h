// The executable's own icon as the default icon of every window.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velmoria::shell::win32 {

inline constexpr int WINDOW_ICON_RESOURCE_ID = 32512;

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, R G B A, top row first
};

// The system's standard icon size (SM_CXICON by SM_CYICON), 32 for a side
// the system reports below 1.
[[nodiscard]] int standard_icon_side(int reported) noexcept;

// Icon group 32512 of the executable at the standard icon size, converted to
// 32-bit RGBA; nullopt when it cannot be loaded or is monochrome (no colour
// bitmap). Nothing is reported.
[[nodiscard]] std::optional<RgbaImage> load_window_icon();

}  // namespace velmoria::shell::win32
