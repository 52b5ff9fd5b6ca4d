/*
 * Loads the executable's icon through GDI and copies its colour bitmap into RGBA pixels. The image
 * is set only when every row was read, and the GDI objects are released on each path after a
 * successful load.
 */
#include "shell/win32/window_icon.h"

#include <windows.h>

namespace velmoria::shell::win32 {

int standard_icon_side(int reported) noexcept { return reported < 1 ? 32 : reported; }

std::optional<RgbaImage> load_window_icon() {
  const int width = standard_icon_side(GetSystemMetrics(SM_CXICON));
  const int height = standard_icon_side(GetSystemMetrics(SM_CYICON));
  HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(WINDOW_ICON_RESOURCE_ID),
                                             IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
  if (icon == nullptr) return std::nullopt;
  ICONINFO info{};
  const bool have_info = GetIconInfo(icon, &info) != 0;
  std::optional<RgbaImage> image;
  if (have_info && info.hbmColor != nullptr) {
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight;  // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    RgbaImage out;
    out.width = bitmap.bmWidth;
    out.height = bitmap.bmHeight;
    // The cast comes first so that the product is computed in size_t, not int.
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(out.height), out.pixels.data(),
                               &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows == out.height) {
      // Swapping bytes 0 and 2 of each pixel turns FF 00 00 80 into 00 00 FF 80.
      for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4) std::swap(out.pixels[i], out.pixels[i + 2]);  // BGRA
      image = std::move(out);
    }
  }
  // GetIconInfo hands out copies of the bitmaps, which the caller must delete apart from the icon
  // itself.
  if (have_info) {
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  }
  DestroyIcon(icon);
  return image;
}

}  // namespace velmoria::shell::win32
