// CLinearBitmapDC: a tile bitmap that reaches the screen. The sector map owns one per tile and gives it the
// window's scale, scale step and the tile's place in the window; the render pass paints into it and then,
// from inside the platform window's paint, shows the part of it that was asked for (drawToView).
//
// The pixels are the bitmap's own block; the platform window copies the shown part into its surface.
// Resizing and showing run on the UI thread; render workers only paint the pixels.
#pragma once
#include "UI/CLinearBitmap.h"

namespace qel {

namespace platform {
class CPlatformWindow;
}

class CLinearBitmapDC : public CLinearBitmap {
public:
    // Shows the part of the tile inside rect (window pixels), widened to the scale-step grid. Nothing
    // without a window or pixels, or when rect misses the tile.
    void drawToView(platform::CPlatformWindow* window, const CPixelRect& rect) const;
    // The part that drawToView would show (empty when nothing), for the caller's bookkeeping and tests.
    CPixelRect shownRegion(const CPixelRect& rect) const;
    void releaseImage() { releasePixels(); }

    double scale = 1.0;
    int32_t scaleStep = 1;
    CPixelRect tileRect;
};

}  // namespace qel
