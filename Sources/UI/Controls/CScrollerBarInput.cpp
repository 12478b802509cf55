// CScrollerBar's input: panning by the thumb, zooming by its ends or a right-button drag, paging by a press in
// the track, stepping while an arrow button is held, and the auto-scroll repeat of the bar's timer.
#include <cmath>

#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CInputState.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CScrollerBar.h"

namespace qel {

namespace {

// Compared against the event's "button" attribute in onMouseMove: this one, with a popup-window
// root and no press on the bar, starts a popup drag.
constexpr int32_t kScrollerLeftButton = 76;
// Compared in onMouseMove: a drag with this button on the thumb of a resizeable bar zooms around
// the centre instead of panning.
constexpr int32_t kScrollerRightButton = 82;

// The rectangle is half-open: with x 10 and width 5, x = 10 is inside and x = 15 is not.
bool scrollerContains(const CRect& r, double x, double y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// Returns 0.0 when there are no params, so a missing event gives coordinates (0, 0).
double scrollerNumber(CEventParams* params, const char* name) {
    return params != nullptr ? readAttrDouble(findAttrValue(*params, name)) : 0.0;
}

bool scrollerFlag(CEventParams* params, const char* name) {
    return params != nullptr && readAttrBool(findAttrValue(*params, name));
}

}  // namespace

// Returns 0.0 without window shared data.
double CScrollerBar::now() { return windowSharedData != nullptr ? windowSharedData->updateClock() : 0.0; }

// `!(stepSize > 0.0)` also rejects NaN. Paging also needs a finite positive fastRate, because it
// becomes scrollRate and onScrollTimer divides by it.
bool CScrollerBar::canAutoScroll(bool paging) {
    if (!(stepSize > 0.0) || !std::isfinite(stepSize)) return false;
    if (!paging) return true;
    return frameSize > 0.0 && std::isfinite(frameSize) && fastRate > 0.0 && std::isfinite(fastRate);
}

CErrorTrace* CScrollerBar::startAutoScroll(bool paging, double direction, double target) {
    CUpdateTimer* timer = scrollTimer.resolve();
    // A step of 0 (or a frame or rate that is not positive) would divide by zero and send a NaN offset to
    // the view; such a bar does not step or page (init logged it).
    if (timer == nullptr || !canAutoScroll(paging)) return nullptr;
    // The amount moved per repeat: a whole frame when paging, otherwise the timer interval in ms
    // times 0.001 times screensPerSecond. For example, 20 ms at 5 screens per second gives 0.1.
    const double screens = paging ? frameSize : timer->interval * 0.001 * screensPerSecond;
    const double jump = paging ? frameSize : stepSize;
    // The immediate jump in whole steps: 1 when stepping, frameSize / stepSize rounded when paging
    // (frame 0.3, step 0.1 gives 3). The offset then moves by n * stepSize * ratio in `direction`.
    const double n = std::round(jump / stepSize);
    // The per-repeat amount rounded to whole steps: 0.1 with a step of 0.05 gives 2.
    const double r = std::round(screens / stepSize);
    if (CErrorTrace* error = setOffset(offset + n * stepSize * ratio * direction, true, true))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // For stepping, 9999 makes the wait between repeats 1/9999, so once holdTime has passed it
    // repeats on almost every timer call.
    scrollRate = paging ? fastRate : 9999.0;
    scrollDelta = stepSize * r * direction * ratio;
    // The first repeat waits holdTime after the immediate jump.
    nextScrollTime = now() + holdTime;
    // A fraction of the bar's length at which paging stops. onScrollStart passes -1, which never
    // lies inside the visible span unless the offset is -1 or less.
    scrollTarget = target;
    isAutoScrolling = true;
    return nullptr;
}

CErrorTrace* CScrollerBar::beginDrag(bool right, bool pan, bool pageOnMiss, double x, double y) {
    const double l = length();
    // With `pan`, only the thumb counts as hit, wherever the pointer is. The part already being
    // dragged is skipped, so a repeated press does not restart its drag.
    for (int32_t i = kPartThumb; i <= kPartStartHandle; ++i) {
        const bool hit = pan ? i == kPartThumb : scrollerContains(partRects[i], x, y);
        if (!hit || i == dragPart) continue;
        dragPart = i;
        // The pointer stays visible only for a plain left-button thumb drag where ratio is at
        // least shownLength. A popup drag never hides it.
        const bool hide = i != kPartThumb || right || pan || ratio < shownLength;
        isPointerHidden = hide && !isPopupDrag;
        if (CErrorTrace* error = drag.startDrag(this, nullptr, isVertical, isPointerHidden, false))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        // Limits the drag's pixel travel so the offset stays within 0 .. 1 - ratio. For example,
        // offset 0.2, ratio 0.5 and length 200 give -40 .. 60.
        if (!isResizeable) drag.setAxisRange(-offset * l, (1.0 - ratio - offset) * l);
    }
    // A left press that hit no part pages towards the press. Right presses and popup drags never
    // page.
    if (pageOnMiss && dragPart == kPartNone && !right) {
        const CRect& thumb = partRects[kPartThumb];
        const double pos = position(x, y);
        // Compared with the thumb's leading edge: a press before it pages back (-1), any other
        // press pages forward.
        const double direction = (isVertical ? thumb.y : thumb.x) > pos ? -1.0 : 1.0;
        // The press position as a fraction of the length becomes the target; a zero-length bar
        // gets 0.
        if (CErrorTrace* error = startAutoScroll(true, direction, l > 0.0 ? pos / l : 0.0))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

// Clears the flag last; onMousePress and onMouseExit call this whenever a popup drag is still in
// progress.
void CScrollerBar::endPopupDrag() {
    drag.endDrag();
    dragPart = kPartNone;
    if (CView* view = scrolledView()) view->invalidate();
    isPopupDrag = false;
}

CErrorTrace* CScrollerBar::onMousePress(CEventParams* params) {
    if (CErrorTrace* error = CView::onMousePress(params))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // A popup drag, started by moving with the left button held, is ended before this press's own
    // handling.
    if (isPopupDrag) endPopupDrag();
    // Set before the drag starts, so onMouseMove does not also begin a popup drag during this
    // press.
    isPressed = true;
    if (scrolledView() == nullptr) return nullptr;
    const bool pan = scrollerFlag(params, "is-pan");
    // A double click that is not a pan switches snapshots on bars that allow it, and starts no
    // drag.
    if (scrollerFlag(params, "is-double-click") && !pan && isSnapshotsEnabled)
        return passErrorContext(switchSnapshot(), QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = beginDrag(false, pan, true, scrollerNumber(params, "x"), scrollerNumber(params, "y")))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (pan) {
        // A pan shows the thumb as hovered for the whole gesture; onMouseRelease clears this.
        hoverPart = kPartThumb;
        invalidate();
    }
    return nullptr;
}

// Passes right = true to beginDrag, so a press in the track never pages and the pointer is always
// hidden. Unlike the left press, it neither sets isPressed nor needs a scrolled view.
CErrorTrace* CScrollerBar::onMousePressR(CEventParams* params) {
    if (CErrorTrace* error = CView::onMousePressR(params))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const bool pan = scrollerFlag(params, "is-pan");
    if (CErrorTrace* error = beginDrag(true, pan, true, scrollerNumber(params, "x"), scrollerNumber(params, "y")))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (pan) {
        hoverPart = kPartThumb;
        invalidate();
    }
    return nullptr;
}

CErrorTrace* CScrollerBar::onMouseMove(CEventParams* params) {
    if (CErrorTrace* error = CView::onMouseMove(params))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const double l = length();
    // A bar shorter than 0.1 is ignored, because each movement below is divided by the length.
    if (l < 0.1) return nullptr;
    const double x = scrollerNumber(params, "x"), y = scrollerNumber(params, "y");
    const bool pan = scrollerFlag(params, "is-pan");
    const int32_t button = params != nullptr ? readAttrInt(findAttrValue(*params, "button")) : 0;
    if (button == kScrollerLeftButton && rootView != nullptr && rootView->getAttrBool("is-popup-window") &&
        !isPressed) {
        isPopupDrag = true;
        if (CErrorTrace* error = beginDrag(false, pan, false, x, y))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    bool needsRepaint = false;
    bool hitAny = false;
    for (int32_t i = kPartThumb; i <= kPartStartHandle; ++i) {
        // With no drag, the loop only tracks hover. Hover is never set during a pan.
        if (dragPart == kPartNone) {
            if (!pan && scrollerContains(partRects[i], x, y)) {
                hitAny = true;
                if (hoverPart != i) {
                    hoverPart = i;
                    needsRepaint = true;
                }
            }
            continue;
        }
        if (i != dragPart) continue;
        drag.update(scrollerFlag(params, "is-shift"), false);
        if (isPointerHidden) {
            if (!pan) {
                const double pos = position(x, y);
                // The hidden pointer is restored once it leaves the 0 .. length span along the
                // bar; during a pan it is restored on every tenth move.
                if (pos < 0.0 || pos > l) drag.restoreCursor();
            } else if (++moveCounter % 10 == 0) {
                drag.restoreCursor();
            }
        }
        const CDragItem& item = drag.items[0];
        // The drag movement as a fraction of the bar: dy 20 with valueScale 1 on a length of 200
        // gives 0.1.
        const double h = (isVertical ? item.dy : item.dx) * drag.valueScale / l;
        CErrorTrace* error = nullptr;
        // Dragging the start handle towards the end shrinks the ratio and the end handle grows it.
        // A right-button drag on a resizeable bar flips the sign when vertical. Every other drag
        // pans.
        if (i == kPartStartHandle)
            error = setRatio(ratio - h, kAnchorStart, true);
        else if (i == kPartEndHandle)
            error = setRatio(ratio + h, kAnchorEnd, true);
        else if (isResizeable && button == kScrollerRightButton)
            error = setRatio(isVertical ? ratio - h : ratio + h, kAnchorCentre, true);
        else
            error = setOffset(offset + h, true, true);
        if (error != nullptr) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    // Over no part and not dragging, the hover is cleared and the bar repainted.
    if (!hitAny && dragPart == kPartNone) {
        hoverPart = kPartNone;
        needsRepaint = true;
    }
    // While the repeat runs, it follows the pointer: the direction is taken again from the thumb's
    // leading edge, and the target moves to the pointer.
    if (isAutoScrolling) {
        const double pos = position(x, y);
        const CRect& thumb = partRects[kPartThumb];
        scrollDelta = pos < (isVertical ? thumb.y : thumb.x) ? -std::fabs(scrollDelta) : std::fabs(scrollDelta);
        scrollTarget = pos / l;
    }
    if (needsRepaint) invalidate();
    return nullptr;
}

CErrorTrace* CScrollerBar::onMouseRelease(CEventParams* params) {
    if (CErrorTrace* error = CView::onMouseRelease(params))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isPressed = false;
    CInputState* input = getInputState();
    // The cursor is centred in the dragged part before dragPart is cleared, because that index
    // picks the rectangle.
    if (input != nullptr && input->hideCount > 0 && dragPart != kPartNone) drag.centerCursorInRect(partRects[dragPart]);
    dragPart = kPartNone;
    if (scrollerFlag(params, "is-pan")) {
        hoverPart = kPartNone;
        invalidate();
    }
    drag.endDrag();
    // Releasing the left button also ends any stepping or paging repeat; the right-button release
    // does not.
    isAutoScrolling = false;
    return nullptr;
}

CErrorTrace* CScrollerBar::onMouseReleaseR(CEventParams* params) {
    if (CErrorTrace* error = CView::onMouseReleaseR(params))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (dragPart != kPartNone) {
        if (scrollerFlag(params, "is-pan")) {
            hoverPart = kPartNone;
            invalidate();
        } else {
            // Outside a pan, the cursor is always put back in the dragged part, whether or not it
            // is hidden.
            drag.centerCursorInRect(partRects[dragPart]);
        }
    }
    dragPart = kPartNone;
    drag.endDrag();
    return nullptr;
}

CErrorTrace* CScrollerBar::onMouseExit() {
    if (hoverPart != kPartNone) {
        hoverPart = kPartNone;
        invalidate();
    }
    // Leaving the bar ends a popup drag, since no release may reach it.
    if (isPopupDrag) endPopupDrag();
    return nullptr;
}

CErrorTrace* CScrollerBar::onMouseWheel(CEventParams* params) {
    // The wheel is ignored during a drag.
    if (dragPart != kPartNone) return nullptr;
    if (hoverPart != kPartNone) {
        hoverPart = kPartNone;
        invalidate();
    }
    const double delta = scrollerNumber(params, "delta");
    CErrorTrace* error = nullptr;
    if (isResizeable) {
        // Zooms by 0.1 of the bar per wheel unit around the centre: ratio 0.5 with delta 2 becomes
        // 0.7.
        error = setRatio(ratio + 0.1 * delta, kAnchorCentre, true);
    } else if (scrolledView() != nullptr) {
        // Half the visible part per unit of the wheel, wheel up towards the start.
        error = setOffset(offset - 0.5 * ratio * delta, true, true);
    }
    if (error != nullptr) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Runs the move handler with the same params, so hover follows the pointer's position after
    // the scroll.
    return passErrorContext(onMouseMove(params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CScrollerBar::onScrollStart(CEventParams* params) {
    const double delta = scrollerNumber(params, "delta");
    // A positive delta steps forward; zero or negative steps back.
    return passErrorContext(startAutoScroll(false, delta > 0.0 ? 1.0 : -1.0, -1.0), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CScrollerBar::onScrollStop() {
    isAutoScrolling = false;
    return nullptr;
}

CErrorTrace* CScrollerBar::onScrollTimer() {
    // Waits until the clock passes nextScrollTime, which startAutoScroll set holdTime ahead.
    if (!isAutoScrolling || !(now() > nextScrollTime)) return nullptr;
    // Pauses while the target lies in the visible span: offset 0.2 and ratio 0.3 with target 0.45
    // does not move. The repeat stays armed.
    if (offset <= scrollTarget && scrollTarget <= offset + ratio) return nullptr;
    if (CErrorTrace* error = setOffset(offset + scrollDelta, true, true))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    nextScrollTime = now() + 1.0 / scrollRate;
    return nullptr;
}

}  // namespace qel
