#include "UI/CViewClipRect.h"

#include <algorithm>
#include <cmath>

#include "UI/CRenderTile.h"

namespace qel {

namespace {

int32_t snapEdge(double v) {
    const double fine = std::round(v * 128.0) / 128.0;
    return int32_t(std::round(fine));
}

}  // namespace

CPixelRect snapToPixelRect(const CRect& r) {
    const int32_t left = snapEdge(r.x);
    const int32_t top = snapEdge(r.y);
    const int32_t right = snapEdge(r.x + r.width);
    const int32_t bottom = snapEdge(r.y + r.height);
    return CPixelRect{left, top, right - left, bottom - top};
}

void CViewClipRect::clipToParent() {
    clippedRect = requestedRect;
    if (parent == nullptr) return;
    const CPixelRect& p = parent->clippedRect;
    const int32_t x = requestedRect.x > p.x ? requestedRect.x : p.x;
    const int32_t y = requestedRect.y > p.y ? requestedRect.y : p.y;
    const int32_t r = std::min(requestedRect.x + requestedRect.width, p.x + p.width);
    const int32_t b = std::min(requestedRect.y + requestedRect.height, p.y + p.height);
    if (r - x <= 0 || b - y <= 0) {
        clippedRect.width = 0;
        clippedRect.height = 0;
        return;
    }
    clippedRect = CPixelRect{x, y, r - x, b - y};
}

bool intersectClipWithTile(const CViewClipRect& record, const CRenderTile& tile, CPixelRect& out) {
    const CPixelRect moved{record.clippedRect.x - tile.originX, record.clippedRect.y - tile.originY,
                           record.clippedRect.width, record.clippedRect.height};
    if (moved.isEmpty()) return false;
    out = intersectPixelRects(moved, tile.paintRect);
    return !out.isEmpty();
}

bool getOpaqueRectInTile(const CViewClipRect& record, const CRenderTile& tile, CPixelRect& out) {
    if (!record.hasOpaqueRect) return false;
    out = CPixelRect{record.opaqueRect.x - tile.originX, record.opaqueRect.y - tile.originY, record.opaqueRect.width,
                     record.opaqueRect.height};
    return true;
}

}  // namespace qel
