// CKnob: geometry, image-set styles, the draw list, the pointer colour, the hover glow and the scale labels.
#include <algorithm>
#include <cmath>

#include "Core/CNameMap.h"
#include "Core/CErrorTrace.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CLinearBitmap.h"
#include "UI/CPixelBlend.h"
#include "UI/CRenderTile.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewBaseState.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CKnob.h"

namespace qel {

namespace {

// Order matches the range indices: ranges[i] is filled from the i-th name.
const char* const kToothedRangeNames[] = {"KnobPointer", "KnobLight", "KnobTeeth", "KnobStatic", "KnobStaticColor"};
const char* const kLayeredRangeNames[] = {"Base",       "Indicator",  "LED",          "Color",
                                          "ColorHover", "Hairlines", "HairlineZero"};

int32_t knobRound(double v) { return static_cast<int32_t>(roundHalfAway(v)); }

// The frame of a range that a value selects; -1 for an empty range.
int32_t knobFrameByValue(const CKnobRange& r, double v) {
    // Example: range 10..110 and v 0.5 give frame 60; v is clamped, so 1.3 gives 110.
    if (r.isEmpty()) return -1;
    return knobRound((r.last - r.first) * std::clamp(v, 0.0, 1.0) + r.first);
}

int32_t knobFirstImage(const CKnobRange& r) { return r.isEmpty() ? -1 : r.first; }

}  // namespace

// --- Geometry ---

CKnobRange CKnob::findRangeBounds(const CString& name) {
    if (imageSet == nullptr) return {};
    CString key(name);
    // An empty name means the look's range name, or "image-set-range" when the look has none. A
    // name missing from the set gives an empty range.
    if (key.isEmpty()) {
        key = stateTable != nullptr && !stateTable->fromLook.imageSetRange.isEmpty() ? stateTable->fromLook.imageSetRange
                                                                                     : getAttrString("image-set-range");
    }
    const auto* node = imageSet->ranges.find(key);
    if (node == nullptr) return {};
    return {node->value.firstIndex, node->value.lastIndex};
}

CErrorTrace* CKnob::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS_IN(error, this);
    const double w = area->totalRect.width, h = area->totalRect.height;
    imageX = knobRound(area->totalRect.x);
    imageY = knobRound(area->totalRect.y);
    // Both radii scale with the width only.
    getAlignedImageCoords(0, true, 0, 0, 1, imageX, imageY);
    centerPx = centerX * w;
    centerPy = centerY * h;
    innerRadiusPx = innerRadius * w;
    outerRadiusPx = outerRadius * w;

    // The zero hairline marks where the displayed quantity is 0, unless that is at an end or at the top.
    zeroMarkX = zeroMarkY = 0;
    if (uiParam != nullptr) {
        const double d0 = uiParam->normalizedToDisplay(0, 0.0), d1 = uiParam->normalizedToDisplay(0, 1.0);
        if (d1 != d0) {
            // z is the normalised position of display 0. Example: d0 -24 and d1 12 give z 2/3, so
            // t is 45° and the mark sits at the upper right. d0 -12 and d1 12 give z 0.5, inside
            // the top band, so no mark is set.
            const double z = -d0 / (d1 - d0);
            if (!(z < 0.05 || z > 0.95 || (z > 0.45 && z < 0.55))) {
                const double t = (225.0 - 270.0 * z) * 3.14159265358979323846 / 180.0;
                zeroMarkX = imageX + knobRound(std::cos(t) * outerRadiusPx);
                zeroMarkY = imageY - knobRound(std::sin(t) * outerRadiusPx);
            }
        }
    }

    // A set with a "KnobTeeth" range is toothed. Otherwise a "BG" range makes it layered.
    // Otherwise it is a strip with one range from the default name.
    for (CKnobRange& r : ranges) r = CKnobRange{};
    const bool toothed = imageSet != nullptr && imageSet->ranges.find(CString("KnobTeeth")) != nullptr;
    const bool layered = !toothed && imageSet != nullptr && imageSet->ranges.find(CString("BG")) != nullptr;
    if (toothed) {
        style = StyleToothed;
        for (int32_t i = 0; i < 5; ++i) ranges[i] = findRangeBounds(CString(kToothedRangeNames[i]));
    } else if (layered) {
        style = StyleLayered;
        for (int32_t i = 0; i < 7; ++i) ranges[i] = findRangeBounds(CString(kLayeredRangeNames[i]));
    } else {
        style = StyleStrip;
        ranges[RangeCurrent] = findRangeBounds(gEmptyString);
    }
    return nullptr;
}

// --- Drawing ---

void CKnob::addDrawItem(int32_t index, int32_t layerIndex, int32_t x, int32_t y, double opacity) {
    CImage* image = imageSet != nullptr ? imageSet->getImage(index) : nullptr;
    // Missing images or layers are skipped without error. The layer's colour slot picks its colour
    // from the table.
    if (image == nullptr || layerIndex >= image->layerCount) return;
    CImageLayer* layer = image->layers[layerIndex];
    CColor* color = colorTable != nullptr ? colorTable->getSlotColor(layer->colorSlot) : nullptr;
    CKnobDrawItem item;
    item.x = x;
    item.y = y;
    prepareImageLayer(item.item, layer, color, false, false, opacity);
    drawList.push_back(item);
}

void CKnob::addDrawImage(int32_t index, int32_t x, int32_t y, double opacity) {
    CImage* image = imageSet != nullptr ? imageSet->getImage(index) : nullptr;
    if (image == nullptr) return;
    for (int32_t i = 0; i < image->layerCount; ++i) addDrawItem(index, i, x, y, opacity);
}

bool CKnob::preparePaint() {
    if (isUseKnobPointerColor) refreshPointerColor();
    drawList.clear();
    if (imageSet == nullptr || windowSharedData == nullptr || area == nullptr) return true;
    if (colorTable != nullptr) colorTable->selectState(gEmptyString);
    // Before the first value is known (-1) the knob shows value 0, the teeth included.
    const double v = cachedValue < 0.0 ? 0.0 : cachedValue;
    // The value is rounded to whole degrees of 270 for the LED and indicator frames. Example: v
    // 0.5004 gives 135°, so q is 0.5.
    const int32_t degrees = knobRound(v * 270.0);
    const double q = degrees / 270.0;
    // Strip and layered indices are relative to the range named by findRangeName; toothed indices
    // are absolute. at() keeps -1 for empty ranges.
    const int32_t offset = style == StyleToothed ? 0 : imageSet->findRange(findRangeName());
    auto at = [&](int32_t index) { return index < 0 ? -1 : index + offset; };

    if (style == StyleStrip) {
        const CKnobRange& current = ranges[RangeCurrent];
        // When the set has more than 200 images, layer 0 of image 200 is drawn under the frame.
        if (imageSet->imageCount > 200) addDrawItem(200, 0, imageX, imageY, 1.0);
        const int32_t frame = at(knobFrameByValue(current, v));
        // Layers 0 and 1 follow the value; layer 2 always comes from the range's first image.
        addDrawItem(frame, 0, imageX, imageY, 1.0);
        addDrawItem(frame, 1, imageX, imageY, 1.0);
        addDrawItem(at(knobFirstImage(current)), 2, imageX, imageY, 1.0);
    } else if (style == StyleLayered) {
        // Draw order from back to front: hairlines, the zero hairline (only when a mark was
        // placed), base image, hover colour, turning base frame, LED, colour, indicator.
        addDrawImage(at(knobFirstImage(ranges[RangeHairlines])), imageX, imageY, 1.0);
        if (zeroMarkX != 0 || zeroMarkY != 0)
            addDrawImage(at(knobFirstImage(ranges[RangeHairlineZero])), zeroMarkX, zeroMarkY, 1.0);
        addDrawImage(at(0), imageX, imageY, 1.0);
        if (glowLevel != 0.0) {
            CColor* glow = colorTable != nullptr ? colorTable->getSlotColor(4) : nullptr;
            // The hover colour fades with glowLevel times the opacity of slot 4.
            addDrawImage(at(knobFirstImage(ranges[RangeColorHover])), imageX, imageY,
                         glowLevel * (glow != nullptr ? glow->opacity : 1.0));
        }
        const CKnobRange& base = ranges[RangeBase];
        if (!base.isEmpty()) {
            // Turns once every 10 degrees. Example: 0° gives turn 5, and 137° gives 182 % 10 = 2;
            // with base 0..9, turn 5 picks frame 5.
            const int32_t turn = ((degrees + 45) % 10 + 10) % 10;
            addDrawImage(at(knobRound((base.last - base.first) * std::clamp(turn / 9.0, 0.0, 1.0) + base.first)),
                         imageX, imageY, 1.0);
        }
        addDrawImage(at(knobFrameByValue(ranges[RangeLED], q)), imageX, imageY, 1.0);
        addDrawImage(at(knobFirstImage(ranges[RangeColor])), imageX, imageY, 1.0);
        addDrawImage(at(knobFrameByValue(ranges[RangeIndicator], q)), imageX, imageY, 1.0);
    } else {
        const CKnobRange& pointer = ranges[RangeKnobPointer];
        const CKnobRange& teeth = ranges[RangeKnobTeeth];
        addDrawImage(ranges[RangeKnobStatic].first, imageX, imageY, 1.0);
        if (!teeth.isEmpty()) {
            // Teeth cycle with the pointer frame count. Example: pointer 0..99, teeth 100..103 and
            // v 0.5 give n = round(49.5) = 50, and 50 % 4 = 2, so frame 102.
            const int32_t n = knobRound(v * (pointer.last - pointer.first));
            const int32_t cycle = teeth.last - teeth.first + 1;
            addDrawImage(teeth.first + (n % cycle + cycle) % cycle, imageX, imageY, 1.0);
        }
        addDrawImage(knobFrameByValue(pointer, v), imageX, imageY, 1.0);
        addDrawImage(ranges[RangeKnobStaticColor].first, imageX, imageY, 1.0);
        addDrawImage(knobFrameByValue(ranges[RangeKnobLight], v), imageX, imageY, 1.0);
    }
    return true;
}

void CKnob::paint(CRenderTile* tile) {
    // Only reads the list built by preparePaint, shifted by the tile origin and clipped to its
    // paint rect.
    for (const CKnobDrawItem& item : drawList)
        tile->target->drawRenderItem(*item.item, item.x - tile->originX, item.y - tile->originY, tile->paintRect);
}

CString CKnob::findRangeName() {
    if (stateTable != nullptr && !stateTable->fromLook.imageSetRange.isEmpty()) return stateTable->fromLook.imageSetRange;
    return getAttrString("image-set-range");
}

// --- Pointer colour ---

void CKnob::refreshPointerColor() {
    if (colorTable == nullptr) return;
    colorTable->refresh();
    CDynamicPalette* palette = colorTable->palette;
    if (palette == nullptr) return;
    CColor* source = palette->findColor(pointerColorName(), 0.0);
    // The table is rebuilt only when the source colour's changeCount differs from the last one
    // seen. A missing entry 255 gives white.
    if (source == nullptr || source->changeCount == pointerColorRevision) return;
    const uint8_t* top = source->entry(255);
    const double r = top != nullptr ? top[0] : 255, g = top != nullptr ? top[1] : 255, b = top != nullptr ? top[2] : 255;
    pointerColor.buildKnobPointerTable(r / 255.0, g / 255.0, b / 255.0);
    pointerColorRevision = source->changeCount;
    colorTable->setRawColor(2, &pointerColor);
}

// --- Hover glow ---

void CKnob::updateHoverGlow() {
    const double now = windowSharedData != nullptr ? windowSharedData->updateClock() : 0.0;
    // The glow aims at full only while the pointer is over the knob and not over its readout.
    const double target = isHover && !isReadoutHover ? 1.0 : 0.0;
    if (target != fadeTarget || fadeStart < 0.0) {
        fadeTarget = target;
        // Backdates the start so the fade resumes from the current level. Example: glowLevel 0.3
        // toward 1 gives fadeStart now - 0.3·kGlowSeconds, so b is 0.3 and the level stays 0.3. A
        // negative fadeStart means no fade has run yet.
        fadeStart = now - kGlowSeconds * (1.0 - std::fabs(target - glowLevel));
    }
    const double b = std::clamp((now - fadeStart) / kGlowSeconds, 0.0, 1.0);
    glowLevel = target * b + (1.0 - b) * (1.0 - target);
    invalidate();
    // The fade runs until b is 1 within a relative epsilon; while it runs, render events keep
    // calling onWindowRender.
    isFadeRunning = std::fabs(b - 1.0) > (std::fabs(b) + 1.0) * 2.2204461e-16;
    syncRenderListening();
}

void CKnob::syncRenderListening() {
    if (isFadeRunning && !isListeningToRender) {
        if (CWindowRenderer* renderer = getWindowRenderer()) {
            listenObject(renderer->getFullName(), CString("render"), CString("window-render"));
            isListeningToRender = true;
        }
    } else if (!isFadeRunning && isListeningToRender) {
        if (CWindowRenderer* renderer = getWindowRenderer())
            unlistenObject(renderer->getFullName(), CString("render"));
        isListeningToRender = false;
    }
}

CErrorTrace* CKnob::onWindowRender() {
    if (isFadeRunning) updateHoverGlow();
    return nullptr;
}

CErrorTrace* CKnob::onReadoutEnter() {
    isReadoutHover = true;
    updateHoverGlow();
    return passErrorContext(updateKnobLabels(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CKnob::onReadoutExit() {
    isReadoutHover = false;
    updateHoverGlow();
    return passErrorContext(updateKnobLabels(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CKnob::onMouseEnter() {
    // An enabled knob rebinds its links. A disabled one drops any hover and its labels.
    if (!isDisabledInTree()) {
        bindLinkedKnobs();
        return nullptr;
    }
    if (isHover) {
        isHover = false;
        updateHoverGlow();
        return passErrorContext(updateKnobLabels(), QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

CErrorTrace* CKnob::onMouseExit() {
    if (isHover) {
        isHover = false;
        updateHoverGlow();
    }
    if (CErrorTrace* error = updateKnobLabels()) return QEL_PASS_IN(error, this);
    if (!isDisabledInTree()) bindLinkedKnobs();
    return nullptr;
}

// --- Scale labels ---

CErrorTrace* CKnob::updateKnobLabels() {
    // Labels are released unless the knob or its readout is hovered and the knob is enabled.
    if (!((isHover || isReadoutHover) && !isDisabledInTree())) {
        if (knobLabels != nullptr) knobLabels->requestRelease();
        knobLabels = nullptr;
        isLabelsShown = false;
        return nullptr;
    }
    CGlobalSettings* global = settings();
    // isLabelsShown stops every further hover event from repositioning and re-sending.
    if (!isKnobLabels || isLabelsShown || global == nullptr || !global->isShowKnobLabels) return nullptr;
    if (knobLabels == nullptr) {
        CAttrMap params;
        params.getOrAdd(CString("bridge"))->value.setString(getAttrString("bridge"));
        params.getOrAdd(CString("group-selector"))->value.setString(getAttrString("group-selector"));
        params.getOrAdd(CString("knob-label-count"))->value.setInt(getAttrInt("knob-label-count"));
        CView* made = nullptr;
        if (CErrorTrace* error =
                createChild(made, getAttrString("knob-labels-tag"), CString("knob-labels"), true, &params))
            return QEL_PASS_IN(error, this);
        knobLabels = made;
        // Layout runs right after creation so the new view has an area to position.
        if (CErrorTrace* error = updateLayout()) return QEL_PASS_IN(error, this);
    }
    if (area != nullptr && knobLabels->area != nullptr) {
        const CRect& r = area->totalRect;
        const double w = knobLabels->area->totalRect.width, h = knobLabels->area->totalRect.height;
        // Centres the labels on the knob, rounded to 1/128 px and then to a whole pixel, made
        // relative to the knob's origin.
        const double x = roundHalfAwayReal(roundHalfAwayReal((r.x + r.width / 2 - w / 2) * 128.0) / 128.0) - r.x;
        const double y = roundHalfAwayReal(roundHalfAwayReal((r.y + r.height / 2 - h / 2) * 128.0) / 128.0) - r.y;
        knobLabels->area->setOuterBorderLeft(x);  // window pixels
        knobLabels->area->setOuterBorderTop(y);
    }
    if (CErrorTrace* error = knobLabels->setStates(CString("show"), false)) return QEL_PASS_IN(error, this);
    // Makes the labels rebuild their captions from the scale list each time they are shown.
    if (CErrorTrace* error = knobLabels->runEvent(CString("scale-values-change"))) return QEL_PASS_IN(error, this);
    isLabelsShown = true;
    return nullptr;
}

}  // namespace qel
