/*
 * Sets up a view from its attributes and keeps it in step with the window. init builds the root's
 * sector map, gives each view its own or a shared colour table, binds the palette on the root and
 * finds the root and parent views. initChilds lets the root lay out the whole tree once the
 * children exist. handleViewAreaUpdate turns each new clip and total rectangle into pixel clip
 * records, an opaque rectangle, a sector-map move, events and scroll ratios. The window renderer,
 * found through the root's "window" attribute, serves the mouse, cursor, scale and native-window
 * calls.
 */
#include "UI/CView.h"

#include <cmath>

#include "Core/CClassRegistry.h"
#include "Core/CEventParams.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CSectorMap.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

CObject* CView::create() { return createObject<CView>(); }

// colorTable is deleted only when this view owns it; a shared table belongs to the view named by
// "shared-color".
CView::~CView() {
    delete localPopupName;
    for (CViewClipRect* record : clipRects) delete record;
    delete sectorMap;
    if (!isColorTableShared) delete colorTable;
}

// --- Set-up ---

CErrorTrace* CView::init() {
    if (CErrorTrace* error = CViewBaseCtlEvents::init())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Only the view that CViewBasePlacement::rootView points at owns a sector map; each init of
    // the root replaces it with a fresh one.
    const bool isRoot = CViewBasePlacement::rootView == this;
    if (isRoot) {
        delete sectorMap;
        sectorMap = new CSectorMap();
    }
    if (CErrorTrace* error = findObjectChecked(windowSharedData, CString("ui.window-shared-data")))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isAutoRatioX = getAttrBool("is-auto-ratio-x");
    isAutoRatioY = getAttrBool("is-auto-ratio-y");
    isDebugArea = false;

    const CString& sharedColor = getAttrString("shared-color");
    // The root ignores "shared-color". The named view must already have a colour table, so it has
    // to be initialised before this one.
    if (!isRoot && !sharedColor.isEmpty()) {
        auto* owner = dynamic_cast<CView*>(findObject(sharedColor));
        if (owner == nullptr || owner->colorTable == nullptr)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CView_init_NoSharedColor Unable to find shared color."));
        // Any table this view owned is freed before the pointer is overwritten by the shared one.
        if (!isColorTableShared) delete colorTable;
        colorTable = owner->colorTable;
        isColorTableShared = true;
    } else if (colorTable == nullptr) {
        colorTable = new CViewColorTable(getFullName());
    }
    const CString& disabledColor = getAttrString("disabled-color");
    // On a shared table this also changes the disabled colours of the owner and of every view
    // sharing it.
    if (!disabledColor.isEmpty()) {
        colorTable->disabledColorName = disabledColor;
        colorTable->disabledTextColorName = disabledColor;
        colorTable->isDirty = true;
    }

    rootView = dynamic_cast<CView*>(CViewBasePlacement::rootView);
    if (rootView == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CView_init_NoRootView Unable to find root view."));
    // Only the root binds the palette and listens for its updates, so palette changes reach the
    // other views through the root's table.
    if (isRoot) {
        CDynamicPalette* palette = nullptr;
        if (CErrorTrace* error = findObjectChecked(palette, CString("ui.palette")))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        if (colorTable->palette != palette) {
            colorTable->palette = palette;
            colorTable->isDirty = true;
        }
        listenObject(palette->getFullName(), CString("dynamic-palette-updated"), CString("dynamic-palette-updated"));
        isWindowDraggable = getAttrBool("is-window-draggable");
        parentView = nullptr;
    } else {
        parentView = dynamic_cast<CView*>(parent);
        if (parentView == nullptr)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CView_init_NoSectorMap Unable to find sector map."));
    }
    // Record 0 is the clip rectangle and record 1 the total rectangle; handleViewAreaUpdate relies
    // on these two being first.
    addClipRect();
    addClipRect();
    // A view with a shared table stops here; the table's root, base colour, state and slots are
    // set up by its owner.
    if (isColorTableShared) return nullptr;
    // On the root, rootTable points at its own table.
    colorTable->rootTable = rootView->colorTable;
    colorTable->setBaseColorName(CString("Panel"));
    colorTable->selectState(stateTable != nullptr ? stateTable->baseLook.colorState : CString());
    const CString& slots = getAttrString("color-slots");
    if (!slots.isEmpty()) {
        CStringArray parts;
        // Slots are numbered by position and "." gives an empty name. For example, "Text|.|Accent"
        // sets slot 0 to "Text", slot 1 to empty and slot 2 to "Accent".
        slots.split(parts, '|', true, true);
        for (int32_t i = 0; i < parts.count(); ++i) colorTable->setSlotName(i, parts[i] == "." ? CString() : parts[i]);
    }
    return nullptr;
}

CErrorTrace* CView::buildChilds() {
    if (CErrorTrace* error = CViewBaseCtlEvents::buildChilds())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The compact size is computed only after the children have been built.
    return passErrorContext(updateCompactSize(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CView::initChilds() {
    if (CErrorTrace* error = CViewBaseState::initChilds())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Layout runs from the root only after every child is initialised; then the renderer is told
    // the content is ready. Every view fires "view-ready".
    if (rootView == this) {
        if (CErrorTrace* error = updateLayout()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        if (CWindowRenderer* renderer = getWindowRenderer())
            if (CErrorTrace* error = renderer->runEvent(CString("content-ready")))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return passErrorContext(fireEvent(CString("view-ready"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CView::detach() {
    if (!isColorTableShared) delete colorTable;
    colorTable = nullptr;
    isColorTableShared = false;
    // The view leaves the map for good (a stale entry would be painted after the view is gone), and the
    // place it covered, as the map knows it, is painted again.
    CSectorMap* map = rootView != nullptr && rootView != this ? rootView->sectorMap : nullptr;
    if (map != nullptr && area != nullptr) {
        map->detachView(this, lastClipRect);
        map->invalidateRect(area->clipRect, this);
    }
    CViewBaseCtlEvents::detach();
}

// --- Geometry ---

CErrorTrace* CView::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Record 0 keeps the snapped clip as it is. Record 1 is the snapped total clipped to its
    // parent. Records from index 2 on are clipped again after these two change.
    clipRects[0]->requestedRect = snapToPixelRect(clip);
    clipRects[0]->clippedRect = clipRects[0]->requestedRect;
    clipRects[1]->requestedRect = snapToPixelRect(total);
    clipRects[1]->clipToParent();
    for (size_t i = 2; i < clipRects.size(); ++i) clipRects[i]->clipToParent();

    CViewClipRect* record = clipRects[1];
    record->hasOpaqueRect = false;
    // The opaque rectangle is the total shrunk by the opaque border, intersected with the clip,
    // with the origin floored and the size rounded up. For example, o = (10.5, 0, 100, 50) and
    // clip = (0, 0, 50, 50) give (10, 0, 40, 50).
    if (area != nullptr && area->hasOpaqueBorder) {
        CRect o = total;
        area->applyOpaqueBorder(o);
        if (o.width >= 0.00001 && o.height >= 0.00001) {
            const double x = std::max(o.x, clip.x);
            const double y = std::max(o.y, clip.y);
            const double w = std::min(o.x + o.width, clip.x + clip.width) - x;
            const double h = std::min(o.y + o.height, clip.y + clip.height) - y;
            if (w >= 0.00001 && h >= 0.00001) {
                record->hasOpaqueRect = true;
                record->opaqueRect = CPixelRect{int32_t(std::floor(x)), int32_t(std::floor(y)), int32_t(std::ceil(w)),
                                                int32_t(std::ceil(h))};
            }
        }
    }
    // The move uses the previous clip, so it must run before lastClipRect is overwritten below.
    if (rootView != nullptr && rootView->sectorMap != nullptr) rootView->sectorMap->moveView(this, lastClipRect, clip);

    const bool changed = !layoutValuesEqual(clip.x, lastClipRect.x) || !layoutValuesEqual(clip.y, lastClipRect.y) ||
                         !layoutValuesEqual(clip.width, lastClipRect.width) ||
                         !layoutValuesEqual(clip.height, lastClipRect.height) ||
                         !layoutValuesEqual(total.x, lastTotalRect.x) || !layoutValuesEqual(total.y, lastTotalRect.y) ||
                         !layoutValuesEqual(total.width, lastTotalRect.width) ||
                         !layoutValuesEqual(total.height, lastTotalRect.height);
    lastClipRect = clip;
    lastTotalRect = total;
    // The root reports the window bounds on every update, whether or not anything changed.
    if (rootView == this)
        if (CWindowRenderer* renderer = getWindowRenderer())
            if (CErrorTrace* error = renderer->runEvent(CString("update-window-bounds")))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // "view-area-update" fires only after "request-view-area-updates" set the flag, and only when
    // a rectangle changed.
    if (changed && isViewAreaUpdateRequested)
        if (CErrorTrace* error = fireEvent(CString("view-area-update"), false))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (area == nullptr || !area->isScrollable) return nullptr;
    struct Axis {
        bool isAuto;
        CViewArea::LayoutVar content;
        double clipLength;
        const char* ratioName;
        const char* offsetName;
    };
    const Axis axes[2] = {{isAutoRatioX, CViewArea::compactWidth, area->clipRect.width, "ratio-x", "offset-x"},
                          {isAutoRatioY, CViewArea::compactHeight, area->clipRect.height, "ratio-y", "offset-y"}};
    for (const Axis& axis : axes) {
        if (!axis.isAuto) continue;
        const double content = area->value(axis.content);
        // The ratio is the visible part of the content, from 0 to 1; content under 1 and ratios
        // over 0.99 give 1. For example, a clip of 300 over content of 1000 gives 0.3, and any
        // offset above 0.7 is pulled back to 0.7.
        double ratio = content < 1.0 ? 1.0 : std::min(1.0, std::max(0.0, axis.clipLength / content));
        if (ratio > 0.99) ratio = 1.0;
        if (CErrorTrace* error = setAttrDouble(CString(axis.ratioName), ratio, true))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        if (getAttrDouble(axis.offsetName) > 1.0 - ratio)
            if (CErrorTrace* error = setAttrDouble(CString(axis.offsetName), 1.0 - ratio, true))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return passErrorContext(updateScroller(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CView::removeFromSectorMap(const CRect& rect, CViewBasePlacement* view) {
    (void)rect;
    if (rootView != nullptr && rootView->sectorMap != nullptr && area != nullptr)
        rootView->sectorMap->hideView(area->totalRect, view);
}

CErrorTrace* CView::updateLayoutAndHover() {
    if (CErrorTrace* error = updateLayout()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (windowSharedData == nullptr) return nullptr;
    // Hover is reassigned only when this view is the one under the pointer after layout.
    if (windowSharedData->findViewAtPointer(getWindowRenderer(), false, false) != this) return nullptr;
    return passErrorContext(windowSharedData->setHoverView(this), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CView::updateScroller() {
    return passErrorContext(fireEvent(CString("update-scroller"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// Returns 0 before the window shared data has been found.
double CView::getTime() { return windowSharedData != nullptr ? windowSharedData->uiClock : 0.0; }

// --- Window access ---

CWindowRenderer* CView::getWindowRenderer() {
    // The "window" attribute is read on the root, or on this view before a root is known. An empty
    // path gives no renderer.
    CObject* root = rootView != nullptr ? static_cast<CObject*>(rootView) : this;
    const CString& path = root->getAttrString("window");
    return path.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(root->findObject(path));
}

CInputState* CView::getInputState() { return windowSharedData != nullptr ? &windowSharedData->inputState : nullptr; }

// Without a created window and shared data, the point is set to (-1, -1) and false is returned.
bool CView::getMousePosition(CPoint& p, bool relativeToClip, bool relativeToView) {
    CWindowRenderer* renderer = getWindowRenderer();
    if (renderer == nullptr || !renderer->isWindowCreated || windowSharedData == nullptr) {
        p = CPoint{-1.0, -1.0};
        return false;
    }
    // A failure to refresh the window position is only logged; the last known actualPos is used
    // instead.
    if (CErrorTrace* error = renderer->updateActualPos(true)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    const double backing = area != nullptr ? area->scaleRecord->backing : 1.0;
    // The pointer is made relative to the window and scaled by the backing factor. For example, a
    // pointer 100 right of the window with a backing factor of 2 gives 200, and with a total
    // rectangle starting at x = 150 the result is 50.
    p.x = (windowSharedData->inputState.x - renderer->actualPos.x) * backing;
    p.y = (windowSharedData->inputState.y - renderer->actualPos.y) * backing;
    // Without view-relative coordinates the result is just whether the pointer is in the window.
    if (!relativeToView) return renderer->isPointerInside;
    const CRect& r = relativeToClip ? area->clipRect : area->totalRect;
    p.x -= r.x;
    p.y -= r.y;
    // A margin of 0.01 keeps points on the edges of the rectangle counted as inside.
    return p.x > -0.01 && p.y > -0.01 && p.x < r.width + 0.01 && p.y < r.height + 0.01;
}

bool CView::isMouseInWindow() {
    CWindowRenderer* renderer = getWindowRenderer();
    return renderer != nullptr && renderer->isPointerInside;
}

// Points are relative to the view's total rectangle. For example, q = (10, 5) with the total at
// (20, 30) moves to window point (30, 35).
void CView::moveMouseCursor(const CPoint& q) {
    moveMouseCursorInWindow(CPoint{q.x + area->totalRect.x, q.y + area->totalRect.y});
}

namespace {

// Side effects whose errors the callers cannot return are logged and freed here.
void logAndDrop(CErrorTrace* error) {
    if (error == nullptr) return;
    logErrorTrace(error);
    freeErrorTrace(error);
}

// The renderer's "move-mouse-cursor" event receives screen coordinates as the "x" and "y"
// parameters.
[[nodiscard]] CErrorTrace* runMoveCursor(CWindowRenderer* renderer, double x, double y) {
    CEventParams params;
    params.getOrAdd(CString("x"))->value.setDouble(x);
    params.getOrAdd(CString("y"))->value.setDouble(y);
    return renderer->runEvent(CString("move-mouse-cursor"), params);
}

}  // namespace

void CView::moveMouseCursorInWindow(const CPoint& q) {
    CWindowRenderer* renderer = getWindowRenderer();
    if (renderer == nullptr) return;
    // The window origin is refreshed first so that "actual-x" and "actual-y" are current. With an
    // origin of (100, 200) and an inverse backing of 0.5, the window point (30, 35) becomes (115,
    // 217.5).
    logAndDrop(renderer->runEvent(CString("update-window-origin")));
    const double ax = renderer->getAttrDouble("actual-x");
    const double ay = renderer->getAttrDouble("actual-y");
    const double s = rootView != nullptr && rootView->area != nullptr ? rootView->area->scaleRecord->invBacking : 1.0;
    logAndDrop(runMoveCursor(renderer, ax + q.x * s, ay + q.y * s));
}

void CView::moveMouseCursorToScreenPoint(const CPoint& q) {
    // The point is passed on without conversion; nothing happens without a renderer.
    if (CWindowRenderer* renderer = getWindowRenderer()) logAndDrop(runMoveCursor(renderer, q.x, q.y));
}

void CView::showCursor(bool show) {
    if (windowSharedData != nullptr) windowSharedData->showCursor(show);
}

double CView::getSystemScale() {
    CWindowRenderer* renderer = getWindowRenderer();
    // Without a created window the scale is 1.
    return renderer != nullptr && renderer->isWindowCreated ? renderer->getSystemScale() : 1.0;
}

CPoint CView::getWindowPosition() {
    CWindowRenderer* renderer = getWindowRenderer();
    if (renderer == nullptr || !renderer->isWindowCreated) return CPoint{};
    logAndDrop(renderer->updateActualPos(true));
    return renderer->actualPos;
}

CView* CView::getTopRootView() {
    // Finds the root view of the window that getTopWindow returns for this view's window, or null.
    CWindowRenderer* top = CWindowRenderer::getTopWindow(getWindowRenderer());
    return top != nullptr ? dynamic_cast<CView*>(top->rootView) : nullptr;
}

void* CView::getNativeWindow() {
    CWindowRenderer* renderer = getWindowRenderer();
    return renderer != nullptr ? renderer->nativeWindow : nullptr;
}

void** CView::getNativeWindowSlot() {
    CWindowRenderer* renderer = getWindowRenderer();
    // Returns the address of the renderer's native-window field so a caller can read or set it in
    // place.
    return renderer != nullptr ? &renderer->nativeWindow : nullptr;
}

void CView::listenWindowRender(const CString& handlerName) {
    if (CWindowRenderer* renderer = getWindowRenderer())
        listenObject(renderer->getFullName(), CString("render"), handlerName);
}

CView* CView::findScrollerV() {
    // The vertical bar is looked up by its path only in scrollable areas.
    if (area == nullptr || !area->isScrollable) return nullptr;
    return dynamic_cast<CView*>(findObject(CString(".scroller-v.bar")));
}

CErrorTrace* CView::forwardMouseWheel(CEventParams* params) {
    // Without a vertical bar the wheel event is dropped with no error.
    CView* bar = findScrollerV();
    if (bar == nullptr) return nullptr;
    return passErrorContext(bar->runEvent(CString("mouse-wheel"), *params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Small events ---

CErrorTrace* CView::onDropFiles(CEventParams*) { return nullptr; }
CErrorTrace* CView::onPopupClosed() { return nullptr; }

CErrorTrace* CView::onRequestViewAreaUpdates() {
    // Nothing in this file clears the flag once it is set.
    isViewAreaUpdateRequested = true;
    return nullptr;
}

// --- Class table ---

void CView::registerEvents(CClassMeta* meta) {
    // Every view class starts from these 72 names: after the first, a copy fills them.
    const bool fromEmpty = isEmptyMeta(meta);
    // The emptiness check happens before copying, so only the first registration into an empty
    // meta is stored for later copies.
    if (copyRegistration(meta, &CView::registerEvents)) return;
    // The base class's names are registered first and the view's own handlers are added on top.
    CViewBaseCtlEvents::registerEvents(meta);
    meta->addAttrHandler(CString("color"), &attrColorThunk);
    meta->addAttrHandler(CString("debug-area"), &attrDebugAreaThunk);
    meta->addAttrHandler(CString("image-set"), &attrImageSetThunk);
    meta->addAttrHandler(CString("image-set-range"), &attrImageSetRangeThunk);
    meta->addAttrHandler(CString("is-gradient-animated"), &attrIsGradientAnimatedThunk);
    meta->addEventHandler(CString("close-window"), &onCloseWindowThunk);
    meta->addEventHandler(CString("dynamic-palette-updated"), &onDynamicPaletteUpdatedThunk);
    meta->addEventHandler(CString("gradient-timer"), &onGradientTimerThunk);
    meta->addEventHandler(CString("minimize-window"), &onMinimizeWindowThunk);
    meta->addEventHandler(CString("popup-closed"), &onPopupClosedThunk);
    meta->addEventHandler(CString("request-view-area-updates"), &onRequestViewAreaUpdatesThunk);
    meta->addEventParamHandler(CString("drop-files"), &onDropFilesThunk);
    meta->addEventParamHandler(CString("pre-close-window"), &onPreCloseWindowThunk);
    meta->addEventParamHandler(CString("popup-created"), &onPopupCreatedThunk);
    meta->addEventParamHandler(CString("popup-result"), &onPopupResultThunk);
    meta->addEventParamHandler(CString("popup-toggle"), &onPopupToggleThunk);
    if (fromEmpty) keepRegistration(meta, &CView::registerEvents);
}

}  // namespace qel
