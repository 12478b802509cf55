// CSectorMap: the grid of equal tiles (sectors) of one window. For each sector it records which views cover
// it in paint order, whether and where it must be repainted, and a cached bitmap of its static content.
// The render pass repaints only dirty sectors, each into its own tile bitmap; the pointer routing finds the
// view under a point through the same per-sector lists.
//
// Owned by the root view of a window. UI thread only, except during a render pass, when workers take
// sectors from drawQueue under queueLock and each works on its own sector alone. Coordinates are window
// pixels, origin top-left, y down. The map never owns a view; detachView makes sure no sector keeps one.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "Platform/CUnfairLock.h"
#include "UI/CPixelRect.h"
#include "UI/CRect.h"
#include "UI/CRenderTile.h"

namespace qel {

class CViewBasePlacement;

struct CSectorRange {
    int32_t firstColumn = 0;
    int32_t lastColumn = -1;
    int32_t firstRow = 0;
    int32_t lastRow = -1;

    bool contains(int32_t column, int32_t row) const
    {
        return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
    }
};

class CSectorMap {
public:
    static constexpr int32_t kBaseTileLong = 240;
    static constexpr int32_t kBaseTileShort = 144;

    CSectorMap() = default;
    ~CSectorMap();
    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;

    // Tiles the window (pixels) for its pixel scale; keeps the sectors when the grid stays.
    void resize(CViewBasePlacement* rootView, double width, double height, double scale);
    // Registers the view tree's shown views that cover the sector.
    void addViewTree(CRenderTile* sector, CViewBasePlacement* view);
    void moveView(CViewBasePlacement* view, const CRect& oldRect, const CRect& newRect);
    void hideView(const CRect& rect, CViewBasePlacement* view);
    void detachView(CViewBasePlacement* view, const CRect& rect);
    void invalidateRect(const CRect& rect, CViewBasePlacement* view);
    // The topmost view at a point (see the hint and click-through rules in the source), or null.
    CViewBasePlacement* findViewAt(bool hintMode, bool skipClickThrough, double x, double y);
    CSectorRange getSectorRange(const CRect& rect) const;
    CPixelRect getDirtyPixelRect() const;

    CRenderTile* tileAt(int32_t column, int32_t row) const { return tiles[size_t(column + row * columns)]; }
    static int32_t sectorId(int32_t column, int32_t row) { return row << 16 | column; }
    void markDirty(int32_t column, int32_t row) { dirtySectors.insert(sectorId(column, row)); }

    double scale = 1.0;
    int32_t tileWidth = 256;
    int32_t tileHeight = 128;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t scaleStep = 1;
    CPixelRect pixelBounds;
    std::vector<CRenderTile*> tiles;
    CRect dirtyUnion;
    std::set<int32_t> dirtySectors;
    std::vector<CRenderTile*> drawQueue;
    platform::CUnfairLock queueLock;
    int64_t totalPixels = 0;
    int32_t totalItems = 0;

private:
    void setUpSector(CRenderTile* sector, CViewBasePlacement* rootView, int32_t column, int32_t row, int32_t w,
                     int32_t h);
};

// What the map reads of a view: the area rectangle (window pixels) and whether it is shown.
CRect viewAreaRect(const CViewBasePlacement* view);
bool isViewShown(const CViewBasePlacement* view);

}  // namespace qel
