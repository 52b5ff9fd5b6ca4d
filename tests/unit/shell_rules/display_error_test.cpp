/*
 * Checks the message given when no display could be opened, as a pure function of three
 * environment values. A table pairs each environment with the full expected text, and one
 * parameterized test compares them. The rows cover which displays are named, how a backend setting
 * narrows them, and what is said when none is left.
 */
#include "shell/display_error.h"

#include <gtest/gtest.h>

namespace velmoria::shell {
namespace {

// The environment's values stand in the order WAYLAND_DISPLAY, DISPLAY, GDK_BACKEND; a null
// pointer means the variable is not set.
struct Case {
  const char* name;
  DisplayEnvironment environment;
  const char* message;
};

class DisplayFailure : public testing::TestWithParam<Case> {};

TEST_P(DisplayFailure, NamesTheDisplayThatWasTried) {
  EXPECT_EQ(display_failure_message(GetParam().environment), GetParam().message);
}

// An empty display counts as unset, as in "Neither". A backend list admits just the kinds it
// names: "broadway,x11" leaves the X display alone, while "*" admits what is set. The row names
// become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Environments, DisplayFailure,
    testing::Values(
        Case{"WaylandOnly", {"wayland-7", nullptr, nullptr},
             "cannot open the Wayland display wayland-7 (WAYLAND_DISPLAY)"},
        Case{"WaylandWithAnEmptyDisplay", {"/run/user/0/wl", "", nullptr},
             "cannot open the Wayland display /run/user/0/wl (WAYLAND_DISPLAY)"},
        Case{"X11Only", {nullptr, ":5", nullptr}, "cannot open the X display :5 (DISPLAY)"},
        Case{"BothTried", {"wayland-0", ":0", nullptr},
             "cannot open the Wayland display wayland-0 (WAYLAND_DISPLAY) or the X display :0 (DISPLAY)"},
        Case{"BackendX11LeavesWaylandOut", {"wayland-0", ":0", "x11"}, "cannot open the X display :0 (DISPLAY)"},
        Case{"BackendWaylandLeavesX11Out", {"wayland-0", ":0", "wayland"},
             "cannot open the Wayland display wayland-0 (WAYLAND_DISPLAY)"},
        Case{"BackendList", {"wayland-0", ":0", "broadway,x11"}, "cannot open the X display :0 (DISPLAY)"},
        Case{"BackendAny", {"wayland-1", nullptr, "*"},
             "cannot open the Wayland display wayland-1 (WAYLAND_DISPLAY)"},
        Case{"BackendWithoutItsDisplay", {nullptr, ":0", "wayland"},
             "cannot open a display: GDK_BACKEND is wayland, and no display of that kind is set "
             "(WAYLAND_DISPLAY, DISPLAY)"},
        Case{"Neither", {nullptr, "", nullptr},
             "cannot open a display: neither WAYLAND_DISPLAY nor DISPLAY is set"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmoria::shell
