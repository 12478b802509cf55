// CPixelRect: a rectangle of whole window (or tile) pixels, int32 x, y, width, height. CPoint: a point of
// doubles. Both are plain values shared by the view class and the window layer.
#pragma once
#include <cstdint>

namespace qel {

struct CPixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const CPixelRect&) const = default;
};

struct CPoint {
    double x = 0.0;
    double y = 0.0;
};

// The part of a and b that both cover; empty (width and height 0, x and y of a) when they do not meet.
inline CPixelRect intersectPixelRects(const CPixelRect& a, const CPixelRect& b) {
    const int32_t x = a.x > b.x ? a.x : b.x;
    const int32_t y = a.y > b.y ? a.y : b.y;
    const int32_t r = (a.x + a.width < b.x + b.width) ? a.x + a.width : b.x + b.width;
    const int32_t bottom = (a.y + a.height < b.y + b.height) ? a.y + a.height : b.y + b.height;
    if (r - x <= 0 || bottom - y <= 0) return CPixelRect{a.x, a.y, 0, 0};
    return CPixelRect{x, y, r - x, bottom - y};
}

}  // namespace qel
