// CRenderTile: one sector of a window's sector map. Its first part is the drawing context that views get
// while they prepare and paint (the target bitmap, the tile's origin in the window, the paint clip, scratch
// layers, the colour state); the rest is the sector's bookkeeping: the views registered in it by z-index,
// its cached static background, its dirty rectangle and the work lists of a render pass.
//
// Owned by the sector map. The UI thread changes it; during a render pass one worker at a time draws it.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "Core/CString.h"
#include "UI/CLinearBitmap.h"
#include "UI/CLinearBitmapDC.h"
#include "UI/CPixelRect.h"
#include "UI/CRect.h"

namespace qel {

class CViewBasePlacement;

struct CRenderTile {
    // --- Drawing context ---
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t column = 0;
    int32_t row = 0;
    int32_t originX = 0;  // the tile's top-left in window pixels (tileRect.x, tileRect.y)
    int32_t originY = 0;
    CPixelRect localRect;  // the part of the tile inside the window, tile coordinates
    CPixelRect tileRect;   // the tile's place in window pixels, always the full tile size
    CPixelRect paintRect;  // tile coordinates: what the current drawing step may touch
    CLinearBitmapDC bitmap;
    CLinearBitmap* target = &bitmap;
    CString stateName;
    CLinearBitmap opacityLayer;
    CLinearBitmap morphFromLayer;
    CLinearBitmap morphToLayer;
    // Index into the painted view's colour states for the pass being drawn; -1 = the table's current one.
    int32_t colorState = -1;

    // --- Bookkeeping ---
    // Registered views by z-index, ascending; within one z-index in order of registration.
    std::map<int64_t, std::vector<CViewBasePlacement*>> levels;
    CLinearBitmap background;
    std::vector<CViewBasePlacement*> backgroundViews;  // empty: the background is not valid
    CRect dirtyRect;
    std::vector<CViewBasePlacement*> drawList;
    std::vector<CPixelRect> drawClips;
    std::vector<CPixelRect> drawOpaque;
    std::vector<CPixelRect> visibleParts;
    std::vector<CPixelRect> spareParts;

    CRenderTile() = default;
    CRenderTile(const CRenderTile&) = delete;
    CRenderTile& operator=(const CRenderTile&) = delete;

    bool isInBackground(const CViewBasePlacement* view) const;
    void dropBackground() { backgroundViews.clear(); }
    // Removes the view from the list of its z-index; true when it was there.
    bool removeView(CViewBasePlacement* view, int64_t zIndex);
};

// Adds b to the union a: an empty rectangle adds nothing, a non-empty one replaces an empty union.
void uniteRect(CRect& a, const CRect& b);

}  // namespace qel
