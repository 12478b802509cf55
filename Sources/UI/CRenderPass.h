// CRenderPass: the drawing step of a window's "paint". It builds a bottom-to-top draw list for every dirty
// sector (leaving out what opaque views hide and what preparePaint refuses), then paints the sectors into
// their tile bitmaps on the UI thread and on render workers from the framework's worker pool. Static
// content below a sector's first dynamic view is kept in the sector's background and copied back instead
// of repainted.
//
// Threads: build runs on the UI thread, with every preparePaint, before any worker starts. While workers
// run, the UI thread only draws sectors too; all take whole sectors from the map's queue under its lock,
// so each sector is drawn by one thread and the result does not depend on the number of workers. A worker
// that cannot be started is logged and its share is drawn by the others, the UI thread included.
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "UI/CPixelRect.h"
#include "UI/CSectorMap.h"

namespace qel {

class CViewBasePlacement;
struct CErrorTrace;

// What the pass needs of the views it paints (the view class answers for its views).
class CRenderPainter {
public:
    virtual ~CRenderPainter() = default;
    // Once per view and pass, UI thread; false leaves the view out of every sector of the pass.
    virtual bool preparePaint(CViewBasePlacement* view) = 0;
    // Paints the view into sector->target inside sector->paintRect; may run on a render worker, so it
    // writes nothing but the sector it is given.
    virtual void paintView(CViewBasePlacement* view, CRenderTile* sector) = 0;
    // The view's clip record in window pixels: its clipped rectangle and, when it has one, its opaque part.
    virtual void getClipRecord(CViewBasePlacement* view, CPixelRect& clip, CPixelRect& opaque, bool& hasOpaque) = 0;
};

class CRenderPass {
public:
    CRenderPass(CSectorMap& map, CRenderPainter& painter) : map(map), painter(painter) {}

    // Draw lists for every dirty sector, highest sector id first; queued sectors go to the map's
    // drawQueue and the work estimate to its totals. Empties dirtySectors. passNumber > 0, rising.
    void buildDrawLists(int32_t passNumber);
    void buildDrawList(CRenderTile* sector);
    // Draws the queued sectors on the UI thread and `workers` render workers; returns the first worker
    // failure (the jobs themselves never fail).
    [[nodiscard]] CErrorTrace* drawQueued(int32_t workers);
    // Takes and draws one sector; true when at least one more was queued when it was taken.
    bool drawNextSector();
    void drawSector(CRenderTile* sector);

    int32_t passNumber = 0;

private:
    CSectorMap& map;
    CRenderPainter& painter;
    std::unordered_set<CViewBasePlacement*> refused;  // preparePaint said false in this pass
};

// Appends the parts of a outside b (a whole when they do not overlap): left, right, top, bottom.
void subtractPixelRect(const CPixelRect& a, const CPixelRect& b, std::vector<CPixelRect>& out);

}  // namespace qel
