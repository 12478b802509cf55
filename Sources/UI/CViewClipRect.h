// CViewClipRect: one clip record of a view, in whole window pixels. Record 0 holds the view's clip
// rectangle, record 1 its total rectangle (with the opaque part the renderer may skip behind), later ones
// are parts that controls set for themselves; every record but 0 is cut by record 0. Written on the UI
// thread at geometry delivery, read by render workers.
#pragma once
#include "UI/CPixelRect.h"
#include "UI/CRect.h"

namespace qel {

struct CRenderTile;

struct CViewClipRect {
    bool hasOpaqueRect = false;
    CViewClipRect* parent = nullptr;
    CPixelRect opaqueRect;
    CPixelRect clippedRect;
    CPixelRect requestedRect;

    // clippedRect := requestedRect cut by the parent's clippedRect (width and height 0 when they do not
    // meet, x and y kept).
    void clipToParent();
};

// Each edge rounded to the nearest 1/128, then to the nearest integer, halves away from zero both times.
CPixelRect snapToPixelRect(const CRect& r);

// The record's clipped rectangle in tile coordinates, cut by the tile's paint rectangle; false when empty.
bool intersectClipWithTile(const CViewClipRect& record, const CRenderTile& tile, CPixelRect& out);
// The record's opaque rectangle in tile coordinates, when it has one.
bool getOpaqueRectInTile(const CViewClipRect& record, const CRenderTile& tile, CPixelRect& out);

}  // namespace qel
