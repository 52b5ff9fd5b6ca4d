// The window operations of the Win32 backend on a real window (under Wine).
#include "shell/win32/shell_window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "shell/win32/shell_app.h"

namespace velmoria::shell::win32 {
namespace {

void pump() {
  MSG message;
  for (int i = 0; i < 50; ++i) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(2);
  }
}

std::unique_ptr<ShellWindow> make(bool decorations = true) {
  WindowAttributes a;
  a.label = "main";
  a.title = "Velmoria";
  a.inner_size = LogicalSize{640, 480};
  a.position = LogicalPosition{40, 30};
  a.decorations = decorations;
  auto created = ShellWindow::create(a);
  EXPECT_TRUE(created) << created.error().message;
  return created ? std::move(created).value() : nullptr;
}

template <class T>
T value(Result<T> result) {
  EXPECT_TRUE(result) << result.error().message;
  return result ? result.value() : T{};
}

TEST(Win32ShellWindow, MaximiseMinimiseAndBack) {
  auto w = make();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->label(), "main");
  EXPECT_FALSE(value(w->is_maximized()));
  ASSERT_TRUE(w->maximize());
  pump();
  EXPECT_TRUE(value(w->is_maximized()));
  ASSERT_TRUE(w->toggle_maximize());
  pump();
  EXPECT_FALSE(value(w->is_maximized()));
  ASSERT_TRUE(w->toggle_maximize());
  pump();
  EXPECT_TRUE(value(w->is_maximized()));
  ASSERT_TRUE(w->unmaximize());
  pump();
  EXPECT_FALSE(value(w->is_maximized()));

  ASSERT_TRUE(w->minimize());
  pump();
  EXPECT_TRUE(value(w->is_minimized()));
  ASSERT_TRUE(w->unminimize());
  pump();
  EXPECT_FALSE(value(w->is_minimized()));
}

TEST(Win32ShellWindow, HideShowTitlePlaceAndSize) {
  auto w = make();
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->hide());
  EXPECT_FALSE(value(w->is_visible()));
  ASSERT_TRUE(w->show());
  EXPECT_TRUE(value(w->is_visible()));

  ASSERT_TRUE(w->set_title("Meeting — Velmoria"));
  wchar_t title[64] = {};
  GetWindowTextW(static_cast<HWND>(w->native().handle()), title, 64);
  EXPECT_STREQ(title, L"Meeting \u2014 Velmoria");

  ASSERT_TRUE(w->set_position(PhysicalPosition{100, 80}));
  EXPECT_EQ(value(w->outer_position()), (PhysicalPosition{100, 80}));
  ASSERT_TRUE(w->set_size(PhysicalSize{700, 500}));
  EXPECT_EQ(value(w->inner_size()), (PhysicalSize{700, 500}));
  EXPECT_FALSE(w->set_size(PhysicalSize{0, 500}));
}

TEST(Win32ShellWindow, FullScreenCoversTheMonitorAndGivesTheWindowBack) {
  auto w = make(/*decorations=*/true);
  ASSERT_TRUE(w);
  const PhysicalSize inner = value(w->inner_size());
  const PhysicalPosition place = value(w->outer_position());
  ASSERT_TRUE(w->set_fullscreen(true));
  EXPECT_TRUE(value(w->is_fullscreen()));
  EXPECT_FALSE(value(w->is_decorated()));
  const auto monitors = value(w->available_monitors());
  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(value(w->inner_size()), monitors.front().size);
  EXPECT_FALSE(w->set_decorations(false));  // no frame to change while full screen

  ASSERT_TRUE(w->set_fullscreen(false));
  EXPECT_FALSE(value(w->is_fullscreen()));
  EXPECT_TRUE(value(w->is_decorated()));
  EXPECT_EQ(value(w->inner_size()), inner);
  EXPECT_EQ(value(w->outer_position()), place);
}

TEST(Win32ShellWindow, CloseEndsTheWindowFromItsQueue) {
  auto w = make();
  ASSERT_TRUE(w);
  HWND hwnd = static_cast<HWND>(w->native().handle());
  ASSERT_TRUE(IsWindow(hwnd));
  ASSERT_TRUE(w->close());
  pump();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(w->native().handle(), nullptr);
}

TEST(Win32ShellWindow, NoWebViewInThisBuild) {
  auto w = make();
  ASSERT_TRUE(w);
  const auto target = url::Url::parse("https://velmoria.com/");
  ASSERT_TRUE(target);
  const Status navigated = w->navigate(*target);
  ASSERT_FALSE(navigated);
  EXPECT_EQ(navigated.error().message, NO_ENGINE_ADAPTER_ERROR);
  EXPECT_FALSE(w->with_webview([](engine::Controller&) {}));
  // A move needs a held button.
  EXPECT_FALSE(w->start_dragging());
}

}  // namespace
}  // namespace velmoria::shell::win32
