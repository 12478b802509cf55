/*
 * CRuler draws tick hairlines beside a placed view area and keeps the label and scale settings
 * that drive their layout. init reads attributes into the view and its scale settings and binds
 * its targets (min-max, readouts, titles, ruled view), whose changes arrive as "update-ruler".
 * Nearly every attribute change, parameter change or event ends in requestRebuild, which queues a
 * forced area update. handleViewAreaUpdate then calls update() to recompute, and paint draws the
 * stored hairline points at four length levels. In maxed mode a timer tracks the pointer near the
 * readouts, and with channel export the hint is filled with routing label names.
 */
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CControlNumbers.h"

#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Core/CNumberText.h"
#include "Other/CColor.h"
#include "Other/CFontObject.h"
#include "UI/CDynamicPalette.h"
#include "UI/CInputState.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CRenderTile.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"

namespace qel {

namespace {

// Relative tolerance scaled by the magnitudes of both values. Two zeros never differ, because 0 >
// 0 is false.
bool differs(double a, double b) { return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * kControlEpsilon; }

// std::round rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
double roundHalfAway(double v) { return std::round(v); }

}  // namespace

// The event names registered here are the ones init and initChilds give to their listeners.
void CRuler::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("font-name"), &attrFontNameThunk);
    meta->addAttrHandler(CString("label-format"), &attrLabelFormatThunk);
    meta->addAttrHandler(CString("label-shift"), &attrLabelShiftThunk);
    meta->addAttrHandler(CString("label-size"), &attrLabelSizeThunk);
    meta->addAttrHandler(CString("min-max"), &attrMinMaxThunk);
    meta->addAttrHandler(CString("ruler-stepping"), &attrRulerSteppingThunk);
    meta->addEventHandler(CString("hover-update-timer"), &onHoverUpdateTimerThunk);
    meta->addEventHandler(CString("readout-editbox-shown"), &onReadoutEditboxShownThunk);
    meta->addEventHandler(CString("readout-editbox-hidden"), &onReadoutEditboxHiddenThunk);
    meta->addEventHandler(CString("titles-update"), &onTitlesUpdateThunk);
    meta->addEventHandler(CString("update-hint"), &onUpdateHintThunk);
    meta->addEventHandler(CString("update-ruler"), &onUpdateRulerThunk);
}

CErrorTrace* CRuler::init() {
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    scaleParamId = registerUIParam(CString(".ui-param-ruler-scale"), false);
    steppingParamId = registerUIParam(CString(".ui-param-ruler-stepping"), false);

    // Every bound target reports through "update-ruler", which only requests a rebuild.
    const CString update("update-ruler");
    minMax.addListener(CString("min-max-update"), update);
    minMax.bind(this, gEmptyString, update, nullptr, CString("min-max"));
    readoutMax.bind(this, gEmptyString, update, nullptr, CString("readout-max"));
    readoutMin.bind(this, gEmptyString, update, nullptr, CString("readout-min"));
    // Both readout titles forward editbox shown and hidden, which toggle isEditboxShown.
    for (CTarget<CView*>* title : {&readoutMaxTitle, &readoutMinTitle}) {
        title->addListener(CString("editbox-shown"), CString("readout-editbox-shown"));
        title->addListener(CString("editbox-hidden"), CString("readout-editbox-hidden"));
    }
    readoutMaxTitle.bind(this, gEmptyString, update, nullptr, CString("readout-max-title"));
    readoutMinTitle.bind(this, gEmptyString, update, nullptr, CString("readout-min-title"));
    ruledView.addListener(CString("view-area-update"), update);
    ruledView.bind(this, gEmptyString, update, nullptr, CString("ruled-view"));
    // A ruled view declared later in the scheme is followed as soon as it announces itself.
    if (ruledView.resolve() == nullptr && !ruledView.getFullName().isEmpty())
        listenObject(ruledView.getFullName(), CString("view-ready"), update);
    labelArea.bind(this, gEmptyString, gEmptyString, nullptr, CString("label-area-path"));
    labelArea.isRequired = true;

    CStringArray parts;
    getAttrString("hairline-lengths").split(parts, ' ', true, true);
    // Exactly four numbers are required, or init fails. Index 3 is the longest, the one
    // hairlineEnds aligns the others to.
    if (parts.count() != 4)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CRuler_init_InvalidHairlineLengths Invalid 'hairline-lengths' value."));
    for (int32_t i = 0; i < 4; ++i) {
        bool ok = false;
        const double v = parseDouble(parts[i].narrowed().narrowText(), &ok);
        // Unparsable or non-finite entries become 0 rather than failing. For example, "2 4.5 x 8"
        // gives 2, 5, 0, 8.
        hairlineLengths[size_t(i)] = ok && std::isfinite(v) ? int32_t(roundHalfAway(v)) : 0;
    }

    isExternalPositions = false;
    isEditboxShown = false;
    isHovered = false;
    isExportChannelsToHint = getAttrBool("is-export-channels-to-hint");
    isHairlineInward = getAttrBool("is-hairline-inward");
    isLabelReadout = getAttrBool("is-label-readout");
    isMaxed = getAttrBool("is-maxed");
    isShowHairlines = getAttrBool("is-show-hairlines");
    isShowLabels = getAttrBool("is-show-labels");
    isUseInChannelLabels = getAttrBool("is-use-in-channel-labels");
    labelShift = getAttrDouble("label-shift");
    labelReadoutTag = getAttrString("label-readout-tag");
    maxedHoverThreshold = getAttrDouble("maxed-readout-hover-threshold");
    maxedOffsetInside = getAttrDouble("maxed-readout-offset-inside");
    maxedOffsetMax = getAttrDouble("maxed-readout-offset-max");
    maxedOffsetMin = getAttrDouble("maxed-readout-offset-min");
    maxedWidthIncrement = getAttrDouble("maxed-readout-width-incr");
    rulerSize = getAttrDouble("ruler-size");
    // Absent, the overlapping labels are hidden.
    scale.isHideOverlappingLabels = findAttr("is-hide-overlapping-labels") == nullptr ||
                                    getAttrBool("is-hide-overlapping-labels");
    scale.isLabelsLinear = getAttrBool("is-labels-linear");
    scale.isWaveform = getAttrBool("is-waveform");
    scale.labelSize = getAttrDouble("label-size");
    scale.lineCount = getAttrInt("line-count");
    scale.labelFormat = getAttrString("label-format");
    // Spacing is 1.6 times the label size, so a size of 10 gives 16.
    scale.labelSpacing = 1.6 * scale.labelSize;
    isVertical = true;
    const CString align = getAttrString("label-text-align");
    // "left" maps to -1 and "right" to 1. Anything else centres, as 0.
    labelTextAlign = align == "left" ? -1 : align == "right" ? 1 : 0;
    return nullptr;
}

CErrorTrace* CRuler::initChilds() {
    if (CErrorTrace* error = CView::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Unless is-ignore-titles-update is set, title changes trigger a rebuild.
    if (!getAttrBool("is-ignore-titles-update")) titles.addListener(CString("values-changed"), CString("titles-update"));
    titles.bind(this, gEmptyString, gEmptyString, nullptr, CString("titles"));
    // The hover timer only exists in maxed mode, where it replaces the enter and exit handlers.
    if (isMaxed) {
        hoverTimer.addListener(CString("tick"), CString("hover-update-timer"));
        hoverTimer.bind(this, gEmptyString, gEmptyString, nullptr, CString("hover-update-timer"));
        hoverTimer.isRequired = true;
    }
    // The unfilled hint is captured once, and the first hint is built before ruler-ready fires.
    if (isExportChannelsToHint) {
        baseHint = getAttrString("hint");
        routingLabels.addListener(CString("values-changed"), CString("update-hint"));
        routingLabels.bind(this, gEmptyString, gEmptyString, nullptr, CString("audio-routing-labels"));
        routingLabels.isRequired = true;
        if (CErrorTrace* error = onUpdateHint())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    // Fired last, so listeners see every binding already in place.
    if (CErrorTrace* error = fireEvent(CString("ruler-ready"), false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

void CRuler::requestRebuild() {
    // Without an area or engine nothing is queued. forceDelivery is set before queueing.
    if (area == nullptr || area->engine == nullptr) return;
    area->forceDelivery = true;
    area->engine->queueAreaUpdate(area);
}

// --- Attributes ---

CErrorTrace* CRuler::attrFontName(CAttrValue* value) {
    // An empty name or an unknown font is an error. The same font again does not rebuild.
    const CString name = readAttrString(value);
    if (name.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CRuler_attrFontName_FontNameEmpty Attribute 'font-name' is empty"));
    auto* found = dynamic_cast<CFontObject*>(findObject(name));
    if (found == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CRuler_attrFontName_NoFont Font '%1' not found."), name);
    if (found != font) {
        font = found;
        requestRebuild();
    }
    return nullptr;
}

CErrorTrace* CRuler::attrLabelFormat(CAttrValue* value) {
    const CString format = readAttrString(value);
    if (format.compare(scale.labelFormat) != 0) {
        scale.labelFormat = format;
        requestRebuild();
    }
    return nullptr;
}

CErrorTrace* CRuler::attrLabelShift(CAttrValue* value) {
    double v = readAttrDouble(value);
    // Non-finite input becomes 0, and only a real difference rebuilds.
    if (!std::isfinite(v)) v = 0.0;
    if (differs(labelShift, v)) {
        labelShift = v;
        requestRebuild();
    }
    return nullptr;
}

CErrorTrace* CRuler::attrLabelSize(CAttrValue* value) {
    double v = readAttrDouble(value);
    if (!std::isfinite(v)) v = 0.0;
    if (differs(scale.labelSize, v)) {
        scale.labelSize = v;
        requestRebuild();
    }
    return nullptr;
}

// The value is ignored. The rebuild reads min-max through the bound target.
CErrorTrace* CRuler::attrMinMax(CAttrValue*) {
    requestRebuild();
    return nullptr;
}

CErrorTrace* CRuler::attrRulerStepping(CAttrValue* value) {
    if (!parseRulerStepping(readAttrString(value), scale.steppings))
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CRuler_init_BadRulerStepping Invalid ruler-stepping format."));
    requestRebuild();
    return nullptr;
}

// --- Events ---

CErrorTrace* CRuler::onHoverUpdateTimer() {
    // Hover is not re-evaluated while either mouse button is held.
    if (CInputState* input = getInputState())
        if (input->isButtonL || input->isButtonR) return nullptr;
    CPoint p;
    getMousePosition(p, false, false);
    // The threshold is multiplied by the window scale and grows each readout's clip rectangle on
    // all sides. A threshold of 4 at scale 2 gives an 8 px margin.
    const double t = windowScale() * maxedHoverThreshold;
    bool hovered = false;
    for (CTarget<CView*>* target : {&readoutMin, &readoutMax}) {
        CView* v = target->resolve();
        if (v == nullptr || v->area == nullptr) continue;
        const CRect& r = v->area->clipRect;
        if (p.x >= r.x - t && p.y >= r.y - t && p.x < r.x + r.width + t && p.y < r.y + r.height + t) {
            hovered = true;
            break;
        }
    }
    // Only a change of hover state rebuilds.
    if (hovered != isHovered) {
        isHovered = hovered;
        requestRebuild();
    }
    return nullptr;
}

CErrorTrace* CRuler::onReadoutEditboxShown() {
    isEditboxShown = true;
    requestRebuild();
    return nullptr;
}

CErrorTrace* CRuler::onReadoutEditboxHidden() {
    isEditboxShown = false;
    requestRebuild();
    return nullptr;
}

CErrorTrace* CRuler::onTitlesUpdate() {
    requestRebuild();
    return nullptr;
}

CErrorTrace* CRuler::onUpdateRuler() {
    requestRebuild();
    return nullptr;
}

CErrorTrace* CRuler::onUpdateHint() {
    CString list;
    if (CValueList* labels = routingLabels.resolve())
        for (int32_t i = 0; i < labels->titles.count(); ++i) {
            if (i > 0) list.append(CString(", "));
            list.append(labels->titles[i]);
        }
    // Label titles are joined with ", ", or "N/A" when there are none. Every "%s" in the captured
    // base hint is replaced. For example, "Out: %s" with L and R gives "Out: L, R". Using baseHint
    // keeps later updates from working on already filled text.
    if (list.isEmpty()) list = "N/A";
    CString hint;
    const CString& base = baseHint;
    for (int32_t i = 0; i < base.length;) {
        if (i + 1 < base.length && base.unitAt(i) == '%' && base.unitAt(i + 1) == 's') {
            hint.append(list);
            i += 2;
        } else {
            hint.append(CString(base, i, 1));
            ++i;
        }
    }
    if (CErrorTrace* error = setAttrString(CString("hint"), hint, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CRuler::onMouseEnter() {
    // In maxed mode, hover comes from the timer instead.
    if (!isMaxed) {
        isHovered = true;
        requestRebuild();
    }
    return nullptr;
}

CErrorTrace* CRuler::onMouseExit() {
    if (!isMaxed) {
        isHovered = false;
        requestRebuild();
    }
    return nullptr;
}

CErrorTrace* CRuler::handleUIParamChange(const CUIParamUpdateInfo& info) {
    if (info.index == scaleParamId) {
        requestRebuild();
    } else if (info.index == steppingParamId && info.param != nullptr) {
        CString text;
        info.param->getValueText(0, text, 0, -1, 0);
        std::vector<CRulerStepping> parsed;
        if (parseRulerStepping(text, parsed) && !parsed.empty()) {
            scale.steppings = std::move(parsed);
            requestRebuild();
        } else if (parseRulerStepping(getAttrString("ruler-stepping"), scale.steppings)) {
            requestRebuild();
        } else {
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CRuler_init_BadRulerStepping Invalid ruler-stepping format."));
        }
    }
    return nullptr;
}

CErrorTrace* CRuler::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    // The base class updates first, then update() recomputes the ruler for the new geometry.
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = update()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

// --- Painting ---

bool CRuler::preparePaint() {
    // Returns false when hairlines are off. A missing palette gets one refresh, and hairlineColor
    // stays null if no palette or colour is found.
    if (!isShowHairlines) return false;
    hairlineColor = nullptr;
    CDynamicPalette* palette = colorTable != nullptr ? colorTable->palette : nullptr;
    if (palette == nullptr && colorTable != nullptr) {
        colorTable->refresh();
        palette = colorTable->palette;
    }
    if (palette != nullptr) hairlineColor = palette->findColor(getAttrString("color"), 0.0);
    return true;
}

// The gap from the edge is 3 px times the scale. Outward mode pushes shorter ticks out by lmax-lk,
// so every outer end lines up. At scale 1 with lengths {2,4,6,8} on the bottom at y=10, level 0
// spans 19..20 and level 3 spans 13..20. The -1 and +1 keep each tick exactly lk pixels long,
// inclusive.
void CRuler::hairlineEnds(int32_t level, int32_t x, int32_t y, CHairlinePoint& p1, CHairlinePoint& p2) const {
    const double s = windowScale();
    const int32_t g = int32_t(roundHalfAway(3.0 * s));
    const int32_t lk = int32_t(roundHalfAway(hairlineLengths[size_t(level)] * s));
    const int32_t lmax = int32_t(roundHalfAway(hairlineLengths[3] * s));
    const int32_t d = isHairlineInward ? 0 : lmax - lk;
    switch (area != nullptr ? area->placement : CViewArea::kPlaceNone) {
    case CViewArea::kPlaceTop:
        p1 = {x, y - g - d};
        p2 = {x, y + 1 - lk - g - d};
        break;
    case CViewArea::kPlaceBottom:
        p1 = {x, y + g + d};
        p2 = {x, y + lk + g - 1 + d};
        break;
    case CViewArea::kPlaceLeft:
        p1 = {x - g - 1 - d, y};
        p2 = {x - lk - g - d, y};
        break;
    case CViewArea::kPlaceRight:
        p1 = {x + g + d, y};
        p2 = {x + lk + g - 1 + d, y};
        break;
    default:
        p1 = p2 = {x, y};
        break;
    }
}

void CRuler::paint(CRenderTile* tile) {
    if (!isShowHairlines) return;
    // Levels outside 0..3 are skipped because only four lengths exist. Each point is drawn as one
    // opaque 1-pixel line.
    for (const auto& [level, points] : hairlinePoints) {
        if (level < 0 || level > 3) continue;
        for (const CHairlinePoint& p : points) {
            CHairlinePoint a, b;
            hairlineEnds(level, p.x, p.y, a, b);
            drawStraightLine(tile, a.x, a.y, b.x, b.y, hairlineColor, 255, 1.0);
        }
    }
}

}  // namespace qel
