// CSectorMap: tiling, registration of views per sector, dirty bookkeeping and the hit test.
#include "UI/CPixelBlend.h"
#include "UI/CSectorMap.h"

#include <algorithm>
#include <cmath>

#include "Core/CErrorTrace.h"
#include "UI/CViewBasePlacement.h"

namespace qel {

namespace {


int32_t roundUpTo(int32_t value, int32_t step)
{
    return step > 1 && value % step ? value + step - value % step : value;
}

// Integer pixel coordinate of a double, kept inside 32 bits for any input.
int32_t clampToInt(double v)
{
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

void uniteRect(CRect& a, const CRect& b)
{
    if (b.isEmpty())
        return;
    if (a.isEmpty()) {
        a = b;
        return;
    }
    double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    a = {x0, y0, x1 - x0, y1 - y0};
}

bool CRenderTile::isInBackground(const CViewBasePlacement* view) const
{
    // A dynamic view repaints on its own and is never part of a background.
    return view && !view->isDynamic &&
           std::find(backgroundViews.begin(), backgroundViews.end(), view) != backgroundViews.end();
}

bool CRenderTile::removeView(CViewBasePlacement* view, int64_t zIndex)
{
    auto level = levels.find(zIndex);
    if (level == levels.end())
        return false;
    auto it = std::find(level->second.begin(), level->second.end(), view);
    if (it == level->second.end())
        return false;
    level->second.erase(it);
    return true;
}

CRect viewAreaRect(const CViewBasePlacement* view)
{
    return view && view->area ? view->area->clipRect : CRect{};
}

bool isViewShown(const CViewBasePlacement* view)
{
    return view && view->area && view->area->isEffectivelyVisible && !view->area->clipRect.isEmpty();
}

CSectorMap::~CSectorMap()
{
    for (CRenderTile* tile : tiles) {
        tile->bitmap.releaseImage();
        delete tile;
    }
}

CSectorRange CSectorMap::getSectorRange(const CRect& r) const
{
    if (r.isEmpty() || columns <= 0 || rows <= 0 || !std::isfinite(r.x) || !std::isfinite(r.y) ||
        !std::isfinite(r.width) || !std::isfinite(r.height))
        return {};
    auto clampTo = [](int64_t v, int32_t count) { return int32_t(std::clamp<int64_t>(v, 0, count - 1)); };
    auto toInt = [](double v) { return int64_t(std::clamp(v, -4.0e18, 4.0e18)); };
    CSectorRange range;
    range.firstColumn = clampTo(toInt(std::floor(r.x)) / tileWidth, columns);
    range.lastColumn = clampTo((toInt(std::ceil(r.x + r.width)) - 1) / tileWidth, columns);
    range.firstRow = clampTo(toInt(std::floor(r.y)) / tileHeight, rows);
    range.lastRow = clampTo((toInt(std::ceil(r.y + r.height)) - 1) / tileHeight, rows);
    return range;
}

void CSectorMap::resize(CViewBasePlacement* rootView, double width, double height, double newScale)
{
    scale = newScale;
    int64_t n = roundHalfAway(std::clamp(100.0 * newScale, 1.0, 1.0e6));
    scaleStep = int32_t(n % 100 == 0 ? n / 100 : (n % 10 == 0 ? n / 10 : n));
    bool portrait = height > width;
    int32_t newTileWidth = roundUpTo(portrait ? kBaseTileShort : kBaseTileLong, scaleStep);
    int32_t newTileHeight = roundUpTo(portrait ? kBaseTileLong : kBaseTileShort, scaleStep);
    int32_t W = int32_t(std::clamp<int64_t>(roundHalfAway(std::isfinite(width) ? width : 0.0), 0, 1 << 20));
    int32_t H = int32_t(std::clamp<int64_t>(roundHalfAway(std::isfinite(height) ? height : 0.0), 0, 1 << 20));
    int32_t newColumns = (W + newTileWidth - 1) / newTileWidth;
    int32_t newRows = (H + newTileHeight - 1) / newTileHeight;
    pixelBounds = {0, 0, roundUpTo(W, scaleStep), roundUpTo(H, scaleStep)};

    if (newTileWidth == tileWidth && newTileHeight == tileHeight && newColumns == columns && newRows == rows &&
        columns > 0 && rows > 0) {
        int32_t lastWidth = W - (columns - 1) * tileWidth;
        if (tileAt(columns - 1, 0)->localRect.width != lastWidth)
            for (int32_t row = 0; row < rows; ++row) {
                CRenderTile* t = tileAt(columns - 1, row);
                t->localRect.width = lastWidth;
                t->dropBackground();
                if (lastWidth > 0 && t->localRect.height > 0)
                    uniteRect(dirtyUnion, {double(t->tileRect.x), double(t->tileRect.y), double(lastWidth),
                                           double(t->localRect.height)});
                markDirty(columns - 1, row);
            }
        int32_t lastHeight = H - (rows - 1) * tileHeight;
        if (tileAt(0, rows - 1)->localRect.height != lastHeight)
            for (int32_t column = 0; column < columns; ++column) {
                CRenderTile* t = tileAt(column, rows - 1);
                t->localRect.height = lastHeight;
                t->dropBackground();
                if (lastHeight > 0 && t->localRect.width > 0)
                    uniteRect(dirtyUnion, {double(t->tileRect.x), double(t->tileRect.y), double(t->localRect.width),
                                           double(lastHeight)});
                markDirty(column, rows - 1);
            }
        if (tiles[0]->bitmap.scale != scale || tiles[0]->bitmap.scaleStep != scaleStep)
            for (CRenderTile* t : tiles) {
                t->bitmap.scale = scale;
                t->bitmap.scaleStep = scaleStep;
            }
        return;
    }

    bool reuse = newTileWidth == tileWidth && newTileHeight == tileHeight;
    std::vector<CRenderTile*> old;
    old.swap(tiles);
    int32_t oldColumns = columns, oldRows = rows;
    if (!reuse) {
        for (CRenderTile* t : old)
            delete t;
        old.clear();
    }
    tileWidth = newTileWidth;
    tileHeight = newTileHeight;
    columns = newColumns;
    rows = newRows;
    dirtyUnion = {0.0, 0.0, width, height};
    dirtySectors.clear();
    tiles.assign(size_t(columns) * size_t(rows), nullptr);
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column) {
            CRenderTile* t = nullptr;
            if (reuse && column < oldColumns && row < oldRows)
                std::swap(t, old[size_t(column + row * oldColumns)]);
            if (!t) {
                t = new CRenderTile;
                if (CErrorTrace* e = t->bitmap.resize(tileWidth, tileHeight, false)) {
                    logErrorTrace(e);
                    freeErrorTrace(e);
                }
            }
            tiles[size_t(column + row * columns)] = t;
            int32_t w = column == columns - 1 ? W - column * tileWidth : tileWidth;
            int32_t h = row == rows - 1 ? H - row * tileHeight : tileHeight;
            setUpSector(t, rootView, column, row, w, h);
        }
    for (CRenderTile* t : old)
        delete t;
}

void CSectorMap::setUpSector(CRenderTile* t, CViewBasePlacement* rootView, int32_t column, int32_t row, int32_t w,
                             int32_t h)
{
    t->tileWidth = tileWidth;
    t->tileHeight = tileHeight;
    t->column = column;
    t->row = row;
    t->localRect = {0, 0, w, h};
    t->tileRect = {column * tileWidth, row * tileHeight, tileWidth, tileHeight};
    t->originX = t->tileRect.x;
    t->originY = t->tileRect.y;
    t->paintRect = t->localRect;
    t->bitmap.scale = scale;
    t->bitmap.scaleStep = scaleStep;
    t->bitmap.tileRect = t->tileRect;
    t->dropBackground();
    t->levels.clear();
    if (rootView)
        addViewTree(t, rootView);
    markDirty(column, row);
}

void CSectorMap::addViewTree(CRenderTile* sector, CViewBasePlacement* view)
{
    if (isViewShown(view) && getSectorRange(viewAreaRect(view)).contains(sector->column, sector->row))
        sector->levels[view->zIndex].push_back(view);
    for (int32_t i = 0; i < view->childCount; ++i) {
        auto* child = dynamic_cast<CViewBasePlacement*>(view->children[i]);
        if (child && child->parentView)
            addViewTree(sector, child);
    }
}

void CSectorMap::moveView(CViewBasePlacement* view, const CRect& oldRect, const CRect& newRect)
{
    uniteRect(dirtyUnion, oldRect);
    uniteRect(dirtyUnion, newRect);
    CSectorRange from = getSectorRange(oldRect), to = getSectorRange(newRect);
    for (int32_t row = to.firstRow; row <= to.lastRow; ++row)
        for (int32_t column = to.firstColumn; column <= to.lastColumn; ++column) {
            if (from.contains(column, row))
                continue;
            CRenderTile* t = tileAt(column, row);
            uniteRect(t->dirtyRect, newRect);
            std::vector<CViewBasePlacement*>& list = t->levels[view->zIndex];
            if (std::find(list.begin(), list.end(), view) == list.end())
                list.push_back(view);
            markDirty(column, row);
        }
    for (int32_t row = from.firstRow; row <= from.lastRow; ++row)
        for (int32_t column = from.firstColumn; column <= from.lastColumn; ++column) {
            CRenderTile* t = tileAt(column, row);
            uniteRect(t->dirtyRect, oldRect);
            markDirty(column, row);
            if (to.contains(column, row))
                continue;
            if (t->isInBackground(view))
                t->dropBackground();
            t->removeView(view, view->zIndex);
        }
}

void CSectorMap::hideView(const CRect& rect, CViewBasePlacement* view)
{
    if (tiles.empty())
        return;
    // The hidden view's pixels must be repainted: the rectangle joins the dirty union and the sectors'
    // dirty rectangles, or the render pass would leave the old pixels on screen.
    invalidateRect(rect, view);
}

void CSectorMap::detachView(CViewBasePlacement* view, const CRect& rect)
{
    uniteRect(dirtyUnion, rect);
    // Every sector is searched, not only the rectangle's range: the view was registered by its clip
    // rectangle, which may differ from the one given here, and no sector may keep a pointer to it.
    for (CRenderTile* t : tiles) {
        bool inBackground = t->isInBackground(view);
        bool registered = false;
        for (auto& level : t->levels) {
            auto it = std::find(level.second.begin(), level.second.end(), view);
            if (it != level.second.end()) {
                level.second.erase(it);
                registered = true;
            }
        }
        if (!registered && !inBackground)
            continue;
        if (inBackground)
            t->dropBackground();
        else
            uniteRect(t->dirtyRect, rect);
        markDirty(t->column, t->row);
    }
}

void CSectorMap::invalidateRect(const CRect& rect, CViewBasePlacement* view)
{
    if (rect.isEmpty())
        return;
    uniteRect(dirtyUnion, rect);
    CSectorRange range = getSectorRange(rect);
    for (int32_t row = range.firstRow; row <= range.lastRow; ++row)
        for (int32_t column = range.firstColumn; column <= range.lastColumn; ++column) {
            CRenderTile* t = tileAt(column, row);
            if (t->isInBackground(view))
                t->dropBackground();
            uniteRect(t->dirtyRect, rect);
            markDirty(column, row);
        }
}

CViewBasePlacement* CSectorMap::findViewAt(bool hintMode, bool skipClickThrough, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y) || columns <= 0 || rows <= 0)
        return nullptr;
    // Floored like the sector ranges, so the hit test looks where the view was registered.
    int64_t column = int64_t(std::clamp(std::floor(x), -1.0e9, 1.0e9)) / tileWidth;
    int64_t row = int64_t(std::clamp(std::floor(y), -1.0e9, 1.0e9)) / tileHeight;
    if (column < 0 || row < 0 || column >= columns || row >= rows)
        return nullptr;
    CRenderTile* t = tileAt(int32_t(column), int32_t(row));
    for (auto level = t->levels.rbegin(); level != t->levels.rend(); ++level)
        for (auto it = level->second.rbegin(); it != level->second.rend(); ++it) {
            CViewBasePlacement* v = *it;
            if (!isViewShown(v))
                continue;
            double o = v->effectiveOpacity;
            if (std::fabs(o) <= 2.2204461e-16 * std::fabs(o))
                continue;
            if (v->isDecorative && !(hintMode && !v->getAttrString("hint").isEmpty()))
                continue;
            if (skipClickThrough && v->getAttrBool("is-click-through"))
                continue;
            CRect a = viewAreaRect(v);
            if (!(x >= a.x && y >= a.y && x < a.x + a.width && y < a.y + a.height))
                continue;
            if (!hintMode)
                return v;
            for (CViewBasePlacement* h = v; h; h = h->parentView)
                if (!h->getAttrString("hint").isEmpty())
                    return h;
        }
    return nullptr;
}

CPixelRect CSectorMap::getDirtyPixelRect() const
{
    const double s = scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
    const CRect& d = dirtyUnion;
    int32_t x0 = clampToInt(double(roundHalfAway(std::floor(d.x / s) * s)));
    int32_t y0 = clampToInt(double(roundHalfAway(std::floor(d.y / s) * s)));
    int32_t x1 = clampToInt(double(roundHalfAway(std::ceil((d.x + d.width) / s) * s)));
    int32_t y1 = clampToInt(double(roundHalfAway(std::ceil((d.y + d.height) / s) * s)));
    CPixelRect r = clipRect({x0, y0, int32_t(std::clamp<int64_t>(int64_t(x1) - x0, 0, INT32_MAX)),
                             int32_t(std::clamp<int64_t>(int64_t(y1) - y0, 0, INT32_MAX))},
                            pixelBounds);
    return r.isEmpty() ? CPixelRect{x0, y0, 0, 0} : r;
}

}  // namespace qel
