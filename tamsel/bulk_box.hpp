#pragma once

#include <vector>

#include "common/bounding_box.hpp"
#include "common/points.hpp"

namespace vanto::tamsel {

/// The box of the bulk of the finite coordinates. Each axis spans its finite values, as
/// `BoundingBox::include_finite_axes` takes them, except its outlying values: at most 1 in 100 of
/// the axis's finite values, lying beyond gaps wider than 100 times the largest extent of the
/// box of the rest, every extent widened by `pad` on each side. Gaps are seen between values that
/// differ in the sign, the exponent or the seven leading mantissa bits. Without outlying values,
/// and on an axis without finite values, the box is that of all finite coordinates.
BoundingBox bulk_box(const std::vector<Point3f>& points, float pad);

}  // namespace vanto::tamsel
