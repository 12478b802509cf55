// A window's frames: the render-timer tick (clock, "render", layout, repaints into the sector map, a
// display request or a held resize), the paint pass that draws the dirty sectors and presents the tiles,
// the native view's size and position, and the teardown of the platform side.
#include <cmath>

#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "Core/CModuleInfo.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CKeyWindowRecord.h"
#include "UI/CLayoutAreaList.h"
#include "UI/CPixelBlend.h"
#include "UI/CRenderPass.h"
#include "UI/CSectorMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CWindowPlacement.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowRendererPainter.h"
#include "UI/CWindowSharedData.h"

namespace qel {

// --- The views' side of the pass ---

bool CWindowRendererPainter::preparePaint(CViewBasePlacement* view) {
    // A placement that is not a CView is left out of the pass (false). A view is prepared for
    // rendering first, and its isInCurrentFrame then decides whether it is drawn.
    auto* v = dynamic_cast<CView*>(view);
    if (v == nullptr) return false;
    v->prepareRender();
    return v->isInCurrentFrame;
}

void CWindowRendererPainter::paintView(CViewBasePlacement* view, CRenderTile* sector) {
    static_cast<CView*>(view)->paintView(sector);
}

void CWindowRendererPainter::getClipRecord(CViewBasePlacement* view, CPixelRect& clip, CPixelRect& opaque,
                                           bool& hasOpaque) {
    auto* v = static_cast<CView*>(view);
    // Only the clip record at index 1 is read. With fewer than two records the clip comes back
    // empty, no opaque rectangle is reported, and `opaque` is left as the caller passed it.
    if (v->clipRects.size() < 2) {
        clip = {};
        hasOpaque = false;
        return;
    }
    const CViewClipRect& record = *v->clipRects[1];
    clip = record.clippedRect;
    opaque = record.opaqueRect;
    hasOpaque = record.hasOpaqueRect;
}

// --- Render timer ---

CErrorTrace* CWindowRenderer::onRenderTimer() {
    // The UI clock is stamped on every tick, but the rest waits until the platform has painted
    // once. Until then paintCount is 0, and the first onPaint runs the scale, "render" and sizing
    // steps itself. destroyNativeWindow sets paintCount back to 0, so ticks idle again until the
    // next platform paint.
    if (sharedData != nullptr) sharedData->updateClock();
    if (paintCount == 0) return nullptr;
    const CString& name = getFullName();
    // "render" goes before the layout update so that what morphs and interval timers change in
    // this tick is laid out and queued in the same tick.
    if (CErrorTrace* error = fireEvent(CString("render"), false))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    if (CErrorTrace* error = flushRedraws()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    // A held resize takes this tick instead of the display request. fitNativeView invalidates the
    // whole view only when the size changed; on a pure move, the dirty sectors wait for the next
    // tick.
    if (isResizePending)
        fitNativeView();
    else if (!sectorMap->dirtySectors.empty())
        requestDisplay(sectorMap->getDirtyPixelRect());
    return nullptr;
}

CErrorTrace* CWindowRenderer::flushRedraws() {
    // Without a root view or its area there is nothing to lay out or redraw.
    if (rootView == nullptr || rootView->area == nullptr) return nullptr;
    if (CErrorTrace* error = rootView->updateLayout())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    CLayoutExprEngine* engine = rootView->area->engine;
    // The redraw list is taken out of the engine and handed back by releaseList after the walk. A
    // null list means nothing was queued.
    CLayoutAreaList* list = engine->detachList(CLayoutExprEngine::kRedrawList);
    if (list == nullptr) return nullptr;
    list->forEach([this](CViewArea* area) {
        auto* v = dynamic_cast<CViewBasePlacement*>(area->owner);
        if (v == nullptr) return;
        // A view marked for full redraw, or one with no recorded dirty rects, invalidates its
        // whole area; otherwise each recorded rect is invalidated, e.g. dirtyRectCount 2 gives two
        // invalidateRect calls. Both marks are then cleared so the next frame starts clean.
        if (v->fullRedraw || v->dirtyRectCount == 0) {
            sectorMap->invalidateRect(viewAreaRect(v), v);
        } else {
            for (int32_t i = 0; i < v->dirtyRectCount; ++i) sectorMap->invalidateRect(v->dirtyRects[i], v);
        }
        v->fullRedraw = false;
        v->dirtyRectCount = 0;
    });
    engine->releaseList(list);
    return nullptr;
}

void CWindowRenderer::requestDisplay(const CPixelRect& rect) {
    // Device pixels become points, each value rounded on its own. With pointsPerPixel 0.5, the
    // pixel rect (3, 5, 4, 1) gives x = round(1.5) = 2, y = round(2.5) = 3, w = 2, h = round(0.5)
    // = 1. A width or height that rounds below 1 asks for nothing.
    const double k = pointsPerPixel();
    const int32_t x = roundHalfAway(rect.x * k), y = roundHalfAway(rect.y * k);
    const int32_t w = roundHalfAway(rect.width * k), h = roundHalfAway(rect.height * k);
    if (w < 1 || h < 1 || contentView == nullptr) return;
    // Our window interface is top-down like the window pixels: no flip.
    contentView->invalidate({double(x), double(y), double(w), double(h)});
}

void CWindowRenderer::fitNativeView() {
    // The flag is cleared first, so the next tick requests a display instead of fitting again.
    isResizePending = false;
    const double k = pointsPerPixel();
    const CRect a = rootArea();
    CWindowRect next;
    // The root area in pixels becomes a size in points: 1600 x 1200 pixels at 0.5 gives 800 x 600.
    next.width = roundHalfAway(a.width * k);
    next.height = roundHalfAway(a.height * k);
    // An embedded view keeps x and y at 0. A window of its own takes the stored windowPos,
    // rounded.
    if (!isEmbedded) {
        next.x = roundHalfAway(windowPos.x);
        next.y = roundHalfAway(windowPos.y);
    }
    // An unchanged rect makes no platform call. windowRect is updated before the contentView
    // check, so it holds the last computed rect even without a view.
    if (next == windowRect) return;
    const bool sizeChanged = next.width != windowRect.width || next.height != windowRect.height;
    windowRect = next;
    if (contentView == nullptr) return;
    contentView->setContentFrame({double(next.x), double(next.y), double(next.width), double(next.height)});
    // Only a size change repaints the whole view; a move alone does not.
    if (sizeChanged) contentView->invalidate({0, 0, double(next.width), double(next.height)});
}

// --- Paint ---

CErrorTrace* CWindowRenderer::onPaint(CEventParams* params) {
    // This start time is used only for the first-render log line below.
    const uint64_t start = platform::monotonicNanos();
    const CString& name = getFullName();
    if (sharedData != nullptr) {
        sharedData->updateClock();
        // The pointer position at paint time becomes the reference position.
        sharedData->inputState.refX = sharedData->inputState.x;
        sharedData->inputState.refY = sharedData->inputState.y;
    }
    // paintCount is raised on every paint. Only the first one runs the scale update and "render"
    // here, because the render timer skips its work while paintCount is 0.
    const bool first = paintCount++ == 0;
    if (first) {
        if (CErrorTrace* error = updateScale(false)) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
        if (CErrorTrace* error = fireEvent(CString("render"), false))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    }
    if (CErrorTrace* error = flushRedraws()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    // On the first paint the native view is sized after the layout is up to date, so it matches
    // the laid-out root area.
    if (first) fitNativeView();
    renderPass->buildDrawLists(paintCount);
    if (!sectorMap->drawQueue.empty()) {
        // The worker cap comes from the processor count. A forcedRenderWorkers of 0 or more is
        // used as is, without the cap; -1 uses the estimate from the queued items and pixels.
        const int32_t cap = renderWorkerCap(getProcessorCount());
        if (sharedData != nullptr) sharedData->prepareScaledLayers(cap);
        const int32_t workers = forcedRenderWorkers >= 0
                                    ? forcedRenderWorkers
                                    : renderWorkerCount(cap, sectorMap->totalItems, sectorMap->totalPixels);
        if (CErrorTrace* error = renderPass->drawQueued(workers))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    } else if (sharedData != nullptr) {
        // Items prepared for sectors that turned out empty go back to the pool all the same.
        sharedData->prepareScaledLayers(0);
    }
    const double s = devicePixelScale();
    auto param = [params](const char* key) {
        return params != nullptr ? readAttrDouble(findAttrValue(*params, key)) : 0.0;
    };
    // The platform's dirty rect comes in points and is scaled to pixels; with null params every
    // value is 0 and P is empty. For example, s = 2 and x = 10.3 give 20.6, which rounds to 21.
    const CRect R{param("x") * s, param("y") * s, param("width") * s, param("height") * s};
    auto px = [](double v) { return static_cast<int32_t>(roundHalfAway(v)); };
    CPixelRect P{px(R.x), px(R.y), px(R.width), px(R.height)};
    const CPixelRect D = sectorMap->getDirtyPixelRect();
    // P becomes the bounding box of the platform's rect and the sector map's dirty rect: (0, 0,
    // 10, 10) and (5, 5, 10, 10) give (0, 0, 15, 15). If P is empty, it is just the dirty rect.
    if (!D.isEmpty()) {
        if (!P.isEmpty()) {
            const int32_t x0 = std::min(P.x, D.x), y0 = std::min(P.y, D.y);
            const int32_t x1 = std::max(P.x + P.width, D.x + D.width), y1 = std::max(P.y + P.height, D.y + D.height);
            P = {x0, y0, x1 - x0, y1 - y0};
        } else {
            P = D;
        }
    }
    // The union is cleared after it was read, so the next paint's dirty rect starts empty.
    sectorMap->dirtyUnion = CRect{};
    // Every sector the union touches goes to the window: sectors made dirty after the window asked for this
    // paint (a view hidden meanwhile) were drawn above, and nothing would bring their pixels out later.
    const CSectorRange range =
        sectorMap->getSectorRange(CRect{double(P.x), double(P.y), double(P.width), double(P.height)});
    for (int32_t row = range.firstRow; row <= range.lastRow; ++row)
        for (int32_t column = range.firstColumn; column <= range.lastColumn; ++column)
            sectorMap->tileAt(column, row)->bitmap.drawToView(contentView, P);
    if (first) {
        // Only the first paint is timed and logged, with the seconds since module load; the
        // renderer's full name is appended when it has one.
        const double took = double(platform::monotonicNanos() - start) * 1e-9;
        if (name.isEmpty())
            writeLogLinef("First render time: %.4f s @ %.4f s", took, secondsSinceModuleLoad());
        else
            writeLogLinef("First render time: %.4f s @ %.4f s // %s", took, secondsSinceModuleLoad(),
                          name.narrowed().narrowText());
    }
    // The pixel-size change mark is cleared only after a paint has run to the end.
    isPixelSizeChanged = false;
    return nullptr;
}

// --- Teardown ---

void CWindowRenderer::destroyNativeWindow(bool stopListening) {
    // Without a created window this does nothing, so calling it twice is harmless.
    if (!isWindowCreated) return;
    // The pointer is shown again in case it was hidden while over this window.
    if (sharedData != nullptr) sharedData->showCursorForced();
    if (stopListening) {
        // Each timer's "tick" is no longer listened to, and its pointer is cleared. With
        // stopListening false, the timer pointers are kept.
        CUpdateTimer** timers[] = {&autoClickTimer, &deactivateTimer, &renderTimer};
        for (CUpdateTimer** timer : timers) {
            if (*timer != nullptr) unlistenObject((*timer)->getFullName(), CString("tick"));
            *timer = nullptr;
        }
    }
    // Helper windows skip releaseKeyWindow.
    if (!isHelperWindow) releaseKeyWindow(this);
    // Input is disconnected before the platform window is destroyed, so no event reaches the
    // renderer while it is being torn down.
    disconnectInput();
    if (contentView != nullptr) platform::windowSystem().destroyWindow(contentView);
    parentView = 0;
    isWindowCreated = false;
    isResizePending = false;
    // paintCount 0 makes render ticks idle, and the next window's first paint runs the first-paint
    // steps again.
    paintCount = 0;
    nativeWindow = nullptr;
    contentView = nullptr;
}

}  // namespace qel
