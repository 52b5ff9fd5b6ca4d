// A top-level window with the main window's attributes, without a web view.
#include "shell/win32/native_window.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace velmoria::shell::win32 {
namespace {

// Creates real top-level windows from one shared set of attributes and compares them with what the
// system reports about their size, style, title, placement, background and icon. Sizes are asked
// for in logical units and read back in physical pixels, so expectations are multiplied by the
// window's scale. The last test asks for the monitor list and needs no window.
WindowAttributes main_window_attributes() {
  WindowAttributes a;
  a.label = "main";
  a.title = "Velmoria";
  a.inner_size = LogicalSize{1280, 800};
  a.min_inner_size = LogicalSize{480, 560};
  a.center = true;
  a.decorations = false;
  a.background_color = Rgba{15, 14, 23, 255};
  return a;
}

TEST(NativeWindow, HasTheMainWindowsAttributes) {
  auto created = NativeWindow::create(main_window_attributes());
  ASSERT_TRUE(created) << created.error().message;
  NativeWindow& window = *created.value();
  HWND hwnd = static_cast<HWND>(window.handle());
  const double s = window.scale();
  // The casts drop any fraction of a pixel. At a scale of 1.25 the expected size is 1600 by 1000.
  EXPECT_EQ(window.inner_size(), (PhysicalSize{static_cast<std::uint32_t>(1280 * s), static_cast<std::uint32_t>(800 * s)}));
  EXPECT_FALSE(window.decorated());
  // WS_VISIBLE comes with showing the window and the system adds WS_CLIPSIBLINGS to top-level
  // windows, so both are masked out before the comparison.
  EXPECT_EQ(static_cast<std::uint32_t>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & ~(WS_VISIBLE | WS_CLIPSIBLINGS),
            FRAMELESS_STYLE);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"Velmoria");

  // Centred on the work area.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT outer{};
  GetWindowRect(hwnd, &outer);
  // Twice the centre is a whole number, but an odd width puts the centre on half a pixel. A
  // tolerance of one pixel absorbs that.
  EXPECT_NEAR((outer.left + outer.right) / 2.0, (work.left + work.right) / 2.0, 1.0);
  EXPECT_NEAR((outer.top + outer.bottom) / 2.0, (work.top + work.bottom) / 2.0, 1.0);

  // The background colour.
  auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
  LOGBRUSH info{};
  ASSERT_NE(brush, nullptr);
  // GetObjectW fills in the brush's description, from which its colour can be read.
  GetObjectW(brush, sizeof info, &info);
  EXPECT_EQ(info.lbColor, RGB(15, 14, 23));

  // No smaller than the minimum inner size.
  SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  const PhysicalSize small = window.inner_size();
  EXPECT_GE(small.width, static_cast<std::uint32_t>(480 * s));
  EXPECT_GE(small.height, static_cast<std::uint32_t>(560 * s));
}

TEST(NativeWindow, TheFrameComesAndGoesAroundTheSameInnerArea) {
  auto created = NativeWindow::create(main_window_attributes());
  ASSERT_TRUE(created);
  NativeWindow& window = *created.value();
  const PhysicalSize before = window.inner_size();
  ASSERT_TRUE(window.set_decorations(true));
  EXPECT_TRUE(window.decorated());
  // The outer rectangle has to change with the frame for the inner size to stay the same.
  EXPECT_EQ(window.inner_size(), before);
  ASSERT_TRUE(window.set_decorations(false));
  EXPECT_FALSE(window.decorated());
  EXPECT_EQ(window.inner_size(), before);
}

TEST(NativeWindow, TakesTheProgramsIcon) {
  auto created = NativeWindow::create(main_window_attributes());
  ASSERT_TRUE(created);
  HWND hwnd = static_cast<HWND>(created.value()->handle());
  // WM_GETICON answers 0 when no big icon was set on the window.
  EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
}

TEST(Monitors, ThePrimaryComesFirstWithTheScreensSize) {
  const auto monitors = available_monitors();
  ASSERT_FALSE(monitors.empty());
  // Windows places the primary monitor's top left corner at the origin of the desktop, and
  // SM_CXSCREEN and SM_CYSCREEN give that monitor's size.
  EXPECT_EQ(monitors.front().position, (PhysicalPosition{0, 0}));
  EXPECT_EQ(monitors.front().size.width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(monitors.front().size.height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
}

}  // namespace
}  // namespace velmoria::shell::win32
