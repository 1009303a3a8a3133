#include <algorithm>
#include <cmath>

#include "platform/x11_hud_window.hpp"

namespace platform {

namespace {

// Horizontal inset of a corner row whose pixel centre lies `d` above (or
// below) the corner ellipse's centre; computed without cancellation so that
// huge radii keep their precision.
std::int64_t corner_inset(double r, double d) {
  if (d <= 0) return 0;
  const double half_width = std::sqrt((r - d) * (r + d));
  const double inset = d * d / (r + half_width);  // == r - half_width
  // First pixel whose centre is inside: left + k + 0.5 >= left + inset.
  return static_cast<std::int64_t>(std::ceil(inset - 0.5));
}

}  // namespace

std::vector<RegionRect> region_spans(const Region& region, const RegionRect& clip) {
  std::vector<RegionRect> rows;
  const RegionRect& r = region.rect;
  const std::int64_t left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  if (right <= left || bottom <= top) return rows;

  const std::int64_t y0 = std::max<std::int64_t>(top, clip.top);
  const std::int64_t y1 = std::min<std::int64_t>(bottom, clip.bottom);
  if (y1 <= y0) return rows;

  double radius = 0;
  if (region.shape == Region::Shape::RoundedRectangle && region.corner_diameter > 0) {
    const double diameter = std::min<double>({static_cast<double>(region.corner_diameter),
                                              static_cast<double>(right - left),
                                              static_cast<double>(bottom - top)});
    radius = diameter / 2.0;
  }

  // Adds row y with [x0, x1) (clipped), merging it into the previous rectangle
  // when the extents match; returns the rectangle holding the row, or null.
  auto push = [&](std::int64_t y, std::int64_t x0, std::int64_t x1) -> RegionRect* {
    x0 = std::max<std::int64_t>(x0, clip.left);
    x1 = std::min<std::int64_t>(x1, clip.right);
    if (x1 <= x0) return nullptr;
    if (!rows.empty() && rows.back().bottom == y && rows.back().left == x0 && rows.back().right == x1) {
      rows.back().bottom = static_cast<std::int32_t>(y + 1);
      return &rows.back();
    }
    rows.push_back({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y), static_cast<std::int32_t>(x1),
                    static_cast<std::int32_t>(y + 1)});
    return &rows.back();
  };

  const double top_centre = static_cast<double>(top) + radius;
  const double bottom_centre = static_cast<double>(bottom) - radius;
  // Rows whose centre lies between the corner centres span the full width.
  const std::int64_t band_last = static_cast<std::int64_t>(std::floor(bottom_centre - 0.5));
  for (std::int64_t y = y0; y < y1;) {
    const double centre = static_cast<double>(y) + 0.5;
    if (centre >= top_centre && centre <= bottom_centre) {
      const std::int64_t band_end = std::min<std::int64_t>(y1, band_last + 1);
      if (RegionRect* band = push(y, left, right)) band->bottom = static_cast<std::int32_t>(band_end);
      y = band_end;
      continue;
    }
    const double d = centre < top_centre ? top_centre - centre : centre - bottom_centre;
    const std::int64_t inset = corner_inset(radius, d);
    push(y, left + inset, right - inset);
    ++y;
  }
  return rows;
}

}  // namespace platform
