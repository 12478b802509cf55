/*
 * Draws a slider from six images and hands pointer input to an optional controller child, while
 * its own `value` comes only from `onUIParamChanged`. `init` binds the global settings and
 * allocates the three track clip rects. `initChilds` looks up the controller and binds the
 * multi-change display. `handleViewAreaUpdate` derives the handle size, `travel`, origin and track
 * placement. `preparePaint` then puts the handle at `value` along the track and prepares the
 * images, and `paint` draws them. The input handlers share `handleX`/`handleY`, `isHover` and
 * `grabOffset` with the geometry code.
 */
#include "UI/Controls/CSimpleSlider.h"

#include <cmath>

#include "Audio/CAudioParamInfo.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

namespace {

// A null `params` reads as 0.0; otherwise the result is whatever `readAttrDouble` makes of the
// named attribute.
double sliderNumber(CEventParams* params, const char* name) {
    return params != nullptr ? readAttrDouble(findAttrValue(*params, name)) : 0.0;
}

// A null `params` reads as false.
bool sliderFlag(CEventParams* params, const char* name) {
    return params != nullptr && readAttrBool(findAttrValue(*params, name));
}

// `std::round` rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int32_t sliderRoundPixel(double v) { return static_cast<int32_t>(std::round(v)); }

}  // namespace

CSimpleSlider::~CSimpleSlider() {
    multiChangeDisplay.reset();
    globalSettings.reset();
}

void CSimpleSlider::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("ui-style-shadow-hidden"), &attrUiStyleShadowHiddenThunk);
}

CErrorTrace* CSimpleSlider::init() {
    if (CErrorTrace* error = CView::init()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    globalSettings.bind(this, CString("ui.global-settings"), gEmptyString, this, gEmptyString);
    // Although the binding is required, `onMousePress` still falls back to a default precision
    // when `getChecked` yields null.
    globalSettings.isRequired = true;
    isHover = false;
    isVertical = getAttrBool("is-vertical");
    value = 0.0;
    // The three clips are allocated once here. `handleViewAreaUpdate` only resizes them, and
    // `paint` draws track image i through `trackClips[i]`.
    for (int32_t& clip : trackClips) clip = addClipRect();
    return nullptr;
}

CErrorTrace* CSimpleSlider::initChilds() {
    if (CErrorTrace* error = CView::initChilds())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Without its engine the slider still draws; it ignores input (logged here).
    if (CErrorTrace* error = findObjectChecked(controller, CString(".ui-param-controller"))) {
        logErrorTrace(error);
        freeErrorTrace(error);
        controller = nullptr;
    }
    // `popup()` resolves this target again on every call.
    multiChangeDisplay.bind(this, gEmptyString, gEmptyString, this, CString("multichange-display"));
    return nullptr;
}

// The `dynamic_cast` yields null when the named object is not a `CMultiChangePopup`, so such an
// object counts as no display.
CMultiChangePopup* CSimpleSlider::popup() { return dynamic_cast<CMultiChangePopup*>(multiChangeDisplay.resolve()); }

CErrorTrace* CSimpleSlider::attrUiStyleShadowHidden(CAttrValue* v) {
    isShadowHidden = readAttrBool(v);
    invalidate();
    return nullptr;
}

// The handle centre is kept in window pixels, so subtracting the area's corner brings it into the
// view coordinates of `x` and `y`. With `handleWidth` 20 and a centre at 50, x hits from 42 to 58.
bool CSimpleSlider::isOverHandle(double x, double y) const {
    // Without a view area nothing can be hit.
    if (area == nullptr) return false;
    const double cx = handleX - area->totalRect.x, cy = handleY - area->totalRect.y;
    return cx - 0.4 * handleWidth <= x && x <= cx + 0.4 * handleWidth && cy - 0.4 * handleHeight <= y &&
           y <= cy + 0.4 * handleHeight;
}

// --- Geometry and drawing ---

CErrorTrace* CSimpleSlider::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The handle size comes from image 0, and both `travel` and the handle offset in
    // `preparePaint` depend on it.
    getImageSize(0, true, handleWidth, handleHeight, true);
    const double w = area->totalRect.width, h = area->totalRect.height;
    // This is the distance the handle's leading edge can move. A width of 200 with a 20-pixel
    // handle gives a travel of 180.
    travel = isVertical ? h - handleHeight : w - handleWidth;
    // The area's corner, which is where image 0 goes unaligned (kept as it is without an image set).
    originX = sliderRoundPixel(area->totalRect.x);
    originY = sliderRoundPixel(area->totalRect.y);
    getAlignedImageCoords(0, true, -1, -1, 1, originX, originY);
    handleX = originX;
    handleY = originY;
    // Only the cross axis is fixed here, centred in the view. The moving axis is set on every
    // `preparePaint` from `value`.
    if (isVertical)
        handleX += sliderRoundPixel(w * 0.5);
    else
        handleY += sliderRoundPixel(h * 0.5);
    // The cap sizes from images 2 and 4 size the end clips. The middle clip takes whatever lies
    // between them.
    double aw = 0.0, ah = 0.0, bw = 0.0, bh = 0.0;
    getImageSize(2, true, aw, ah, true);
    getImageSize(4, true, bw, bh, true);
    // All three track images start at the handle's origin position, so they line up with the
    // handle on the cross axis.
    for (int32_t i = 0; i < 3; ++i) {
        trackX[i] = handleX;
        trackY[i] = handleY;
    }
    if (!isVertical) {
        // For w 200 with 10-pixel caps, the clips are 0–10, 10–190 and 190–200. `trackX[0]`
        // becomes originX+5, `trackX[2]` becomes originX+195, and the middle stays at originX.
        setClipRect(trackClips[0], CRect{0.0, 0.0, aw, h});
        setClipRect(trackClips[1], CRect{aw, 0.0, w - aw - bw, h});
        setClipRect(trackClips[2], CRect{w - bw, 0.0, bw, h});
        trackX[0] += sliderRoundPixel(aw * 0.5);
        trackX[2] += sliderRoundPixel(w - bw * 0.5);
    } else {
        // This is the vertical form of the same split, using the cap heights along the y axis.
        setClipRect(trackClips[0], CRect{0.0, 0.0, w, ah});
        setClipRect(trackClips[1], CRect{0.0, ah, w, h - ah - bh});
        setClipRect(trackClips[2], CRect{0.0, h - bh, w, bh});
        trackY[0] += sliderRoundPixel(ah * 0.5);
        trackY[2] += sliderRoundPixel(h - bh * 0.5);
    }
    return nullptr;
}

// The handle centre sits at origin + half the handle + value × travel. For value 0.5, handle 20
// and travel 180, that is originX+100.
bool CSimpleSlider::preparePaint() {
    if (isVertical)
        handleY = originY + sliderRoundPixel(handleHeight * 0.5 + value * travel);
    else
        handleX = originX + sliderRoundPixel(handleWidth * 0.5 + value * travel);
    // `prepareImage` uses the colour table's current base colour and state, so each
    // `setBaseColorName`/`selectState` must come before the images it colours.
    colorTable->setBaseColorName(CString("CSSliderBarPit"));
    colorTable->selectState(gEmptyString);
    for (int32_t i = 0; i < 3; ++i) prepareImage(track[i], 2 + i, true, false, nullptr, 1.0);
    // The same `isShadowHidden` flag gates drawing in `paint`, so the shadow is never drawn
    // unprepared.
    if (!isShadowHidden) {
        colorTable->setBaseColorName(CString("Shadow"));
        prepareImage(shadow, 5, true, false, nullptr, 1.0);
    }
    colorTable->setBaseColorName(CString("CSSliderBar"));
    colorTable->selectState(isHover ? CString("Hover") : gEmptyString);
    prepareImage(handle, 0, true, false, nullptr, 1.0);
    // Both handle images are prepared every time, so `paint` can switch to the dragged one without
    // a new prepare.
    prepareImage(handleDragged, 1, true, false, nullptr, 1.0);
    return true;
}

void CSimpleSlider::paint(CRenderTile* tile) {
    // The tracks are drawn first and the handle last, so the handle lies on top.
    for (int32_t i = 0; i < 3; ++i) drawImage(tile, track[i], trackX[i], trackY[i], trackClips[i], false, false);
    // Dragging is read from the controller at paint time. The shadow is left out during a drag and
    // image 1 replaces image 0.
    const bool dragging = controller != nullptr && controller->isDragActive;
    if (!isShadowHidden && !dragging) drawImage(tile, shadow, handleX, handleY, 1, false, false);
    drawImage(tile, dragging ? handleDragged : handle, handleX, handleY, 1, false, false);
}

CErrorTrace* CSimpleSlider::updateCompactSize() {
    double w = 0.0, h = 0.0;
    getImageSize(0, true, w, h, true);
    // The compact size is given in unscaled units. A 40-pixel image at a total scale of 2 stores a
    // `compact-width` of 20.
    const double scale = area != nullptr ? area->scaleRecord->total : 1.0;
    if (CErrorTrace* error = setAttrDouble(CString("compact-width"), w / scale, true))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(setAttrDouble(CString("compact-height"), h / scale, true), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

// --- Input ---

CErrorTrace* CSimpleSlider::onMousePress(CEventParams* params) {
    // Without a controller, presses do nothing.
    if (controller == nullptr) return nullptr;
    const double x = sliderNumber(params, "x"), y = sliderNumber(params, "y");
    bool allGroups = sliderFlag(params, "is-alt");
    // A global parameter has one value for every group: Alt changes nothing there.
    if (CUIParam* param = controller->getUIParam())
        if (param->isActive() && param->getBridge() != nullptr && param->getBridge()->isGlobal()) allGroups = false;
    // A press off the handle is ignored, including its Alt flag.
    if (!isOverHandle(x, y)) return nullptr;
    // A double click on the handle resets the value and starts no drag.
    if (sliderFlag(params, "is-double-click")) {
        controller->reset(0, 1);
        return nullptr;
    }
    // This is the pointer's offset from the handle centre in view coordinates, used again at
    // release.
    grabOffset = CPoint{x - (handleX - area->totalRect.x), y - (handleY - area->totalRect.y)};
    controller->onPress(CUIParamController::kShift, 0, 1, nullptr, false, false);
    if (controller->isDragActive) {
        CGlobalSettings* settings = globalSettings.getChecked();
        const double precision =
            settings != nullptr ? settings->dragPrecision : CGlobalSettings::dragPrecisionFactor(0.0);
        const double inverseDensity = area != nullptr ? area->scaleRecord->invBacking : 1.0;
        // For example, a precision of 0.5 and an `invBacking` of 0.5 give a `valueScale` of 0.5.
        controller->drag.valueScale = 2.0 * precision * inverseDensity;
    }
    // The display is updated with the Alt choice and then shown. Either error aborts before the
    // redraw.
    if (CMultiChangePopup* display = popup()) {
        if (CErrorTrace* error = display->update(allGroups))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        if (CErrorTrace* error = display->show())
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    invalidate();
    return nullptr;
}

CErrorTrace* CSimpleSlider::onMouseMove(CEventParams* params) {
    // Hover is recomputed on every move, even without a controller, and triggers a redraw only
    // when it flips.
    const bool over = isOverHandle(sliderNumber(params, "x"), sliderNumber(params, "y"));
    if (over != isHover) {
        isHover = over;
        invalidate();
    }
    if (controller == nullptr) return nullptr;
    // Moves are forwarded whether or not a drag is active.
    controller->onMove(sliderFlag(params, "is-shift"), false, true);
    if (CMultiChangePopup* display = popup())
        if (CErrorTrace* error = display->show())
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CSimpleSlider::onMouseRelease(CEventParams* params) {
    (void)params;
    // A release matters only while a drag is active.
    if (controller == nullptr || !controller->isDragActive) return nullptr;
    controller->onRelease();
    if (CMultiChangePopup* display = popup())
        if (CErrorTrace* error = display->update(false))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The pointer reappears where it grabbed the handle, wherever the handle went.
    const CPoint p{handleX + grabOffset.x - area->totalRect.x, handleY + grabOffset.y - area->totalRect.y};
    // Say the handle is at window (150, 40), the area corner at (100, 30) and the grab offset (3,
    // -2). The pointer then moves to view (53, 8).
    moveMouseCursor(p);
    // The pointer lands at the grab offset from the handle centre, so hover is true when the press
    // fell inside the 80 % box.
    isHover = isOverHandle(p.x, p.y);
    invalidate();
    return nullptr;
}

CErrorTrace* CSimpleSlider::onMouseWheel(CEventParams* params) {
    // Wheel steps go straight to the controller with the Shift flag and the delta.
    if (controller != nullptr) controller->onWheel(0, 1, sliderFlag(params, "is-shift"), sliderNumber(params, "delta"));
    return nullptr;
}

CErrorTrace* CSimpleSlider::onMouseExit() {
    if (isHover) {
        isHover = false;
        invalidate();
    }
    return nullptr;
}

// --- The UI parameter ---

CErrorTrace* CSimpleSlider::onUIParamChanged(CUIParam* param, int32_t first, int32_t count) {
    (void)first;
    (void)count;
    // Only the first normalised value is shown, and `first`/`count` are ignored.
    const double v = param->getNormalized(0, -1)[0];
    // This is a relative tolerance of about one machine epsilon times the sum of magnitudes. With
    // both values 0, the test is 0 > 0, so nothing redraws.
    if (std::fabs(value - v) > 2.2204461e-16 * (std::fabs(value) + std::fabs(v))) {
        value = v;
        invalidate();
    }
    return nullptr;
}

CErrorTrace* CSimpleSlider::onUIParamActivated(CUIParam* param) {
    (void)param;
    // Activation re-applies the `is-disabled` attribute. An error is logged and dropped, so the
    // callback always returns null.
    if (CErrorTrace* error = setDisabled(getAttrBool("is-disabled"))) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    return nullptr;
}

CErrorTrace* CSimpleSlider::onUIParamDeactivated(CUIParam* param) {
    (void)param;
    // Deactivation always disables. Errors are logged and dropped as on activation.
    if (CErrorTrace* error = setDisabled(true)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    return nullptr;
}

}  // namespace qel
