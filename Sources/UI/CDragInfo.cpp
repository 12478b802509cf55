/*
 * Implements the pointer-drag bookkeeping declared in the header. startDrag records the view, the
 * options and the start point, and registers the drag in the input state's handler list. Each
 * update measures the pointer in device pixels, turns the motion since lastPoint into per-item
 * deltas and passes every item through applyLimits. endDrag unregisters the drag, puts the pointer
 * back and resets the items. A linked drag copies item 0's deltas and lastPoint from another drag
 * instead of measuring. isClampMode picks how limits work: a clamp driven by the raw position, or
 * a clip of the accumulated position.
 */
#include "UI/CDragInfo.h"

#include <algorithm>
#include <cmath>

#include "Core/CErrorTrace.h"
#include "UI/CGlobalSettings.h"
#include "UI/CInputState.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qel {

// items always holds at least one item, because update (linked case) and limitToCurrentValue read
// items[0] unchecked.
CDragInfo::CDragInfo() { items.reserve(8); items.emplace_back(); }

CDragInfo::~CDragInfo()
{
    endDrag();
    globalSettings.reset();
}

// Pointer offset from the view's window origin times the backing scale; e.g. refX 150, origin x
// 100, backing 2 gives x 100. Without a view or input state it returns a zero point.
CPoint CDragInfo::measure()
{
    if (view == nullptr) return {};
    CInputState* input = view->getInputState();
    if (input == nullptr) return {};
    const CPoint o = view->getWindowPosition();
    const double s = view->area != nullptr ? view->area->scaleRecord->backing : 1.0;
    return {(input->refX - o.x) * s, (input->refY - o.y) * s};
}

// Without a settings object: tablet mode off and a fine factor of 1.
bool CDragInfo::isTabletMode()
{
    CGlobalSettings* settings = globalSettings.resolve();
    return settings != nullptr && settings->isTabletMode;
}

double CDragInfo::fineFactor()
{
    CGlobalSettings* settings = globalSettings.resolve();
    return settings != nullptr ? settings->shiftKeyPrecision : 1.0;
}

void CDragInfo::clearLimits()
{
    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
    minX = minY = maxX = maxY = 0.0;
}

// Keeps one default item so items[0] stays valid after a drag ends.
void CDragInfo::resetItems()
{
    items.clear();
    items.emplace_back();
}

// Hides the pointer at most once per drag; isPointerHiddenByDrag later tells endDrag to show it
// again.
void CDragInfo::hideOnce()
{
    if (isHidePointer && !isPointerHiddenByDrag) {
        view->showCursor(false);
        isPointerHiddenByDrag = true;
    }
}

CErrorTrace* CDragInfo::startDrag(CView* dragView, CDragInfo* linked, bool vertical, bool hidePointer,
                                  bool wrapAround)
{
    clearLimits();
    view = dragView;
    valueScale = 1.0;
    isClampMode = false;
    isPointerHiddenByDrag = false;
    isWrapAround = wrapAround;
    isVertical = vertical;
    linkedDrag = linked;
    isHidePointer = hidePointer;
    isLockX = isLockY = false;
    resetItems();
    if (view != nullptr) globalSettings.bind(view, CString("ui.global-settings"), CString(), view, CString());
    // A linked drag shares the other drag's start point, so both measure from the same origin.
    startPoint = linked != nullptr ? linked->startPoint : measure();
    if (CInputState* input = view != nullptr ? view->getInputState() : nullptr) {
        auto& list = input->hidUpdateHandlers;
        // The duplicate check stops a second registration when startDrag runs again without
        // endDrag.
        if (std::find(list.begin(), list.end(), this) == list.end()) {
            // Grown the way every pointer array grows, so a drag start rarely allocates.
            if (list.size() == list.capacity()) list.reserve(list.size() + list.size() * 10 / 16 + 1);
            list.push_back(this);
        }
    }
    lastPoint = startPoint;
    isActive = true;
    return nullptr;
}

void CDragInfo::applyLimits(CDragItem& item)
{
    // Raw positions add up every delta with no limits applied; clamp mode tests them against the
    // limits.
    item.rawX += item.dx;
    item.rawY += item.dy;
    if (isClampMode) {
        // In clamp mode the position stays pinned until the raw position comes back inside the
        // range. E.g. maxX 10, posX 8, rawX 12, dx 4 gives dx 2 and posX 10. A later dx -1 (rawX
        // 11) gives dx 0, and only the next dx -1 (rawX 10) moves posX to 9.
        auto clampAxis = [](double& d, double& pos, double raw, bool hasMax, double max, bool hasMin, double min) {
            if (hasMax && raw > max) {
                d = std::max(0.0, max - pos);
                pos = max;
            } else if (hasMin && raw < min) {
                d = std::min(0.0, min - pos);
                pos = min;
            } else {
                pos += d;
            }
        };
        clampAxis(item.dx, item.posX, item.rawX, hasMaxX, maxX, hasMinX, minX);
        clampAxis(item.dy, item.posY, item.rawY, hasMaxY, maxY, hasMinY, minY);
    } else {
        // Without clamp mode the position is clipped, but dx keeps the full delta.
        item.posX += item.dx;
        item.posY += item.dy;
        if (hasMinX && item.posX < minX) item.posX = minX;
        if (hasMaxX && item.posX > maxX) item.posX = maxX;
        if (hasMinY && item.posY < minY) item.posY = minY;
        if (hasMaxY && item.posY > maxY) item.posY = maxY;
    }
    // Locks run after the limits, so a locked axis reports a zero delta and its snapshot whatever
    // the limits say.
    if (isLockX) {
        item.dx = 0.0;
        item.posX = item.lockPosX;
        item.rawX = item.lockRawX;
    }
    if (isLockY) {
        item.dy = 0.0;
        item.posY = item.lockPosY;
        item.rawY = item.lockRawY;
    }
}

void CDragInfo::update(bool fine, bool scaleBySystem)
{
    if (!isActive) return;
    if (linkedDrag != nullptr) {
        // Only item 0 follows the linked drag.
        items[0].dx = linkedDrag->items[0].dx;
        items[0].dy = linkedDrag->items[0].dy;
        lastPoint = linkedDrag->lastPoint;
    } else {
        // c combines the fine factor and the system scale. E.g. a fine factor 0.1 and scale 2 give
        // 0.2, so 10 pixels of motion with factorX 1 give dx 2.
        double c = 1.0;
        if (fine) c = fineFactor();
        if (scaleBySystem && view != nullptr) c *= view->getSystemScale();
        const CPoint p = measure();
        for (CDragItem& item : items) {
            item.dx = (p.x - lastPoint.x) * c * item.factorX;
            item.dy = (p.y - lastPoint.y) * c * item.factorY;
        }
        // lastPoint becomes the origin for the next update's delta.
        lastPoint = measure();
    }
    for (CDragItem& item : items) applyLimits(item);
    // The pointer is hidden on the first update rather than at start, and never in tablet mode.
    if (isHidePointer && !isPointerHiddenByDrag && !isTabletMode()) hideOnce();
}

void CDragInfo::endDrag()
{
    // Does nothing when inactive, so the destructor's call after an explicit endDrag does nothing.
    if (!isActive) return;
    if (view != nullptr)
        if (CInputState* input = view->getInputState()) {
            auto& list = input->hidUpdateHandlers;
            auto it = std::find(list.begin(), list.end(), this);
            if (it != list.end()) list.erase(it);
        }
    linkedDrag = nullptr;
    resetItems();
    // A wrap-around drag returns the pointer to startPoint while it is hidden. The block below
    // then shows it again at that point.
    if (isWrapAround && view != nullptr && !isTabletMode()) {
        hideOnce();
        view->moveMouseCursorInWindow(startPoint);
    }
    if (isPointerHiddenByDrag) {
        if (view != nullptr) view->showCursor(true);
        isPointerHiddenByDrag = false;
    }
    isActive = false;
}

void CDragInfo::restoreCursor()
{
    if (!isActive || view == nullptr || isTabletMode()) return;
    hideOnce();
    view->moveMouseCursorInWindow(startPoint);
}

void CDragInfo::wrapCursor()
{
    if (!isActive || view == nullptr || isTabletMode()) return;
    if (CWindowRenderer* renderer = view->getWindowRenderer())
        if (CErrorTrace* error = renderer->runEvent(CString("wrap-around-mouse-cursor"))) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    // Re-measuring after the wrap keeps the pointer's jump out of the next delta.
    lastPoint = measure();
}

void CDragInfo::centerCursorInRect(const CRect& rect)
{
    if (view == nullptr || isTabletMode()) return;
    view->moveMouseCursor(CPoint{rect.x + rect.width * 0.5, rect.y + rect.height * 0.5});
    // The new start point is measured after the move, in device pixels.
    startPoint = measure();
}

double CDragInfo::getDistance()
{
    if (view == nullptr) return 0.0;
    const CPoint p = measure();
    // Euclidean distance; offsets of 3 and 4 give 5.
    return std::sqrt((startPoint.x - p.x) * (startPoint.x - p.x) + (startPoint.y - p.y) * (startPoint.y - p.y));
}

void CDragInfo::onHIDInfoUpdate() { lastPoint = measure(); }

// Limits only the drag axis; clearLimits leaves the other axis free.
void CDragInfo::setAxisRange(double min, double max)
{
    isClampMode = true;
    clearLimits();
    if (isVertical) {
        hasMinY = hasMaxY = true;
        minY = min;
        maxY = max;
    } else {
        hasMinX = hasMaxX = true;
        minX = min;
        maxX = max;
    }
}

// Sets one bound on the side of the current value, in clip mode. E.g. posX 5 makes maxX 5 with no
// minimum, so the position can fall but not rise past 5. A value of zero or below sets the minimum
// instead.
double CDragInfo::limitToCurrentValue()
{
    isClampMode = false;
    clearLimits();
    const double v = isVertical ? items[0].posY : items[0].posX;
    if (v > 0.0) {
        (isVertical ? hasMaxY : hasMaxX) = true;
        (isVertical ? maxY : maxX) = v;
    } else {
        (isVertical ? hasMinY : hasMinX) = true;
        (isVertical ? minY : minX) = v;
    }
    return v;
}

// Offset limits that keep rectangle d touching container c. E.g. c at x 0 width 100, d at x 50
// width 20 give minX -70 and maxX 50. At -70, d's right edge sits at 0; at 50, its left edge sits
// at 100.
void CDragInfo::setOverlapLimits(const CRect& c, const CRect& d)
{
    isClampMode = false;
    minX = c.x - d.x - d.width;
    minY = c.y - d.y - d.height;
    maxX = c.x + c.width - d.x;
    maxY = c.y + c.height - d.y;
    hasMinX = hasMinY = hasMaxX = hasMaxY = true;
}

CDragItem* CDragInfo::addItem()
{
    // The returned pointer stays valid only until items reallocates. Growth is about 1.625 times
    // plus one.
    if (items.size() == items.capacity()) items.reserve(items.size() + items.size() * 10 / 16 + 1);
    return &items.emplace_back();
}

void CDragInfo::setLockX(bool on, bool toZero)
{
    // The snapshot is taken only when the lock switches on, so repeated calls with on keep the
    // first snapshot.
    if (on && !isLockX)
        for (CDragItem& item : items) {
            item.lockPosX = toZero ? 0.0 : item.posX;
            item.lockRawX = toZero ? 0.0 : item.rawX;
        }
    isLockX = on;
}

void CDragInfo::setLockY(bool on, bool toZero)
{
    if (on && !isLockY)
        for (CDragItem& item : items) {
            item.lockPosY = toZero ? 0.0 : item.posY;
            item.lockRawY = toZero ? 0.0 : item.rawY;
        }
    isLockY = on;
}

}  // namespace qel
