// The window operations of the Win32 backend on a real window (under Wine).
#include "shell/win32/shell_window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/win32/shell_app.h"

namespace velmoria::shell::win32 {
namespace {

// Drives ShellWindow on a live window and reads each change back through its own queries or the
// Win32 API. The tests make a window with make, change it, and call pump where the effect may
// depend on messages, because no application loop runs here. pump empties the queue 50 times with
// a 2 ms pause between rounds, so changes that arrive late are handled too. value unwraps a
// query's Result and records a failure if it holds an error.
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

// Returns null after recording the failure, so each test asserts the pointer before using it. The
// fixed position and size keep the window away from the screen's corner.
std::shared_ptr<ShellWindow> make(bool decorations = true) {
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

// On an error it returns a default T so that the test can go on. A false from a failed query may
// satisfy EXPECT_FALSE, but the failure is already recorded here.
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
  // The toggle is tried from both states: it restores a maximised window here and maximises the
  // restored one next.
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
  // The title goes in as UTF-8 and must come back from the system as UTF-16, with the dash as the
  // single unit 2014.
  EXPECT_STREQ(title, L"Meeting \u2014 Velmoria");

  ASSERT_TRUE(w->set_position(PhysicalPosition{100, 80}));
  EXPECT_EQ(value(w->outer_position()), (PhysicalPosition{100, 80}));
  ASSERT_TRUE(w->set_size(PhysicalSize{700, 500}));
  EXPECT_EQ(value(w->inner_size()), (PhysicalSize{700, 500}));
  // A size with a zero side is refused with an error.
  EXPECT_FALSE(w->set_size(PhysicalSize{0, 500}));
}

TEST(Win32ShellWindow, FullScreenCoversTheMonitorAndGivesTheWindowBack) {
  auto w = make(/*decorations=*/true);
  ASSERT_TRUE(w);
  // Geometry is noted before full screen, since leaving it must bring back exactly these values.
  const PhysicalSize inner = value(w->inner_size());
  const PhysicalPosition place = value(w->outer_position());
  ASSERT_TRUE(w->set_fullscreen(true));
  EXPECT_TRUE(value(w->is_fullscreen()));
  EXPECT_FALSE(value(w->is_decorated()));
  const auto monitors = value(w->available_monitors());
  ASSERT_FALSE(monitors.empty());
  // Without a frame the inner area fills the monitor. The window opens near the origin, so the
  // first monitor in the list is the one it covers.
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
  // The handle is copied before closing because handle() returns null once the window has gone.
  HWND hwnd = static_cast<HWND>(w->native().handle());
  ASSERT_TRUE(IsWindow(hwnd));
  ASSERT_TRUE(w->close());
  // The close is carried out by messages, so the queue has to be run before the window is checked.
  pump();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(w->native().handle(), nullptr);
}

TEST(Win32ShellWindow, WithoutAnApplicationThereIsNoWebView) {
  auto w = make();
  ASSERT_TRUE(w);
  const auto target = url::Url::parse("https://velmoria.com/");
  ASSERT_TRUE(target);
  // The window was created directly, without an application, so there is no web view to navigate
  // or pass to the callback, and both calls fail.
  EXPECT_FALSE(w->navigate(*target));
  EXPECT_FALSE(w->with_webview([](engine::Controller&) {}));
  // A move needs a held button.
  EXPECT_FALSE(w->start_dragging());
}

// What the window-state component listens to: resizes and moves as they
// happen, then the close request and the end of the window.
TEST(Win32ShellWindow, ReportsResizesMovesTheCloseRequestAndItsEnd) {
  auto w = make();
  ASSERT_TRUE(w);
  std::vector<std::string> seen;
  PhysicalSize last_size;
  PhysicalPosition last_position;
  // The callback writes to the locals above by reference. Closing and pumping at the end destroys
  // the window while they still exist.
  w->on_window_event([&](Window&, const WindowEvent& event) {
    switch (event.kind) {
      case WindowEvent::Kind::Resized:
        seen.push_back("resized");
        last_size = event.size;
        break;
      case WindowEvent::Kind::Moved:
        seen.push_back("moved");
        last_position = event.position;
        break;
      case WindowEvent::Kind::CloseRequested:
        seen.push_back("close-requested");
        break;
      case WindowEvent::Kind::Destroyed:
        seen.push_back("destroyed");
        break;
    }
  });
  ASSERT_TRUE(w->set_size(PhysicalSize{700, 500}));
  pump();
  // The last reported size is compared, not the number of events, since one change may be reported
  // more than once.
  EXPECT_EQ(last_size, (PhysicalSize{700, 500}));
  ASSERT_TRUE(w->set_position(PhysicalPosition{90, 70}));
  pump();
  EXPECT_EQ(last_position, (PhysicalPosition{90, 70}));
  // The same geometry again is no news.
  const std::size_t before = seen.size();
  // Setting the place the window already has succeeds but must add no event, so the count stays as
  // it was.
  ASSERT_TRUE(w->set_position(PhysicalPosition{90, 70}));
  pump();
  EXPECT_EQ(seen.size(), before);

  ASSERT_TRUE(w->close());
  pump();
  // Guards the index below: with fewer than two events, size() - 2 would wrap around.
  ASSERT_GE(seen.size(), 2u);
  // The request must come directly before the end, with no resize or move reported between them.
  EXPECT_EQ(seen[seen.size() - 2], "close-requested");
  EXPECT_EQ(seen.back(), "destroyed");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "resized"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "moved"), seen.end());
}

}  // namespace
}  // namespace velmoria::shell::win32
