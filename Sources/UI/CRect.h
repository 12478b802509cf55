// CRect: a rectangle in window pixels (doubles x, y, width, height). A rectangle whose width or height is
// below 1e-5 is empty.
#pragma once

namespace qel {

struct CRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool isEmpty() const { return width < 0.00001 || height < 0.00001; }
};

}  // namespace qel
