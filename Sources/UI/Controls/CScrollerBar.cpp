/*
 * Keeps the scroll bar's model as fractions of the scrolled view's content: offset and ratio for
 * the real range, plus shownOffset and shownLength for the drawn thumb, which grows to minThumb
 * when ratio is smaller. View changes arrive through "update-scroller" and updateFromView,
 * parameter changes through handleUIParamChange and applyParams. Both paths end in setOffset and
 * setRatio, which clamp, optionally write back to the view's attributes and the parameters, then
 * run layoutParts and repaint. layoutParts turns the shown range into clip rects for five images
 * and three hit rects, which preparePaint and paint use. init registers the parameters and clip
 * records before any of this.
 */
#include "UI/Controls/CScrollerBar.h"

#include <algorithm>
#include <cmath>

#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

constexpr double kScrollerTolerance = 2.2204461e-16;

// A change from a to b counts only beyond the relative tolerance.
bool scrollerChanged(double a, double b) {
    // The tolerance scales with the sum of the magnitudes. Two zeros give 0 > 0, so they count as
    // unchanged.
    return std::fabs(b - a) > kScrollerTolerance * (std::fabs(a) + std::fabs(b));
}

// Rounded to 1/128 pixel, then to a whole pixel, half away from zero.
double scrollerSnapPixel(double v) { return std::round(std::round(v * 128.0) / 128.0); }

}  // namespace

CScrollerBar::CScrollerBar() {
    // Without its parameters the bar still scrolls; it only skips the write-back to them.
    isDisabledWhenAbsent = false;
    isDisabledWhenInactive = false;
}

CScrollerBar::~CScrollerBar() {
    scrollTimer.reset();
    scrolledViewRef.reset();
}

// "change-ratio-by" and "scroll-start" receive event parameters; the other handlers take none.
void CScrollerBar::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("scroll-step-size"), &attrScrollStepSizeThunk);
    meta->addEventParamHandler(CString("change-ratio-by"), &onChangeRatioByThunk);
    meta->addEventParamHandler(CString("scroll-start"), &onScrollStartThunk);
    meta->addEventHandler(CString("scroll-stop"), &onScrollStopThunk);
    meta->addEventHandler(CString("scroll-timer"), &onScrollTimerThunk);
    meta->addEventHandler(CString("scrolled-view-changed"), &onScrolledViewChangedThunk);
    meta->addEventHandler(CString("switch-snapshot"), &onSwitchSnapshotThunk);
    meta->addEventHandler(CString("update-scroller"), &onUpdateScrollerThunk);
}

CErrorTrace* CScrollerBar::init() {
    if (CErrorTrace* error = CView::init()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The offset parameter is registered first and the ratio second. paramsActive later checks
    // only that at least two registrations exist.
    offsetParamIndex = registerUIParam(CString(".ui-param-offset"), true);
    ratioParamIndex = registerUIParam(CString(".ui-param-ratio"), true);
    isVertical = getAttrBool("is-vertical");
    isResizeable = getAttrBool("is-resizeable");
    isShowRealRange = getAttrBool("is-show-real-range");
    isSnapshotsEnabled = getAttrBool("is-snapshots-enabled");
    fastRate = getAttrDouble("scroll-fast-fps");
    frameSize = getAttrDouble("scroll-frame-size");
    holdTime = getAttrDouble("scroll-hold-time");
    screensPerSecond = getAttrDouble("scroll-screens-per-second");
    stepSize = getAttrDouble("scroll-step-size");
    if (!std::isfinite(stepSize)) stepSize = 0.0;
    // The negated comparisons also catch NaN, since !(NaN > 0.0) is true. Bad values are only
    // logged here; canAutoScroll later refuses stepping or paging.
    if (!(stepSize > 0.0) || !(frameSize > 0.0) || !std::isfinite(frameSize) || !(fastRate > 0.0) ||
        !std::isfinite(fastRate))
        writeLogLinef(
            "Scroller bar %s: step size, frame size or paging rate not positive; stepping or paging "
            "is off.",
            getFullName().narrowed().narrowText());
    // initTime lets setRatio change the parent's "shown" state at once during the first second
    // after init.
    initTime = windowSharedData != nullptr ? windowSharedData->uiClock : 0.0;
    // Five clip records serve the image layers. A sixth exists only for the real-range mark.
    for (int32_t& clip : layerClips) clip = addClipRect();
    if (isShowRealRange) realRangeClip = addClipRect();
    // The colours image layers pick by their colour slot: 0 the base colour, 1 the base followed by "Edge".
    colorTable->setSlotName(0, gEmptyString);
    colorTable->setSlotName(1, CString("Edge"));
    // A resizeable bar keeps its parent shown from the start. For other bars setRatio toggles that
    // state.
    if (isResizeable)
        if (auto* parentView = dynamic_cast<CView*>(parent))
            if (CErrorTrace* error = parentView->setStates(CString("shown"), true))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (parent != nullptr) {
        // scrolledViewRef follows the parent's "scrolled-view" attribute and fires
        // "scrolled-view-changed". The "update-scroller" listener is attached only to the view
        // named at init time.
        scrolledViewRef.bind(parent, gEmptyString, CString("scrolled-view-changed"), this, CString("scrolled-view"));
        const CString& path = parent->getAttrString("scrolled-view");
        if (!path.isEmpty())
            listenObject(parent->resolveFullName(path), CString("update-scroller"), CString("update-scroller"));
    }
    return nullptr;
}

CErrorTrace* CScrollerBar::initChilds() {
    if (CErrorTrace* error = CView::initChilds())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Timer ticks arrive here as "scroll-timer" events.
    scrollTimer.bind(this, gEmptyString, gEmptyString, this, CString("scroll-timer"));
    scrollTimer.isRequired = true;
    scrollTimer.addListener(CString("tick"), CString("scroll-timer"));
    return nullptr;
}

CErrorTrace* CScrollerBar::attrScrollStepSize(CAttrValue* value) {
    // Same rule as in init: a non-finite step becomes 0.
    stepSize = readAttrDouble(value);
    if (!std::isfinite(stepSize)) stepSize = 0.0;
    return nullptr;
}

// --- The scrolled view and the parameters ---

CView* CScrollerBar::scrolledView() { return scrolledViewRef.resolve(); }

void CScrollerBar::readView(CView* view, double& viewOffset, double& viewRatio) {
    viewOffset = 0.0;
    viewRatio = 1.0;
    if (view->area == nullptr || !view->area->isScrollable) return;
    viewOffset = view->area->value(isVertical ? CViewArea::scrollY : CViewArea::scrollX);
    viewRatio = view->area->value(isVertical ? CViewArea::ratioY : CViewArea::ratioX);
}

double CScrollerBar::viewMinRatio(CView* view) {
    // A view without an area allows ratios down to 1e-4.
    if (view->area == nullptr) return 1e-4;
    return isVertical ? view->area->minRatioY : view->area->minRatioX;
}

bool CScrollerBar::paramsActive() { return isAllActive && getRegistrations().size() >= 2; }

void CScrollerBar::setParam(int32_t index, double value) {
    // Only element 0 is written, as a normalized value; an unbound parameter is skipped.
    CUIParam* param = getRegistrations()[static_cast<size_t>(index)].param;
    if (param == nullptr) return;
    CUIParamValue v;
    v[0] = value;
    param->setNormalized(0, -1, v);
}

CErrorTrace* CScrollerBar::setViewAttr(CView* view, const char* x, const char* y, double value) {
    return passErrorContext(view->setAttrDouble(CString(isVertical ? y : x), value, true), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

void CScrollerBar::repaint(CView* view) {
    invalidate();
    if (view != nullptr) view->invalidate();
}

double CScrollerBar::length() const {
    if (area == nullptr) return 0.0;
    return isVertical ? area->totalRect.height : area->totalRect.width;
}

// The minimum thumb is 40 pixels at the area's scale, capped at the bar length, as a fraction.
// Example: l 300 at scale 1.5 gives 60 / 300 = 0.2, and l 30 gives 1. A non-positive length gives
// 1.
double CScrollerBar::minThumb() const {
    const double l = length();
    if (!(l > 0.0)) return 1.0;
    const double scale = area->scaleRecord->total;
    return std::min(40.0 * scale, l) / l;
}

// --- Offset and ratio ---

CErrorTrace* CScrollerBar::setOffset(double value, bool writeBack, bool followShown) {
    CView* view = scrolledView();
    if (view == nullptr) return nullptr;
    // Values are clamped to [0, 1 - ratio]. Example: ratio 0.25 and value 0.9 give 0.75. A change
    // within tolerance returns without relayout.
    const double next = value < 0.0 ? 0.0 : std::min(value, 1.0 - ratio);
    const double d = next - offset;
    if (!scrollerChanged(offset, next)) return nullptr;
    offset = next;
    if (followShown) {
        shownOffset += d;
        // When the thumb is enlarged beyond the real range, it moves only half as far, then is
        // pulled so the real range stays within it. Example: d 0.1 moves shownOffset by 0.05
        // unless the range end would pass the thumb end.
        if (ratio < shownLength) {
            shownOffset += -0.5 * d;
            if (d < 0.0 && shownOffset > next)
                shownOffset = next;
            else if (d > 0.0 && ratio + next > shownOffset + shownLength)
                shownOffset = ratio + next - shownLength;
        }
        shownOffset = std::clamp(shownOffset, 0.0, std::max(0.0, 1.0 - shownLength));
    }
    if (writeBack) {
        // A failed view write stops before the parameter write and before relayout.
        if (CErrorTrace* error = setViewAttr(view, "offset-x", "offset-y", offset)) return error;
        if (paramsActive()) setParam(offsetParamIndex, offset);
    }
    layoutParts();
    repaint(view);
    return nullptr;
}

CErrorTrace* CScrollerBar::setRatio(double value, int32_t anchor, bool writeBack) {
    CView* view = scrolledView();
    // Nothing changes without a view or on a bar shorter than 0.1 pixels. The value is clamped to
    // [minRatio, 1].
    if (view == nullptr || length() < 0.1) return nullptr;
    const double minRatio = viewMinRatio(view);
    const double next = value < minRatio ? minRatio : std::min(value, 1.0);
    const double d = next - ratio;
    if (!scrollerChanged(ratio, next)) return nullptr;
    const double m = minThumb();
    const double o = offset, r0 = ratio, s = shownOffset, l = shownLength;
    // A start anchor keeps the range's end fixed and moves its start, never below 0. Example: o
    // 0.2, r 0.2 and next 0.5 give d 0.3, so k = 0.2, ratio 0.4 and offset 0.
    if (anchor == kAnchorStart) {
        const double k = o - d < 0.0 ? o : d;
        ratio = r0 + k;
        if (ratio <= m) {
            shownLength = m;
            shownOffset = (ratio > r0 && s > o && s + l > ratio + o) ? o : s + l - m;
        } else {
            shownLength = ratio;
            shownOffset = o - k < 0.0 ? 0.0 : std::min(o - k, 1.0 - ratio);
        }
        if (CErrorTrace* error = setOffset(o - k, writeBack, false))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    } else if (anchor == kAnchorEnd) {
        // An end anchor keeps the offset and lets the ratio grow only to 1 - o. Example: o 0.7 and
        // next 0.5 give 0.3.
        ratio = next > 1.0 - o ? 1.0 - o : next;
        if (ratio > m) {
            shownOffset = o;
            shownLength = ratio;
        } else {
            shownLength = m;
            shownOffset = (ratio > r0 && s < o + ratio - m) ? o + ratio - m : s;
        }
    } else {
        ratio = next;
        // A centre anchor moves the offset by half of d. Within 0.01 of the end it pins the range
        // to the end instead. Ratio is set first so setOffset clamps against it. Example: o 0.4, r
        // 0.2 and next 0.4 give target 0.3.
        const double target = o <= 1.0 - next + 0.01 ? o - 0.5 * d : 1.0 - next;
        if (CErrorTrace* error = setOffset(target, writeBack, false))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        if (ratio < m) {
            shownLength = m;
            // A thumb below minThumb is centred on the real range and kept within the bar.
            shownOffset = std::clamp((ratio - m) * 0.5 + offset, 0.0, 1.0 - m);
        } else {
            shownOffset = offset;
            shownLength = ratio;
        }
    }
    if (writeBack) {
        if (CErrorTrace* error = setViewAttr(view, "ratio-x", "ratio-y", ratio)) return error;
        if (paramsActive()) setParam(ratioParamIndex, ratio);
    }
    // On non-resizeable bars the parent is shown while ratio differs from 1 and unshown at a full
    // ratio.
    if (!isResizeable)
        if (auto* parentView = dynamic_cast<CView*>(parent)) {
            const bool immediate = (windowSharedData != nullptr ? windowSharedData->uiClock : 0.0) < initTime + 1.0;
            CErrorTrace* error = scrollerChanged(ratio, 1.0) ? parentView->setStates(CString("shown"), immediate)
                                                             : parentView->unsetStates(CString("shown"), immediate);
            if (error != nullptr) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
    layoutParts();
    repaint(view);
    return nullptr;
}

CErrorTrace* CScrollerBar::updateFromView() {
    CView* view = scrolledView();
    if (view == nullptr) return nullptr;
    double viewOffset = 0.0, viewRatio = 1.0;
    readView(view, viewOffset, viewRatio);
    // Offset is set twice. The first call may be clamped by the old ratio, and setRatio's centring
    // then moves it. Example: old ratio 0.5 and view offset 0.7 with new ratio 0.2 give 0.5, then
    // 0.65, then 0.7.
    if (CErrorTrace* error = setOffset(viewOffset, false, true))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = setRatio(viewRatio, kAnchorCentre, false))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = setOffset(viewOffset, false, true))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    layoutParts();
    return nullptr;
}

CErrorTrace* CScrollerBar::applyParams(CView* view) {
    // The parameters are written to the view, ratio first, then read back through updateFromView.
    const double r = getRegistrations()[static_cast<size_t>(ratioParamIndex)].param->getNormalized(0, -1)[0];
    const double o = getRegistrations()[static_cast<size_t>(offsetParamIndex)].param->getNormalized(0, -1)[0];
    if (CErrorTrace* error = setViewAttr(view, "ratio-x", "ratio-y", r)) return error;
    if (CErrorTrace* error = setViewAttr(view, "offset-x", "offset-y", o)) return error;
    return passErrorContext(updateFromView(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CScrollerBar::handleUIParamChange(const CUIParamUpdateInfo& info) {
    // Only whole-parameter updates, with elementCount 0, are handled.
    if (info.elementCount != 0) return nullptr;
    CView* view = scrolledView();
    if (view == nullptr || !paramsActive()) return nullptr;
    return passErrorContext(applyParams(view), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CScrollerBar::onScrolledViewChanged() {
    CView* view = scrolledView();
    if (view == nullptr) return nullptr;
    if (paramsActive())
        if (CErrorTrace* error = applyParams(view))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Forced delivery queues an area update even when the area itself is unchanged.
    if (area != nullptr && area->engine != nullptr) {
        area->forceDelivery = true;
        area->engine->queueAreaUpdate(area);
    }
    return nullptr;
}

CErrorTrace* CScrollerBar::onUpdateScroller() {
    // View updates are ignored while a part is dragged.
    if (dragPart != kPartNone) return nullptr;
    return passErrorContext(updateFromView(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CScrollerBar::onChangeRatioBy(CEventParams* params) {
    if (!isResizeable) return nullptr;
    // Without params the delta is 0, which setRatio drops as unchanged.
    const double delta = params != nullptr ? readAttrDouble(findAttrValue(*params, "delta")) : 0.0;
    return passErrorContext(setRatio(ratio + delta, kAnchorCentre, true), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Snapshots ---

CErrorTrace* CScrollerBar::switchSnapshot() {
    CView* view = scrolledView();
    if (!isSnapshotsEnabled || view == nullptr) return nullptr;
    // The view's current state is saved in the active slot, then the other slot is applied. Slots
    // start at offset 0 and ratio 1, so the first switch shows the whole content.
    readView(view, snapshots[snapshotIndex].offset, snapshots[snapshotIndex].ratio);
    snapshotIndex = 1 - snapshotIndex;
    const CScrollerSnapshot next = snapshots[snapshotIndex];
    if (CErrorTrace* error = setViewAttr(view, "offset-x", "offset-y", next.offset)) return error;
    if (CErrorTrace* error = setViewAttr(view, "ratio-x", "ratio-y", next.ratio)) return error;
    if (CErrorTrace* error = view->updateScroller())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (paramsActive()) {
        setParam(offsetParamIndex, next.offset);
        setParam(ratioParamIndex, next.ratio);
    }
    hoverPart = kPartNone;
    invalidate();
    return nullptr;
}

CErrorTrace* CScrollerBar::onSwitchSnapshot() {
    return passErrorContext(switchSnapshot(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Geometry and drawing ---

void CScrollerBar::layoutParts() {
    // All lengths below are pixels along the axis. Example: l 200, shownOffset 0.25, shownLength
    // 0.5 and caps of 6 give t 50, e 150, and a body from 56 with length 88.
    const double l = length();
    if (l < 0.1 || area == nullptr) return;
    const CRect& total = area->totalRect;
    auto along = [&](int32_t image) {
        double w = 0.0, h = 0.0;
        getImageSize(image, true, w, h, true);
        return isVertical ? h : w;
    };
    const double c1 = along(1), c2 = along(2);
    const double h3 = isResizeable ? along(3) : 0.0;
    const double h4 = isResizeable ? along(4) : 0.0;
    // Handle hit zones are 60% of the handle images. Without handles they are 0, so the thumb zone
    // covers the whole shown range.
    const double z3 = std::round(0.6 * h3), z4 = std::round(0.6 * h4);
    const double t = shownOffset * l, n = shownLength * l, e = t + n;
    const double cross = isVertical ? total.width : total.height;
    // A rectangle at [start, start + len) along the axis over the full cross extent, in view pixels.
    auto rect = [&](double start, double len) {
        return isVertical ? CRect{0.0, start, cross, len} : CRect{start, 0.0, len, cross};
    };
    if (isShowRealRange) {
        // The real-range mark shows offset and ratio rather than the shown range, in a band over
        // the middle fifth across the axis.
        const double a = offset * l, b = ratio * l;
        clipRects6[5] = isVertical ? CRect{0.4 * cross, a, 0.2 * cross, b} : CRect{a, 0.4 * cross, b, 0.2 * cross};
    }
    const double t0 = scrollerSnapPixel(t);
    const double e1 = scrollerSnapPixel(e - c1);
    const double bodyStart = std::round((t0 + c2) * 128.0) / 128.0;
    clipRects6[2] = rect(t0, c2);
    clipRects6[1] = rect(e1, c1);
    clipRects6[0] = rect(bodyStart, std::round(e1 - (t0 + c2)));
    clipRects6[3] = rect(e - h3, h3);
    clipRects6[4] = rect(t, h4);
    partRects[kPartStartHandle] = rect(t, z4);
    partRects[kPartThumb] = rect(t + z4, n - z3 - z4);
    partRects[kPartEndHandle] = rect(e - z3, z3);
    // The clip records take view pixels and keep window pixels.
    for (int32_t i = 0; i < 5; ++i) {
        setClipRect(layerClips[i], clipRects6[i]);
        // Centred across the axis; along it at the clip's start, the end handle at its end.
        const int32_t alongAlign = i == 3 ? 1 : -1;
        getAlignedImageCoords(i, true, isVertical ? 0 : alongAlign, isVertical ? alongAlign : 0, layerClips[i],
                              layerX[i], layerY[i]);
    }
    if (realRangeClip >= 0) setClipRect(realRangeClip, clipRects6[5]);
}

CErrorTrace* CScrollerBar::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Relayout follows the base update because it reads the new totalRect.
    layoutParts();
    return nullptr;
}

bool CScrollerBar::preparePaint() {
    // selectState applies to the prepareImage calls after it. So images 0..2 take "Hilite" while
    // the thumb is hovered, and each handle takes "Hover" on its own.
    colorTable->selectState(hoverPart == kPartThumb ? CString("Hilite") : gEmptyString);
    for (int32_t i = 0; i < 3; ++i) prepareImage(layers[i], i, true, false, nullptr, 1.0);
    if (isResizeable) {
        colorTable->selectState(hoverPart == kPartEndHandle ? CString("Hover") : gEmptyString);
        prepareImage(layers[3], 3, true, false, nullptr, 1.0);
        colorTable->selectState(hoverPart == kPartStartHandle ? CString("Hover") : gEmptyString);
        prepareImage(layers[4], 4, true, false, nullptr, 1.0);
    }
    return true;
}

void CScrollerBar::paint(CRenderTile* tile) {
    // Only the body image gets the orientation-dependent flags.
    drawImage(tile, layers[0], layerX[0], layerY[0], layerClips[0], !isVertical, isVertical);
    drawImage(tile, layers[1], layerX[1], layerY[1], layerClips[1], false, false);
    drawImage(tile, layers[2], layerX[2], layerY[2], layerClips[2], false, false);
    if (isResizeable) {
        drawImage(tile, layers[3], layerX[3], layerY[3], layerClips[3], false, false);
        drawImage(tile, layers[4], layerX[4], layerY[4], layerClips[4], false, false);
    }
    if (realRangeClip >= 0) drawDebugArea(tile, realRangeClip);
}

}  // namespace qel
