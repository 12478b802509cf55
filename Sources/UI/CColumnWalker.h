// The column span rule of the column curves: points lie one per pixel column, and each column's vertical
// span joins the half of the segment from the previous column with the half of its own segment, so that
// consecutive columns connect without gaps or overlaps. Used only inside the curve routines.
#pragma once
#include <cstdint>

#include "UI/CPixelRect.h"

namespace qel {

class CColumnWalker {
public:
    // Uses the points from one column left of the clip to one right of it. Not valid (nothing to draw) when
    // fewer than two points remain or a used point is not a finite number.
    CColumnWalker(const double* points, int32_t count, int32_t dx, int32_t dy, const CPixelRect& clip);

    bool isValid() const { return used >= 2; }
    // The next column: its x, its span [top, top + height) and its point's own row. False after the last.
    bool next(int32_t& column, int32_t& top, int32_t& height, int32_t& ownRow);

private:
    int32_t rowOf(int32_t j) const;

    const double* points = nullptr;
    int32_t first = 0;  // index of the first used point
    int32_t used = 0;
    int32_t j = 0;
    int32_t dy = 0;
    int64_t firstColumn = 0;
    int32_t prevTop = 0;
    int32_t prevEnd = 0;
};

}  // namespace qel
