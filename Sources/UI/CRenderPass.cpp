#include "UI/CRenderPass.h"

#include <algorithm>
#include <cmath>

#include "Core/CErrorTrace.h"
#include "Core/CWorkerThreadPool.h"
#include "UI/CViewBasePlacement.h"

namespace qel {

namespace {

// One render worker: draws sectors until none are left.
class CWindowRendererThread final : public CWorkerThread {
public:
    explicit CWindowRendererThread(CRenderPass* pass) : pass(pass) {}
    [[nodiscard]] CErrorTrace* run() override
    {
        while (pass->drawNextSector()) {
        }
        return nullptr;
    }

private:
    CRenderPass* pass;
};

}  // namespace

void subtractPixelRect(const CPixelRect& a, const CPixelRect& b, std::vector<CPixelRect>& out)
{
    int32_t aRight = a.x + a.width, aBottom = a.y + a.height, bRight = b.x + b.width, bBottom = b.y + b.height;
    if (!(b.x < aRight && b.y < aBottom && a.x < bRight && a.y < bBottom)) {
        out.push_back(a);
        return;
    }
    int32_t ix0 = std::max(a.x, b.x), ix1 = std::min(aRight, bRight);
    int32_t iy0 = std::max(a.y, b.y), iy1 = std::min(aBottom, bBottom);
    if (a.x < b.x)
        out.push_back({a.x, a.y, ix0 - a.x, a.height});
    if (bRight < aRight)
        out.push_back({ix1, a.y, aRight - ix1, a.height});
    if (iy0 > a.y)
        out.push_back({ix0, a.y, ix1 - ix0, iy0 - a.y});
    if (iy1 < aBottom)
        out.push_back({ix0, iy1, ix1 - ix0, aBottom - iy1});
}

void CRenderPass::buildDrawLists(int32_t newPassNumber)
{
    passNumber = newPassNumber;
    refused.clear();
    map.drawQueue.clear();
    map.totalItems = 0;
    map.totalPixels = 0;
    for (auto id = map.dirtySectors.rbegin(); id != map.dirtySectors.rend(); ++id) {
        CRenderTile* sector = map.tileAt(*id & 0xFFFF, *id >> 16);
        buildDrawList(sector);
        if (!sector->drawList.empty()) {
            map.drawQueue.push_back(sector);
            map.totalItems += int32_t(sector->drawList.size());
        }
    }
    map.dirtySectors.clear();
}

void CRenderPass::buildDrawList(CRenderTile* t)
{
    if (!t->backgroundViews.empty()) {
        const CRect& d = t->dirtyRect;
        CPixelRect dirty{0, 0, 0, 0};
        if (!d.isEmpty()) {
            double x0 = std::floor(d.x), y0 = std::floor(d.y);
            double x1 = std::ceil(d.x + d.width), y1 = std::ceil(d.y + d.height);
            auto clampInt = [](double v) { return int32_t(std::clamp(v, -1.0e9, 1.0e9)); };
            dirty = {clampInt(x0) - t->tileRect.x, clampInt(y0) - t->tileRect.y, clampInt(x1 - x0), clampInt(y1 - y0)};
        }
        t->paintRect = clipRect(dirty, t->localRect);
    } else {
        t->paintRect = t->localRect;
    }
    t->drawList.clear();
    t->drawClips.assign(1, CPixelRect{});
    t->drawOpaque.assign(1, CPixelRect{});
    if (t->paintRect.isEmpty())
        return;
    for (auto& level : t->levels)
        for (CViewBasePlacement* v : level.second) {
            CRect area = viewAreaRect(v);
            if (!isViewShown(v) || v->effectiveOpacity < 0.005 || !(area.width > 0.1) || !(area.height > 0.1))
                continue;
            CPixelRect clip, opaque;
            bool hasOpaque = false;
            painter.getClipRecord(v, clip, opaque, hasOpaque);
            CPixelRect inTile =
                clipRect({clip.x - t->tileRect.x, clip.y - t->tileRect.y, clip.width, clip.height}, t->paintRect);
            if (inTile.isEmpty())
                continue;
            if (v->redrawState < passNumber) {
                v->redrawState = -1;
                bool ok = painter.preparePaint(v);
                v->redrawState = passNumber;
                if (!ok)
                    refused.insert(v);
            }
            if (refused.count(v))
                continue;
            CPixelRect opaqueInTile{};
            if (v->effectiveOpacity >= 0.99 && v->effectiveDrawOpacity >= 0.99 && hasOpaque &&
                v->getContentOpacity() >= 0.99)
                opaqueInTile = {opaque.x - t->tileRect.x, opaque.y - t->tileRect.y, opaque.width, opaque.height};
            t->drawClips.back() = inTile;
            t->drawOpaque.back() = opaqueInTile;
            map.totalPixels += int64_t(inTile.width) * inTile.height;
            t->drawList.push_back(v);
            t->drawClips.emplace_back();
            t->drawOpaque.emplace_back();
        }
}

void CRenderPass::drawSector(CRenderTile* t)
{
    bool backgroundReady = !t->backgroundViews.empty();
    bool inBackground = backgroundReady;
    const CPixelRect C = t->paintRect;
    t->target = &t->bitmap;
    if (backgroundReady)
        t->bitmap.copyRect(t->background, C);
    const size_t n = t->drawList.size();
    for (size_t i = 0; i < n; ++i) {
        CViewBasePlacement* v = t->drawList[i];
        if (v->isDynamic) {
            if (!backgroundReady) {
                t->background.copy(t->bitmap);
                backgroundReady = true;
            }
            t->paintRect = t->drawClips[i];
            painter.paintView(v, t);
            inBackground = false;
            continue;
        }
        if (inBackground && t->isInBackground(v))
            continue;
        if (!backgroundReady)
            t->backgroundViews.push_back(v);
        t->visibleParts.assign(1, t->drawClips[i]);
        for (size_t j = i + 1; j < n && !t->drawList[j]->isDynamic; ++j) {
            if (t->drawOpaque[j].isEmpty())
                continue;
            t->spareParts.clear();
            for (const CPixelRect& part : t->visibleParts)
                subtractPixelRect(part, t->drawOpaque[j], t->spareParts);
            t->visibleParts.swap(t->spareParts);
        }
        for (const CPixelRect& part : t->visibleParts) {
            t->paintRect = part;
            painter.paintView(v, t);
        }
    }
    if (!backgroundReady && !t->backgroundViews.empty())
        t->background.copy(t->bitmap);
    t->paintRect = C;
    t->dirtyRect = {};
}

bool CRenderPass::drawNextSector()
{
    map.queueLock.lock();
    if (map.drawQueue.empty()) {
        map.queueLock.unlock();
        return false;
    }
    CRenderTile* t = map.drawQueue.back();
    map.drawQueue.pop_back();
    bool more = !map.drawQueue.empty();
    map.queueLock.unlock();
    if (!t->bitmap.pixels)
        if (CErrorTrace* e = t->bitmap.resize(t->tileWidth, t->tileHeight, true)) {
            logErrorTrace(e);
            freeErrorTrace(e);
        }
    drawSector(t);
    return more;
}

CErrorTrace* CRenderPass::drawQueued(int32_t workers)
{
    if (workers <= 0) {
        while (drawNextSector()) {
        }
        return nullptr;
    }
    CWorkerThreadPool pool;
    for (int32_t i = 0; i < workers; ++i)
        if (CErrorTrace* e = pool.addThread(new CWindowRendererThread(this))) {
            // The sectors are not lost: the threads that did start, and this one, take them all.
            logErrorTrace(e);
            freeErrorTrace(e);
        }
    for (int32_t i = 0; i < pool.getThreadCount(); ++i)
        pool.getThread(i)->startJob();
    while (drawNextSector()) {
    }
    return pool.waitAll(true);
}

}  // namespace qel
