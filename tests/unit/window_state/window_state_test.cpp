/*
 * Runs window geometry through saving and restoring at three depths. At the widest, a ProgramRun
 * builds the component on a folder, windows are opened and fired at, and exit() saves; a second
 * run on the same folder then plays the next start, and the fake shell's call log shows what the
 * restore did. In the middle, WindowStates is driven directly with no file, a first window filling
 * the map for a second one of the same label. At the narrowest, update_window_state is applied to
 * a single record. The order set up, open, events, exit, read matters throughout, since each stage
 * sees only what the earlier ones left.
 */
#include "app/window_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <unistd.h>

#include "app/window_state_bounds.h"
#include "app/window_state_file.h"
#include "fake/fake_shell.h"
#include "temp_folder.h"

namespace velmoria::app {
namespace {

using fake::FakeApplication;
using fake::FakeWindow;
using shell::Monitor;
using shell::WindowEvent;
using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

// The mask given to the component and to the direct calls alike. Tests about untracked aspects
// pass narrower flags of their own.
constexpr std::uint32_t T = WINDOW_STATE_TRACKING;

// An event has room for both a size and a position; the one its kind does not concern stays zero.
WindowEvent resized(std::uint32_t w, std::uint32_t h) { return {WindowEvent::Kind::Resized, {w, h}, {}}; }
WindowEvent moved(std::int32_t x, std::int32_t y) { return {WindowEvent::Kind::Moved, {}, {x, y}}; }

// One run of the program: a fake application and the component installed
// into it, its state file in `folder`.
struct ProgramRun {
  // The component is both made and initialised here, so a test that starts from a saved file
  // writes it before building the run. Passing other `ops` lets a test make the file operations
  // fail.
  explicit ProgramRun(const std::filesystem::path& folder, FileOps ops = FileOps::system())
      : component(make_window_state_component(T, std::string(WINDOW_STATE_FILE_NAME), folder, ops)) {
    EXPECT_EQ(component->name(), "window-state");
    // Broken state files and an unusable folder come through here too, and must still give an ok
    // status. EXPECT is needed because gtest's fatal assertions cannot be used in a constructor.
    EXPECT_TRUE(component->initialize(app, {}, {"velmoria"}).ok());
  }
  // Opens a window with the given geometry, as the shell does: created,
  // then handed to the components.
  std::shared_ptr<FakeWindow> open(std::string label, shell::PhysicalSize size = {800, 600},
                                   shell::PhysicalPosition position = {0, 0}) {
    auto window = app.add_window(std::move(label));
    // The geometry must be in place before the component hears of the window: without a saved
    // record it is what gets recorded, and with one it is what the restore replaces.
    window->state().inner_size = size;
    window->state().position = position;
    component->on_window_created(app, *window);
    return window;
  }
  // Saves the records. The run stays usable afterwards, so a test may fire more events and exit
  // again.
  void exit() { component->on_exit(app); }

  // Declared before `component`, so it is destroyed after it and the application still exists
  // while the component is torn down.
  FakeApplication app;
  std::unique_ptr<shell::Component> component;
};

// gtest builds a new fixture for each test, so no state file passes from one test to another. Runs
// inside one test share the folder, which is how a restart is played.
class WindowStateTest : public testing::Test {
 protected:
  // The application folder and its parent do not exist yet.
  std::filesystem::path folder() const { return m_tmp.path() / "config" / "com.velmoria.desktop"; }
  std::filesystem::path file() const { return folder() / WINDOW_STATE_FILE_NAME; }

  // Goes through the program's own serialiser, so the tests need not know the file's layout.
  void write_states(const WindowStateMap& states) { write_raw(serialize_window_states(states)); }
  void write_raw(const std::string& content) {
    std::filesystem::create_directories(folder());
    write_file(file(), content);
  }
  // A file that does not parse fails the test with its text shown and gives an empty map; a
  // following at() then throws, which also fails the test.
  WindowStateMap saved() const {
    const auto parsed = parse_window_states(read_file(file()));
    EXPECT_TRUE(parsed.has_value()) << read_file(file());
    return parsed.value_or(WindowStateMap{});
  }

 private:
  TempFolder m_tmp;
};

// px and py are the place before the last move. The two fixed `true` values are the visible and
// decorated flags, which a fresh record has set whatever the window looks like.
SavedWindowState rec(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y,
                     std::int32_t px = 0, std::int32_t py = 0, bool maximized = false,
                     bool fullscreen = false) {
  return {w, h, x, y, px, py, maximized, true, true, fullscreen};
}

TEST_F(WindowStateTest, FirstRunWritesOneMainRecordWithItsGeometry) {
  ProgramRun run(folder());
  auto main = run.open("main", {1280, 800}, {100, 50});
  // With no record for its label, the window is only read and recorded; nothing is set on it.
  EXPECT_TRUE(run.app.log().matching("main.set_").empty());
  EXPECT_TRUE(run.app.log().matching("main.maximize").empty());
  run.exit();
  EXPECT_EQ(read_file(file()), serialize_window_states({{"main", rec(1280, 800, 100, 50)}}));
}

TEST_F(WindowStateTest, RecordLackingPrevXVoidsTheWholeFileWhichExitOverwrites) {
  std::string broken = serialize_window_states({{"main", rec(500, 400, 30, 40)}, {"other", rec(1, 2, 3, 4)}});
  // The search starts at "other", so the same field of "main" is not the one hit.
  const auto at = broken.find("\"prev_x\": 0,\n", broken.find("\"other\""));
  ASSERT_NE(at, std::string::npos);
  // The erased length also covers the line break and the next line's indent, so the text stays
  // well-formed JSON. What voids the file is the missing field, not a syntax error.
  broken.erase(at, std::string_view("\"prev_x\": 0,\n    ").size());
  write_raw(broken);

  ProgramRun run(folder());
  run.open("main", {800, 600}, {7, 8});
  EXPECT_TRUE(run.app.log().matching("main.set_").empty());  // "main" was valid, yet not applied
  run.exit();
  EXPECT_EQ(saved(), (WindowStateMap{{"main", rec(800, 600, 7, 8)}}));
}

TEST_F(WindowStateTest, InvalidFileRestoresNothing) {
  // The records are complete and valid; only the text after the JSON value spoils the file.
  write_raw(serialize_window_states({{"main", rec(500, 400, 30, 40)}}) + "\n#");
  ProgramRun run(folder());
  run.open("main");
  EXPECT_TRUE(run.app.log().matching("main.set_").empty());
}

// `p` is the saved place of a 400x300 window, and `positioned` tells whether the restore should
// put the window back there given these monitors.
struct CornerCase {
  const char* name;
  shell::PhysicalPosition p;
  std::vector<Monitor> monitors;
  bool positioned;
};

class RestorePosition : public testing::TestWithParam<CornerCase> {};

// The first window's geometry becomes the record for "main"; the second, with the same label, is
// restored from it. The size has to come back in each case, even where the place is refused.
TEST_P(RestorePosition, NeedsACornerOnAPresentMonitor) {
  const auto& c = GetParam();
  FakeApplication app;
  auto window = app.add_window("main");
  window->state().monitors = c.monitors;
  WindowStates states(std::nullopt);
  // No file: fill the map through a restore of an earlier window.
  {
    // Not added to the application, as the window under test already has that label there; it only
    // shares the log.
    auto earlier = std::make_shared<FakeWindow>("main", app.log_ptr());
    earlier->state().inner_size = {400, 300};
    earlier->state().position = c.p;
    states.restore_window_state(*earlier, T);
  }
  // Both windows log under "main", so the earlier one's calls must go before the checks.
  app.log().clear();
  states.restore_window_state(*window, T);
  const std::string set_position =
      "main.set_position(" + std::to_string(c.p.x) + ", " + std::to_string(c.p.y) + ")";
  EXPECT_EQ(app.log().contains(set_position), c.positioned);
  EXPECT_TRUE(app.log().contains("main.set_size(400, 300)"));
}

// RIGHT starts at the x where PRIMARY ends, so {3000, 800} lies on RIGHT and outside PRIMARY.
const Monitor PRIMARY{{0, 0}, {1920, 1080}};
const Monitor RIGHT{{1920, 0}, {2560, 1440}};

// Left and top edges count as inside, right and bottom edges as outside: x = -400 gives a right
// corner at -400 + 400 = 0, inside, while x = 1920 is outside. In the far corner case 2147483600 +
// 400 would wrap in 32 bits to -2147483296, which falls on that monitor. In the huge monitor case
// 2147483000 + 4294967295 would wrap to 2147482999, left of the monitor's own left edge, and
// nothing would be inside.
INSTANTIATE_TEST_SUITE_P(
    Corners, RestorePosition,
    testing::Values(CornerCase{"top_left_inside", {100, 100}, {PRIMARY}, true},
                    CornerCase{"only_bottom_right_inside", {-399, -299}, {PRIMARY}, true},
                    CornerCase{"only_top_right_inside", {-399, 500}, {PRIMARY}, true},
                    CornerCase{"only_bottom_left_inside", {1000, -299}, {PRIMARY}, true},
                    CornerCase{"right_edge_is_outside", {1920, 0}, {PRIMARY}, false},
                    CornerCase{"right_corners_on_left_edge", {-400, 0}, {PRIMARY}, true},
                    CornerCase{"bottom_edge_is_outside", {0, 1080}, {PRIMARY}, false},
                    CornerCase{"second_monitor_in_list", {3000, 800}, {PRIMARY, RIGHT}, true},
                    CornerCase{"monitor_gone", {3000, 800}, {PRIMARY}, false},
                    CornerCase{"no_monitors", {0, 0}, {}, false},
                    // Corners and monitor edges past the 32-bit range do not wrap.
                    CornerCase{"far_corner_does_not_wrap", {2147483600, 0},
                               {Monitor{{-2147483648, 0}, {1000, 1080}}}, false},
                    CornerCase{"huge_monitor_edge_does_not_wrap", {2147483600, 0},
                               {Monitor{{2147483000, 0}, {4294967295u, 1080}}}, true}),
    [](const testing::TestParamInfo<CornerCase>& info) { return std::string(info.param.name); });

TEST_F(WindowStateTest, RecordOnAGoneMonitorKeepsSizeAndStatesButNotPosition) {
  // Maximised, so the restore goes by the previous place. Both 2400 and 2500 lie right of the 1920
  // edge, so neither place is on the monitor.
  write_states({{"main", rec(1000, 700, 2500, 300, 2400, 200, /*maximized=*/true, /*fullscreen=*/true)}});
  ProgramRun run(folder());
  auto main = run.open("main", {800, 600}, {10, 10});  // one 1920x1080 monitor only
  EXPECT_EQ(run.app.log().matching("main.set_position").size(), 0u);
  EXPECT_TRUE(run.app.log().contains("main.set_size(1000, 700)"));
  EXPECT_TRUE(run.app.log().contains("main.maximize()"));
  EXPECT_TRUE(run.app.log().contains("main.set_fullscreen(true)"));
  EXPECT_EQ(main->state().position, (shell::PhysicalPosition{10, 10}));
}

// A Wayland session: the window cannot know its place (GTK reports 0,0) nor
// choose it. Its place is not saved from there, and a record first made
// there does not put the window at 0,0 under X11; the size is kept.
TEST_F(WindowStateTest, APlaceUnknownInAWaylandSessionIsNotSavedAndNotRestoredAt00) {
  // ProgramRun::open cannot be used here: knows_position has to be cleared between adding the
  // window and handing it to the component.
  const auto open_wayland = [](ProgramRun& run, shell::PhysicalSize size) {
    auto window = run.app.add_window("main");
    window->state().knows_position = false;
    window->state().inner_size = size;
    window->state().position = {0, 0};
    run.component->on_window_created(run.app, *window);
    return window;
  };
  {
    ProgramRun wayland(folder());
    auto window = open_wayland(wayland, {1280, 800});
    // State and event change together, because the event updates the record and the exit then
    // reads the window again.
    window->state().inner_size = {1100, 750};
    window->fire(resized(1100, 750));
    window->fire(moved(0, 0));
    wayland.exit();
  }
  const SavedWindowState first = saved().at("main");
  EXPECT_EQ(first.width, 1100U);
  EXPECT_EQ(first.height, 750U);
  EXPECT_EQ(first.x, NO_KNOWN_POSITION);
  EXPECT_EQ(first.y, NO_KNOWN_POSITION);
  {
    ProgramRun x11(folder());
    auto window = x11.open("main", {1280, 800}, {300, 200});
    EXPECT_EQ(window->state().position, (shell::PhysicalPosition{300, 200}))
        << "the unknown place was restored";
    EXPECT_EQ(window->state().inner_size, (shell::PhysicalSize{1100, 750}));
    x11.exit();
  }
  // The exit fills in the place that is now known. The previous place stays unknown, as no known
  // place came before 300,200.
  EXPECT_EQ(saved().at("main"), rec(1100, 750, 300, 200, NO_KNOWN_POSITION, NO_KNOWN_POSITION));
  {
    ProgramRun wayland(folder());
    auto window = open_wayland(wayland, {1280, 800});
    EXPECT_EQ(window->state().position, (shell::PhysicalPosition{0, 0})) << "a place was set";
    EXPECT_EQ(window->state().inner_size, (shell::PhysicalSize{1100, 750}));
    window->fire(moved(0, 0));
    wayland.exit();
  }
  // The place from the X11 session stays; Wayland's 0,0 is not saved.
  EXPECT_EQ(saved().at("main"), rec(1100, 750, 300, 200, NO_KNOWN_POSITION, NO_KNOWN_POSITION));
}

TEST_F(WindowStateTest, MaximisedRoundTripRestoresThePositionBeforeMaximising) {
  {
    ProgramRun run(folder());
    auto main = run.open("main");
    main->fire(moved(200, 100));
    main->fire(resized(1000, 700));
    // From here on the window is maximised, which changes how the next events count: a move is
    // still recorded, a new size is not.
    ASSERT_TRUE(main->maximize().ok());
    main->fire(moved(0, 0));            // maximising moves the window: recorded
    main->fire(resized(1920, 1040));    // but not its maximised size
    ASSERT_TRUE(main->close().ok());    // closed while maximised
    run.exit();
  }
  // Traced: the window opens at 0,0; the move to 200,100 makes 0,0 the previous place; the move to
  // 0,0 while maximised makes 200,100 the previous one. The size stays 1000x700, and the update on
  // close adds the maximised flag.
  EXPECT_EQ(saved(), (WindowStateMap{{"main", rec(1000, 700, 0, 0, 200, 100, true)}}));

  ProgramRun run(folder());
  auto main = run.open("main");
  EXPECT_EQ(run.app.log().matching("main.set_").front(), "main.set_position(200, 100)");
  // Place and size are set before the window is maximised, so that unmaximising returns to them.
  // The full-screen state is set even when it is false.
  const std::vector<std::string> expected{"main.set_position(200, 100)", "main.set_size(1000, 700)",
                                          "main.set_fullscreen(false)"};
  EXPECT_EQ(run.app.log().matching("main.set_"), expected);
  EXPECT_TRUE(run.app.log().contains("main.maximize()"));
  ASSERT_TRUE(main->unmaximize().ok());
  EXPECT_EQ(main->state().position, (shell::PhysicalPosition{200, 100}));
  EXPECT_EQ(main->state().inner_size, (shell::PhysicalSize{1000, 700}));
}

// A backend that applies the restore asynchronously (X11) reports the
// maximised place once the restore is over; that is no move, and the place
// from before the maximise survives any number of runs.
TEST_F(WindowStateTest, MaximisedPlaceReportedAfterTheRestoreKeepsThePositionBeforeMaximising) {
  {
    ProgramRun run(folder());
    auto main = run.open("main");
    main->fire(moved(200, 100));
    ASSERT_TRUE(main->maximize().ok());
    main->fire(moved(0, 0));
    run.exit();
  }
  // The second round starts from the file the first one wrote, so a place lost only after a full
  // save and restore would show.
  for (int again = 0; again < 2; ++again) {
    ProgramRun run(folder());
    auto main = run.open("main");
    // If this counted as a move, the record's 0,0 would be copied into the previous place and
    // 200,100 would be lost.
    main->fire(moved(0, 0));  // where the maximised window sits
    run.exit();
    EXPECT_EQ(saved().at("main"), rec(800, 600, 0, 0, 200, 100, true)) << "run " << again;
  }
}

TEST_F(WindowStateTest, MinimisingAndBringingBackLeavesTheRecord) {
  for (const bool exit_while_minimised : {false, true}) {
    SCOPED_TRACE(exit_while_minimised);
    ProgramRun run(folder());
    auto main = run.open("main", {1024, 768}, {40, 30});
    ASSERT_TRUE(main->minimize().ok());
    // Windows parks minimised windows at -32000,-32000. Neither this place nor the empty size may
    // reach the record, by the event or by the update at exit.
    main->fire(moved(-32000, -32000));
    main->fire(resized(0, 0));
    if (!exit_while_minimised) {
      ASSERT_TRUE(main->unminimize().ok());
    }
    run.exit();
    EXPECT_EQ(saved(), (WindowStateMap{{"main", rec(1024, 768, 40, 30)}}));
    // The next round must start without a file; otherwise it would restore this round's geometry
    // instead of recording its own.
    std::filesystem::remove(file());
  }
}

// A window whose set_size runs a hook first: stands for a backend that
// raises other windows' events while a restore is under way.
class HookedWindow final : public shell::Window {
 public:
  // The fake is shared with the application, so its state and log can be checked while the
  // component sees only this wrapper.
  HookedWindow(std::shared_ptr<FakeWindow> inner, std::function<void()> hook)
      : m_inner(std::move(inner)), m_hook(std::move(hook)) {}
  const std::string& label() const override { return m_inner->label(); }
  shell::Status close() override { return m_inner->close(); }
  shell::Status set_decorations(bool d) override { return m_inner->set_decorations(d); }
  shell::Status unminimize() override { return m_inner->unminimize(); }
  shell::Status show() override { return m_inner->show(); }
  shell::Status hide() override { return m_inner->hide(); }
  shell::Status set_focus() override { return m_inner->set_focus(); }
  shell::Status minimize() override { return m_inner->minimize(); }
  shell::Status maximize() override { return m_inner->maximize(); }
  shell::Status unmaximize() override { return m_inner->unmaximize(); }
  shell::Status toggle_maximize() override { return m_inner->toggle_maximize(); }
  shell::Status set_fullscreen(bool f) override { return m_inner->set_fullscreen(f); }
  shell::Status set_title(std::string_view t) override { return m_inner->set_title(t); }
  shell::Status start_dragging() override { return m_inner->start_dragging(); }
  shell::Result<shell::PhysicalSize> inner_size() override { return m_inner->inner_size(); }
  shell::Result<shell::PhysicalPosition> outer_position() override { return m_inner->outer_position(); }
  shell::Result<bool> is_maximized() override { return m_inner->is_maximized(); }
  shell::Result<bool> is_minimized() override { return m_inner->is_minimized(); }
  shell::Result<bool> is_fullscreen() override { return m_inner->is_fullscreen(); }
  shell::Result<bool> is_decorated() override { return m_inner->is_decorated(); }
  shell::Result<bool> is_visible() override { return m_inner->is_visible(); }
  shell::Status set_position(shell::PhysicalPosition p) override { return m_inner->set_position(p); }
  shell::Status set_size(shell::PhysicalSize s) override {
    // Setting the size comes midway through a restore, after the place and before maximising, so
    // whatever the hook fires arrives while the restore is under way.
    m_hook();
    return m_inner->set_size(s);
  }
  shell::Result<std::vector<Monitor>> available_monitors() override { return m_inner->available_monitors(); }
  shell::Status navigate(const url::Url& target) override { return m_inner->navigate(target); }
  shell::Status with_webview(std::function<void(engine::Controller&)> r) override {
    return m_inner->with_webview(std::move(r));
  }
  void on_window_event(shell::WindowEventHandler h) override { m_inner->on_window_event(std::move(h)); }

 private:
  std::shared_ptr<FakeWindow> m_inner;
  std::function<void()> m_hook;
};

TEST_F(WindowStateTest, EventsDuringAnotherWindowsRestoreAreIgnored) {
  write_states({{"popup-1", rec(300, 200, 50, 60)}});
  ProgramRun run(folder());
  auto main = run.open("main", {1280, 800}, {10, 20});
  // "main" is opened first, so the component already listens to it. If these events counted, its
  // record would become 1x1 at 5,5.
  HookedWindow popup(run.app.add_window("popup-1"), [&] {
    main->fire(resized(1, 1));
    main->fire(moved(5, 5));
  });
  run.component->on_window_created(run.app, popup);
  // Proves that the hook ran; without it the test could pass with no event fired during the
  // restore.
  ASSERT_TRUE(run.app.log().contains("popup-1.set_size(300, 200)"));
  main->state().minimized = true;  // keeps the exit's own update off size and position
  run.exit();
  EXPECT_EQ(saved().at("main"), rec(1280, 800, 10, 20));

  // Once the restore is over, the same events count.
  main->state().minimized = false;
  // Events of a minimised window are ignored, so the flag is lifted for these two and put back
  // before the exit.
  main->fire(resized(1, 1));
  main->fire(moved(5, 5));
  main->state().minimized = true;
  run.exit();
  EXPECT_EQ(saved().at("main"), rec(1, 1, 5, 5, 10, 20));
}

TEST_F(WindowStateTest, VisibleAndDecoratedAreWrittenBackUnchanged) {
  SavedWindowState main_rec = rec(900, 600, 10, 10);
  main_rec.visible = false;
  main_rec.decorated = false;
  SavedWindowState gone_rec = rec(1, 2, 3, 4, 5, 6, true, true);
  gone_rec.visible = false;
  write_states({{"main", main_rec}, {"gone", gone_rec}});

  ProgramRun run(folder());
  auto main = run.open("main");
  // The live window is now decorated while its record says it is not; the record must win in the
  // file.
  ASSERT_TRUE(main->set_decorations(true).ok());  // the page asks for the native frame
  // Opened by hand because the flags must be set before the component sees the window. The record
  // must still say visible and decorated, which shows that the live flags are not read.
  auto popup = run.app.add_window("popup-1");
  popup->state().visible = false;
  popup->state().decorated = false;
  run.component->on_window_created(run.app, *popup);
  run.exit();

  const auto states = saved();
  EXPECT_FALSE(states.at("main").visible);
  EXPECT_FALSE(states.at("main").decorated);
  // A record whose window never opened in this run is carried over whole.
  EXPECT_EQ(states.at("gone"), gone_rec);
  EXPECT_TRUE(states.at("popup-1").visible);
  EXPECT_TRUE(states.at("popup-1").decorated);
  EXPECT_TRUE(run.app.log().matching("popup-1.show").empty());
  EXPECT_TRUE(run.app.log().matching("main.set_decorations").size() == 1u);  // only the page's
}

TEST_F(WindowStateTest, PopUpLabelsAreRememberedLikeAnyOther) {
  {
    ProgramRun run(folder());
    run.open("main");
    auto popup = run.open("popup-7", {640, 480}, {300, 200});
    // No event is fired for these changes, so only the update made on close can bring them into
    // the record. That update leaves the previous place at 0,0, unlike a move event.
    popup->state().position = {320, 240};
    popup->state().inner_size = {500, 400};
    ASSERT_TRUE(popup->close().ok());  // close requested updates its record
    run.exit();
  }
  EXPECT_EQ(saved().at("popup-7"), rec(500, 400, 320, 240));
  ProgramRun run(folder());
  auto popup = run.open("popup-7");
  EXPECT_EQ(popup->state().position, (shell::PhysicalPosition{320, 240}));
  EXPECT_EQ(popup->state().inner_size, (shell::PhysicalSize{500, 400}));
}

// Opening and closing thousands of pop-ups: the file written at exit is
// read by the next start, which gives the main window its geometry.
TEST_F(WindowStateTest, PopUpChurnKeepsTheMainWindowsGeometry) {
  {
    ProgramRun run(folder());
    auto main = run.open("main", {1111, 777}, {40, 30});
    for (int i = 0; i < 4000; ++i) {
      // Each label is new, so without a cap there would be 4000 records. "main" is the first one
      // recorded and would be the first to go if the cap simply dropped the oldest.
      auto popup = run.open("popup-" + std::to_string(i), {300, 200}, {i, i});
      ASSERT_TRUE(popup->close().ok());
    }
    run.exit();
  }
  EXPECT_LE(std::filesystem::file_size(file()), MAX_STATE_FILE_SIZE);
  // The extra one is "main", which does not count towards the pop-up cap.
  EXPECT_EQ(saved().size(), MAX_POPUP_RECORDS + 1);
  ProgramRun run(folder());
  auto main = run.open("main");
  EXPECT_EQ(main->state().inner_size, (shell::PhysicalSize{1111, 777}));
  EXPECT_EQ(main->state().position, (shell::PhysicalPosition{40, 30}));
}

TEST_F(WindowStateTest, DefaultRecordCountsAsNone) {
  write_states({{"main", SavedWindowState{}}});
  ProgramRun run(folder());
  run.open("main", {900, 700}, {30, 40});
  EXPECT_TRUE(run.app.log().matching("main.set_").empty());
  EXPECT_TRUE(run.app.log().matching("main.maximize").empty());
  // Keeps the exit's update off size and place, so the 900x700 at 30,40 below must have been
  // recorded when the window opened.
  run.app.fake_window("main")->state().minimized = true;
  run.exit();
  EXPECT_EQ(saved().at("main"), rec(900, 700, 30, 40));
}

// `not_reached` names a later step of the restore, which must be missing from the log.
struct RestoreFault {
  const char* operation;
  const char* not_reached;
};

class FailingRestore : public testing::TestWithParam<RestoreFault> {};

// The log must show the failing call itself, so a restore that stopped too early would not pass.
// The snapshots show that a failed restore leaves the saved record as it was.
TEST_P(FailingRestore, EndsAtTheFailingOperation) {
  FakeApplication app;
  WindowStates states(std::nullopt);
  {
    FakeWindow earlier("main", app.log_ptr());
    earlier.state().inner_size = {400, 300};
    earlier.state().position = {10, 10};
    // Maximised, so that the restore has a reason to call maximize and can reach the steps after
    // it.
    earlier.state().maximized = true;
    states.restore_window_state(earlier, T);
  }
  const auto before = states.snapshot();
  auto window = app.add_window("main");
  window->fail(GetParam().operation);
  app.log().clear();
  states.restore_window_state(*window, T);
  EXPECT_FALSE(app.log().matching(std::string("main.") + GetParam().operation).empty());
  EXPECT_TRUE(app.log().matching(std::string("main.") + GetParam().not_reached).empty());
  EXPECT_EQ(states.snapshot(), before);
}

// Taken together, the rows fix the order: monitors, place, size, maximise, full screen.
INSTANTIATE_TEST_SUITE_P(Operations, FailingRestore,
                         testing::Values(RestoreFault{"available_monitors", "set_size"},
                                         RestoreFault{"set_position", "set_size"},
                                         RestoreFault{"set_size", "maximize"},
                                         RestoreFault{"maximize", "set_fullscreen"}),
                         [](const testing::TestParamInfo<RestoreFault>& info) {
                           return std::string(info.param.operation);
                         });

// One failed query discards the answers of the others: neither 1x2 nor 3,4 may appear in the
// record. A default record counts as none, so the window is not later restored to half-known
// geometry.
TEST(NewWindowRestore, FailedQueryStoresTheDefaultRecord) {
  for (const char* query : {"inner_size", "outer_position", "is_maximized", "is_fullscreen"}) {
    SCOPED_TRACE(query);
    FakeApplication app;
    WindowStates states(std::nullopt);
    auto window = app.add_window("main");
    window->state().inner_size = {1, 2};
    window->state().position = {3, 4};
    window->fail(query);
    states.restore_window_state(*window, T);
    EXPECT_EQ(states.snapshot(), (WindowStateMap{{"main", SavedWindowState{}}}));
  }
}

TEST(NewWindowRestore, RecordsOnlyTheTrackedAspects) {
  FakeApplication app;
  WindowStates states(std::nullopt);
  auto window = app.add_window("main");
  window->state().inner_size = {1, 2};
  window->state().position = {3, 4};
  window->state().maximized = true;
  window->state().fullscreen = true;
  // Size and the maximised state are left out of the mask, so they keep their defaults and the
  // window is not even asked for them.
  states.restore_window_state(*window, TRACK_POSITION | TRACK_FULLSCREEN);
  SavedWindowState expected;
  expected.x = 3;
  expected.y = 4;
  expected.fullscreen = true;
  EXPECT_EQ(states.snapshot().at("main"), expected);
  EXPECT_TRUE(app.log().matching("main.inner_size").empty());
  EXPECT_TRUE(app.log().matching("main.is_maximized").empty());
}

// `setup` alters a window of 640x480 at 50,60. `ok` is the expected return value, and `expected`
// is what START becomes after the update.
struct UpdateCase {
  const char* name;
  std::function<void(FakeWindow&)> setup;
  std::uint32_t tracking;
  bool ok;
  SavedWindowState expected;
};

class UpdateRecord : public testing::TestWithParam<UpdateCase> {};

// Differs from the window in size and place, so a kept value is told from a read one. The 7,7
// shows that an update leaves the previous place alone.
const SavedWindowState START = rec(100, 100, 1, 1, 7, 7);

TEST_P(UpdateRecord, FollowsTheRules) {
  const auto& c = GetParam();
  FakeWindow window("w", fake::make_call_log());
  window.state().inner_size = {640, 480};
  window.state().position = {50, 60};
  c.setup(window);
  SavedWindowState record = START;
  EXPECT_EQ(update_window_state(window, record, c.tracking), c.ok);
  EXPECT_EQ(record, c.expected);
}

// Takes a plain function pointer, so only lambdas without captures fit.
SavedWindowState edited(void (*edit)(SavedWindowState&)) {
  SavedWindowState s = START;
  edit(s);
  return s;
}

// A zero width or height rejects the whole size but not the place, hence 100x100 at 50,60. A
// maximised window has its flag stored but keeps the old size and place. The failed size query
// leaves the place at 1,1, since the update ends before reading it.
INSTANTIATE_TEST_SUITE_P(
    Rules, UpdateRecord,
    testing::Values(
        UpdateCase{"normal", [](FakeWindow&) {}, T, true, rec(640, 480, 50, 60, 7, 7)},
        UpdateCase{"maximised_keeps_size_and_position",
                   [](FakeWindow& w) { w.state().maximized = true; }, T, true,
                   edited([](SavedWindowState& s) { s.maximized = true; })},
        UpdateCase{"minimised_keeps_size_and_position",
                   [](FakeWindow& w) { w.state().minimized = true; }, T, true, START},
        UpdateCase{"zero_width_keeps_size", [](FakeWindow& w) { w.state().inner_size = {0, 480}; }, T,
                   true, rec(100, 100, 50, 60, 7, 7)},
        UpdateCase{"zero_height_keeps_size", [](FakeWindow& w) { w.state().inner_size = {640, 0}; }, T,
                   true, rec(100, 100, 50, 60, 7, 7)},
        UpdateCase{"full_screen_stored", [](FakeWindow& w) { w.state().fullscreen = true; }, T, true,
                   rec(640, 480, 50, 60, 7, 7, false, true)},
        UpdateCase{"failed_is_maximized_ends", [](FakeWindow& w) { w.fail("is_maximized"); }, T, false,
                   START},
        UpdateCase{"failed_is_minimized_ends", [](FakeWindow& w) { w.fail("is_minimized"); }, T, false,
                   START},
        UpdateCase{"failed_inner_size_ends_before_position",
                   [](FakeWindow& w) { w.fail("inner_size"); }, T, false, START},
        UpdateCase{"untracked_queries_not_needed",
                   [](FakeWindow& w) {
                     // Either failure would end an update that tracks everything. Here it still
                     // returns true, so queries for untracked aspects cannot stop it.
                     w.fail("is_maximized");
                     w.fail("is_minimized");
                     w.state().fullscreen = true;
                   },
                   TRACK_FULLSCREEN, true, edited([](SavedWindowState& s) { s.fullscreen = true; })},
        UpdateCase{"visible_and_decorated_never_read",
                   [](FakeWindow& w) {
                     w.state().visible = false;
                     w.state().decorated = false;
                   },
                   TRACK_VISIBLE | TRACK_DECORATIONS, true, START}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

TEST(WindowEvents, FollowTheStateRules) {
  FakeApplication app;
  WindowStates states(std::nullopt);
  auto w = app.add_window("main");
  w->state().inner_size = {800, 600};
  w->state().position = {10, 20};
  states.restore_window_state(*w, T);
  const auto record = [&] { return states.snapshot().at("main"); };

  // The old place, 10,20, moves into the previous one; the size is untouched.
  states.on_window_event(*w, moved(30, 40), T);
  EXPECT_EQ(record(), rec(800, 600, 30, 40, 10, 20));

  w->state().maximized = true;
  states.on_window_event(*w, resized(1920, 1080), T);  // ignored while maximised
  states.on_window_event(*w, moved(0, 0), T);          // moves of a maximised window count
  EXPECT_EQ(record(), rec(800, 600, 0, 0, 30, 40));
  w->state().maximized = false;

  // Unlike update_window_state, which gives up on these failures, the event handler goes on as if
  // the window were neither maximised nor minimised.
  w->fail("is_maximized");
  w->fail("is_minimized");
  states.on_window_event(*w, resized(1000, 700), T);  // failed queries count as "no"
  states.on_window_event(*w, moved(5, 6), T);
  EXPECT_EQ(record(), rec(1000, 700, 5, 6, 0, 0));
  w->succeed("is_maximized");
  w->succeed("is_minimized");

  states.on_window_event(*w, resized(1, 1), TRACK_POSITION);  // size not tracked
  states.on_window_event(*w, moved(9, 9), TRACK_SIZE);       // position not tracked
  EXPECT_EQ(record(), rec(1000, 700, 5, 6, 0, 0));

  // Taken on the test's own thread, so the handler has to drop the event and not wait for the
  // guard, or the test would hang.
  states.restore_guard().lock();  // another window's restore
  states.on_window_event(*w, resized(2, 2), T);
  states.on_window_event(*w, moved(2, 2), T);
  states.restore_guard().unlock();
  EXPECT_EQ(record(), rec(1000, 700, 5, 6, 0, 0));
}

TEST_F(WindowStateTest, FailedUpdateAtExitWritesNothing) {
  write_raw("not even JSON");
  ProgramRun run(folder());
  auto main = run.open("main");
  // Set after opening, so the restore succeeds and only the update at exit fails. That one failure
  // stops the write, even though the file on disk is invalid.
  main->fail("is_maximized");
  run.exit();
  EXPECT_EQ(read_file(file()), "not even JSON");
}

// Global because FileOps is given a plain function here, which cannot carry state of its own.
int g_writes = 0;
// The first call writes at most 64 bytes and reports that short count, as write is allowed to do.
// The caller must call again for the rest, and that call fails as on a full disk.
ssize_t write_then_fail(int fd, const void* data, std::size_t size) {
  if (g_writes++ > 0) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, std::min<std::size_t>(size, 64));
}

TEST_F(WindowStateTest, WriteFailingMidwayLeavesTheOldFileByteForByte) {
  // The added space makes the old file differ from the serialiser's own output, so even a rewrite
  // with equal records would be noticed.
  const std::string old = serialize_window_states({{"main", rec(1, 2, 3, 4)}}) + " ";
  write_raw(old);
  const FileOps real = FileOps::system();
  ProgramRun run(folder(), FileOps{&write_then_fail, real.fsync, real.rename});
  run.open("main");
  run.open("popup-1");
  // Reset here so that the exit's own writes are counted from zero.
  g_writes = 0;
  run.exit();
  // At least two calls mean that the short write was followed up and the failure was really met.
  EXPECT_GE(g_writes, 2);
  EXPECT_EQ(read_file(file()), old);
  // Only the state file remains, so no partly written file is left beside it.
  EXPECT_EQ(testing_support::entry_count(folder()), 1u);
}

TEST_F(WindowStateTest, UnwritableFolderLosesOnlyThisRun) {
  std::filesystem::create_directories(folder().parent_path());
  // A plain file takes the folder's path, so the folder cannot be created. The run must still
  // start and exit, leaving that file as it was.
  write_file(folder(), "a file where the folder should be");
  ProgramRun run(folder());
  run.open("main");
  run.exit();
  EXPECT_EQ(read_file(folder()), "a file where the folder should be");
}

}  // namespace
}  // namespace velmoria::app
