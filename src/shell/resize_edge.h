// Which edge of a frameless window a pointer position lies on: the band
// along each side where a press resizes the window, with longer stretches at
// the corners so they are easy to hit.
#pragma once

#include <optional>

namespace velmoria::shell {

enum class ResizeEdge { TopLeft, Top, TopRight, Left, Right, BottomLeft, Bottom, BottomRight };

struct ResizeBand {
  double edge = 6;    // depth of the band along each side
  double corner = 12; // stretch of a corner along each side it touches
};

// The edge under (x, y), in the window's own coordinates, for a window of
// width x height; nothing when the point lies inside the band, outside the
// window, or the window has no area.
[[nodiscard]] std::optional<ResizeEdge> resize_edge_at(double x, double y, double width, double height,
                                                       ResizeBand band = {});

}  // namespace velmoria::shell
