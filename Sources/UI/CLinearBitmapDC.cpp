#include "UI/CLinearBitmapDC.h"

#include <algorithm>

#include "Platform/CPlatformWindow.h"

namespace qel {

CPixelRect CLinearBitmapDC::shownRegion(const CPixelRect& rect) const
{
    CPixelRect r = clipRect(tileRect, rect);
    if (r.isEmpty())
        return {};
    int32_t step = std::max(scaleStep, 1);
    int32_t x0 = r.x - r.x % step, y0 = r.y - r.y % step;
    int32_t x1 = r.x + r.width, y1 = r.y + r.height;
    x1 += x1 % step ? step - x1 % step : 0;
    y1 += y1 % step ? step - y1 % step : 0;
    // Tiles lie on the grid, so widening stays inside the tile; the clip only guards odd tile sizes.
    return clipRect({x0, y0, x1 - x0, y1 - y0}, tileRect);
}

void CLinearBitmapDC::drawToView(platform::CPlatformWindow* window, const CPixelRect& rect) const
{
    if (!window || !pixels)
        return;
    CPixelRect r = clipRect(shownRegion(rect), {tileRect.x, tileRect.y, width, height});
    if (r.isEmpty())
        return;
    window->presentPixels(pixelAt(r.x - tileRect.x, r.y - tileRect.y), stride, r.width, r.height, r.x, r.y);
}

}  // namespace qel
