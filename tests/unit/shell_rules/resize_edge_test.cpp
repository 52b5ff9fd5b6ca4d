/*
 * Checks how resize_edge_at maps a point in a window to the side or corner it would resize, or to
 * nullopt for none. The table walks the borders of an 800x600 window with the default band, using
 * fractions just beside each limit, then tries points outside and very small windows. A second
 * test passes its own ResizeBand.
 */
#include "shell/resize_edge.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmoria::shell {
namespace {

using E = ResizeEdge;

struct Case {
  double x, y, width, height;
  std::optional<ResizeEdge> edge;
};

class ResizeEdgeAt : public ::testing::TestWithParam<Case> {};

// Limits include their lower end: x 5.9 is Left and 6 is inside, while 793.9 is inside and 794 is
// Right, since 800 - 6 = 794. A corner needs the point to be in a band first: (6, 6) is within 12
// px of both sides but in neither band, so it gives nothing. Along the top, 11.9 is TopLeft and 12
// is Top.
TEST_P(ResizeEdgeAt, ClassifiesThePoint) {
  const Case& c = GetParam();
  EXPECT_EQ(resize_edge_at(c.x, c.y, c.width, c.height), c.edge)
      << "(" << c.x << ", " << c.y << ") in " << c.width << "x" << c.height;
}

// A 800x600 window, default band 6 px, corners 12 px.
INSTANTIATE_TEST_SUITE_P(
    Window800x600, ResizeEdgeAt,
    ::testing::Values(
        // inside, just past each band
        Case{400, 300, 800, 600, std::nullopt}, Case{6, 300, 800, 600, std::nullopt},
        Case{793.9, 300, 800, 600, std::nullopt}, Case{400, 6, 800, 600, std::nullopt},
        Case{400, 593.9, 800, 600, std::nullopt}, Case{6, 6, 800, 600, std::nullopt},
        // the sides
        Case{0, 300, 800, 600, E::Left}, Case{5.9, 300, 800, 600, E::Left},
        Case{799, 300, 800, 600, E::Right}, Case{794, 300, 800, 600, E::Right},
        Case{400, 0, 800, 600, E::Top}, Case{400, 5.5, 800, 600, E::Top},
        Case{400, 599, 800, 600, E::Bottom}, Case{400, 594, 800, 600, E::Bottom},
        // the corners, in the band on either side, up to 12 px along it
        Case{0, 0, 800, 600, E::TopLeft}, Case{11.9, 2, 800, 600, E::TopLeft},
        Case{2, 11.9, 800, 600, E::TopLeft}, Case{12, 2, 800, 600, E::Top},
        Case{2, 12, 800, 600, E::Left}, Case{799, 0, 800, 600, E::TopRight},
        Case{788, 3, 800, 600, E::TopRight}, Case{787.9, 3, 800, 600, E::Top},
        Case{0, 599, 800, 600, E::BottomLeft}, Case{3, 588, 800, 600, E::BottomLeft},
        Case{799, 599, 800, 600, E::BottomRight}, Case{797, 590, 800, 600, E::BottomRight},
        Case{790, 597, 800, 600, E::BottomRight}, Case{797, 587.9, 800, 600, E::Right},
        // outside the window, no area
        Case{-1, 300, 800, 600, std::nullopt}, Case{800, 300, 800, 600, std::nullopt},
        Case{400, 600, 800, 600, std::nullopt}, Case{400, -0.5, 800, 600, std::nullopt},
        Case{0, 0, 0, 600, std::nullopt}, Case{0, 0, 800, -1, std::nullopt},
        // a window smaller than two bands: the nearer side wins
        Case{1, 50, 8, 100, E::Left}, Case{7, 50, 8, 100, E::Right},
        Case{1, 1, 8, 8, E::TopLeft}, Case{7, 7, 8, 8, E::BottomRight}));

TEST(ResizeEdgeAtBand, FollowsTheGivenBand) {
  // The first number is the depth of the band, the second the reach of a corner along it. So at y
  // 5, x 39 is still TopLeft and 40 is Top.
  const ResizeBand wide{20, 40};
  EXPECT_EQ(resize_edge_at(19, 300, 800, 600, wide), E::Left);
  EXPECT_EQ(resize_edge_at(20, 300, 800, 600, wide), std::nullopt);
  EXPECT_EQ(resize_edge_at(39, 5, 800, 600, wide), E::TopLeft);
  EXPECT_EQ(resize_edge_at(40, 5, 800, 600, wide), E::Top);
  // A band of 0 turns resizing off altogether: even the corner point gives nothing, though the
  // corner reach is still 12.
  EXPECT_EQ(resize_edge_at(0, 0, 800, 600, ResizeBand{0, 12}), std::nullopt);
}

}  // namespace
}  // namespace velmoria::shell
