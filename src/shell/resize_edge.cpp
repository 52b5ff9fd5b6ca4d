#include "shell/resize_edge.h"

namespace velmoria::shell {

std::optional<ResizeEdge> resize_edge_at(double x, double y, double width, double height, ResizeBand band) {
  if (!(width > 0) || !(height > 0) || !(band.edge > 0)) return std::nullopt;
  if (!(x >= 0) || !(y >= 0) || !(x < width) || !(y < height)) return std::nullopt;
  const bool left = x < band.edge;
  const bool right = x >= width - band.edge;
  const bool top = y < band.edge;
  const bool bottom = y >= height - band.edge;
  if (!left && !right && !top && !bottom) return std::nullopt;

  // On a window too small for separate bands both sides match: the nearer
  // one wins.
  const bool west = x < width - x;
  const bool north = y < height - y;

  // A point in the band close to a corner takes the corner, on either side.
  const bool near_left = x < band.corner;
  const bool near_right = x >= width - band.corner;
  const bool near_top = y < band.corner;
  const bool near_bottom = y >= height - band.corner;
  if ((near_left || near_right) && (near_top || near_bottom)) {
    const bool w = near_left && (!near_right || west);
    const bool n = near_top && (!near_bottom || north);
    if (n) return w ? ResizeEdge::TopLeft : ResizeEdge::TopRight;
    return w ? ResizeEdge::BottomLeft : ResizeEdge::BottomRight;
  }
  if (top || bottom) return top && (!bottom || north) ? ResizeEdge::Top : ResizeEdge::Bottom;
  return left && (!right || west) ? ResizeEdge::Left : ResizeEdge::Right;
}

}  // namespace velmoria::shell
