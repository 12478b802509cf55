// The response graph view: set-up, attributes, events, band sets and fades, the frequency range and the draw
// items of a frame.
#include "UI/Controls/CGraph.h"

#include <algorithm>
#include <cmath>

#include "Core/CClassMeta.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CFilterResponse.h"
#include "UI/CMinMax.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CPixelBlend.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlNumbers.h"
#include "UI/Controls/CControlSurfaceStructs.h"
#include "UI/Controls/CRuler.h"

namespace qel {

namespace {

// A selection change this soon after init or a group change shows at once instead of fading.
constexpr double kGraphJumpWindow = 0.1;
// The most sample columns a response is asked for, whatever the visible width says.
constexpr int64_t kGraphMaxColumns = 1 << 20;

// The frequency at fraction t of a frequency range's axis.
double graphEdgeFrequency(const CMinMax& range, double t) {
    // Example: log range 20..20000 with power 1 at t = 0.5 gives exp(log(1000) * 0.5 + log(20)),
    // about 632.5 Hz; power 2 first turns t into 0.707.
    t = std::clamp(t, 0.0, 1.0);
    // An absent "scale-power" reads 0 and would put every edge at one end: a power that is not positive is
    // linear, as on the rulers.
    const double p = std::isfinite(range.scalePower) && range.scalePower > 0.0 ? range.scalePower : 1.0;
    // A power within the relative tolerance of 1 skips pow and leaves t unchanged.
    if (std::fabs(p - 1.0) > std::fabs(p) * kControlEpsilon + kControlEpsilon) t = std::pow(t, 1.0 / p);
    const double lo = range.minValue, hi = range.maxValue;
    if (range.isLog) {
        // A log axis with an end that is not positive returns lo for every t. updateFrequencyRange
        // then rejects it, because fLeft is not positive or fLeft equals fRight.
        if (!(lo > 0.0) || !(hi > 0.0)) return lo;
        return std::exp(std::log(hi / lo) * t + std::log(lo));
    }
    return lo + t * (hi - lo);
}

}  // namespace

// Returns a kept record to its defaults; clear() empties the point lists but keeps their capacity.
void CGraphCurve::reset() {
    fromAlpha = 1.0;
    toAlpha = 1.0;
    brushSize = 1.5;
    colorSlot = CGraph::kSlotLine;
    isAlternative = isCurrent = isFlat = isColorized = isSummary = false;
    isPerColumn = true;
    key = -1;
    points.clear();
    secondPoints.clear();
}

CGraph::CGraph() = default;
CGraph::~CGraph() = default;

CObject* CGraph::create() { return createObject<CGraph>(); }

// The event names match the second argument of the addListener calls in init and initChilds. That
// argument is the name under which the source's event reaches these handlers.
void CGraph::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("alt-current-graph"), &attrAltCurrentGraphThunk);
    meta->addAttrHandler(CString("alt-current-group"), &attrAltCurrentGroupThunk);
    meta->addAttrHandler(CString("current-graph"), &attrCurrentGraphThunk);
    meta->addAttrHandler(CString("is-relative-to-summary"), &attrIsRelativeToSummaryThunk);
    meta->addAttrHandler(CString("is-all-graphs-shown"), &attrIsAllGraphsShownThunk);
    meta->addAttrHandler(CString("is-sum-ignores-current-graph"), &attrIsSumIgnoresCurrentGraphThunk);
    meta->addAttrHandler(CString("alt-summary-graph"), &attrAltSummaryGraphThunk);
    meta->addAttrHandler(CString("is-sweep-mode"), &attrIsSweepModeThunk);
    meta->addEventParamHandler(CString("band-mode-changed"), &onBandModeChangedThunk);
    meta->addEventHandler(CString("colorized-bands-enable-changed"), &onColorizedBandsEnableChangedThunk);
    meta->addEventHandler(CString("fade-timer"), &onFadeTimerThunk);
    meta->addEventHandler(CString("filter-response-change"), &onFilterResponseChangeThunk);
    meta->addEventHandler(CString("group-change"), &onGroupChangeThunk);
    meta->addEventHandler(CString("min-max-freq-update"), &onMinMaxFreqUpdateThunk);
    meta->addEventHandler(CString("min-max-gain-update"), &onMinMaxGainUpdateThunk);
}

// --- Phases ---

CErrorTrace* CGraph::init() {
    if (CErrorTrace* error = CView::init()) return QEL_PASS_IN(error, this);
    controlSurface.addListener(CString("band-mode-changed"), CString("band-mode-changed"));
    controlSurface.addListener(CString("colorized-bands-enable-changed"), CString("colorized-bands-enable-changed"));
    controlSurface.bind(this, gEmptyString, gEmptyString, nullptr, CString("control-surface"));

    brushSizeCurrent = getAttrDouble("brush-size-current");
    brushSizeSummary = getAttrDouble("brush-size-summary");
    brushSizeWeighted = getAttrDouble("brush-size-weighted");
    colorizedBandsOpacity = getAttrDouble("colorized-bands-opacity");
    colorizedBandsOpacityDamping = getAttrDouble("colorized-bands-opacity-damping");
    colorModifier = nullptr;
    CDynamicPalette* palette =
        rootView != nullptr && rootView->colorTable != nullptr ? rootView->colorTable->palette : nullptr;
    // The surface names the same colour as a colour-table slot ("/CSPointMod"); the palette knows it without
    // the slash.
    CString modifierName = getAttrString("colorized-bands-color-modifier");
    // CString(modifierName, 1, -1) keeps everything after the first unit.
    if (modifierName.length > 0 && modifierName.unitAt(0) == '/') modifierName = CString(modifierName, 1, -1);
    // With no palette or an empty name, colorModifier stays null and is passed as such to
    // deriveBandColor.
    if (palette != nullptr && !modifierName.isEmpty()) colorModifier = palette->findColor(modifierName, 0.0);
    // Both clocks start now, so a selection made within 0.1 s of init shows at once instead of
    // fading.
    fadeStartTime = lastGroupChangeTime = getTime();
    fadeTime = getAttrDouble("fade-time");
    isUseWeights = getAttrBool("is-use-weights");

    CParamGroupSelector* selector = nullptr;
    // An error from the lookup ends init before the selector is used or listened to.
    if (CErrorTrace* error = findObjectByAttr(selector, CString("group-selector"), true))
        return QEL_PASS_IN(error, this);
    groupSelector = selector;
    listenObject(selector->getFullName(), CString("group-change"), CString("group-change"));

    // The "update" events of all three responses lead to the same handler, which only marks the
    // curves dirty.
    const CString update("update"), change("filter-response-change");
    filterResponse.addListener(update, change);
    filterResponse.bind(this, gEmptyString, gEmptyString, nullptr, CString("filter-response"));
    // Only the main response is marked required. The two alternatives are taken with resolve() and
    // may be absent, as the null checks in updateFrequencyRange allow.
    filterResponse.isRequired = true;
    filterResponseAltCurrent.addListener(update, change);
    filterResponseAltCurrent.bind(this, gEmptyString, gEmptyString, nullptr, CString("filter-response-alt-current"));
    filterResponseAltSummary.addListener(update, change);
    filterResponseAltSummary.bind(this, gEmptyString, gEmptyString, nullptr, CString("filter-response-alt-summary"));
    zeroLevelRuler.bind(this, gEmptyString, gEmptyString, nullptr, CString("zero-level-ruler"));
    isEmptyFilterResponseShown = getAttrBool("is-empty-filter-response-shown");

    static const char* const slotAttrs[6] = {"current-color",     "current-alt-color", "summary-color",
                                             "summary-alt-color", "weighted-color",    "line-color"};
    // The six attribute names follow the slot enum, kSlotCurrent (0) to kSlotLine (5).
    if (colorTable != nullptr)
        for (int32_t i = 0; i < 6; ++i) colorTable->setSlotName(i, getAttrString(slotAttrs[i]));
    return nullptr;
}

CErrorTrace* CGraph::initChilds() {
    if (CErrorTrace* error = CView::initChilds()) return QEL_PASS_IN(error, this);
    // The timer's "tick" drives onFadeTimer. The two ranges share the source event name but reach
    // different handlers: frequency marks the range stale, gain marks the curves dirty.
    fadeTimer.addListener(CString("tick"), CString("fade-timer"));
    fadeTimer.bind(this, gEmptyString, gEmptyString, nullptr, CString("fade-timer"));
    fadeTimer.isRequired = true;
    minMaxFreq.addListener(CString("min-max-update"), CString("min-max-freq-update"));
    minMaxFreq.bind(this, gEmptyString, gEmptyString, nullptr, CString("min-max-freq"));
    minMaxFreq.isRequired = true;
    minMaxGain.addListener(CString("min-max-update"), CString("min-max-gain-update"));
    minMaxGain.bind(this, gEmptyString, gEmptyString, nullptr, CString("min-max-gain"));
    minMaxGain.isRequired = true;
    return nullptr;
}

CErrorTrace* CGraph::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS_IN(error, this);
    // A geometry change only sets the flag; the next preparePaint recomputes the sampling from the
    // new rectangles.
    isFrequencyRangeStale = true;
    return nullptr;
}

// --- Attributes ---

void CGraph::markCurvesDirty() {
    // invalidate() makes sure a frame, and so preparePaint, comes to act on the flag.
    isCurvesDirty = true;
    invalidate();
}

CErrorTrace* CGraph::attrAltCurrentGraph(CAttrValue* value) {
    const int32_t v = readAttrInt(value);
    // These handlers compare first, so setting the same value again costs no rebuild.
    if (v != altCurrentGraph) {
        altCurrentGraph = v;
        markCurvesDirty();
    }
    return nullptr;
}

CErrorTrace* CGraph::attrAltCurrentGroup(CAttrValue* value) {
    const int32_t v = readAttrInt(value);
    if (v != altCurrentGroup) {
        altCurrentGroup = v;
        markCurvesDirty();
    }
    return nullptr;
}

CErrorTrace* CGraph::attrCurrentGraph(CAttrValue* value) {
    setCurrentGraph(readAttrInt(value));
    // No comparison here, since setCurrentGraph does its own. The summary depends on the current
    // band only when it leaves that band out, so only then is it marked stale.
    if (isSumIgnoresCurrentGraph) {
        isSummaryStale = true;
        markCurvesDirty();
    }
    return nullptr;
}

CErrorTrace* CGraph::attrIsRelativeToSummary(CAttrValue* value) {
    const bool v = readAttrBool(value);
    if (v != isRelativeToSummary) {
        isRelativeToSummary = v;
        markCurvesDirty();
    }
    return nullptr;
}

CErrorTrace* CGraph::attrIsAllGraphsShown(CAttrValue* value) {
    const bool v = readAttrBool(value);
    if (v != isAllGraphsShown) {
        isAllGraphsShown = v;
        markCurvesDirty();
    }
    return nullptr;
}

CErrorTrace* CGraph::attrIsSumIgnoresCurrentGraph(CAttrValue* value) {
    const bool v = readAttrBool(value);
    if (v != isSumIgnoresCurrentGraph) {
        isSumIgnoresCurrentGraph = v;
        isSummaryStale = true;
        markCurvesDirty();
    }
    return nullptr;
}

CErrorTrace* CGraph::attrAltSummaryGraph(CAttrValue* value) {
    const int32_t v = readAttrInt(value);
    if (v != altSummaryGraph) {
        altSummaryGraph = v;
        markCurvesDirty();
    }
    return nullptr;
}

CErrorTrace* CGraph::attrIsSweepMode(CAttrValue* value) {
    const bool v = readAttrBool(value);
    if (v != isSweepMode) {
        isSweepMode = v;
        // Re-reading "current-graph" lets setCurrentGraph choose the last band when sweep mode
        // comes on, or the attribute's band again when it goes off.
        setCurrentGraph(getAttrInt("current-graph"));
        markCurvesDirty();
    }
    return nullptr;
}

// --- Band sets and fades ---

bool CGraph::contains(const std::vector<int32_t>& set, int32_t value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

int32_t CGraph::bandCount(CFilterResponse* response) {
    // Example: 10 curves with 3 spline curves give 7 bands, and band i is curve 3 + i.
    return response != nullptr ? std::max(response->getCurveCount() - response->getSplineCount(), 0) : 0;
}

void CGraph::setCurrentGraph(int32_t index) {
    if (isSweepMode) {
        // The sweep's temporary band is the last one.
        CFilterResponse* response = filterResponse.getChecked();
        // Without a response in sweep mode nothing changes: no selection, no fade.
        if (response == nullptr) return;
        index = bandCount(response) - 1;
    }
    // previousGraph only moves on a real change, so a repeated index keeps the old previous band.
    if (index != currentGraph) {
        previousGraph = currentGraph;
        currentGraph = index;
    }
    CControlSurfaceExtern* surface = controlSurface.resolve();
    if (surface != nullptr && surface->isColorizedBandsEnabled()) {
        // The surface edits both sets itself; a false return is taken as no change, so there is
        // neither a rebuild nor a fade.
        if (!surface->updateSelectedPoints(currentGraph, currentSet, previousSet)) return;
    } else {
        // Without colorized bands the set holds only the current band. If it already is that band,
        // nothing changes.
        if (currentSet.size() == 1 && currentSet[0] == currentGraph) return;
        previousSet = currentSet;
        currentSet.assign(1, currentGraph);
    }
    markCurvesDirty();
    const double now = getTime();
    fadeStartTime = now;
    // Example: a group change at 10.00 s and this call at 10.05 s differ by 0.05 s, which is under
    // the 0.1 s window, so the new selection shows fully at once.
    if (now - lastGroupChangeTime < kGraphJumpWindow) {
        fadeProgress = 1.0;
        isFading = false;
    } else {
        fadeProgress = 0.0;
        isFading = true;
    }
}

// --- Events ---

CErrorTrace* CGraph::onBandModeChanged(CEventParams* params) {
    // Missing params read as band 0; a negative index or one at or past the band count is ignored.
    const int32_t index = params != nullptr ? params->getInt("index") : 0;
    if (index < 0) return nullptr;
    CFilterResponse* response = filterResponse.getChecked();
    if (response == nullptr || index >= bandCount(response)) return nullptr;
    // Dated a whole timeout back: the band's weighted curve is retired.
    response->setCurveActivity(response->getSplineCount() + index, getTime() - response->inactiveTimeout, 1.0);
    return nullptr;
}

CErrorTrace* CGraph::onColorizedBandsEnableChanged() {
    setCurrentGraph(getAttrInt("current-graph"));
    return nullptr;
}

CErrorTrace* CGraph::onFadeTimer() {
    // Ticks do nothing between fades.
    if (!isFading) return nullptr;
    const double now = getTime();
    // Example: fade-time 0.5 s and 0.2 s elapsed give 0.4. A zero fade-time jumps straight to 1
    // instead of dividing by zero.
    fadeProgress = isControlZero(fadeTime) ? 1.0 : std::clamp((now - fadeStartTime) / fadeTime, 0.0, 1.0);
    invalidate();
    // The tick that passes fade-time ends the fade and forgets the previous band and set; the
    // invalidate above already requested that frame.
    if (now - fadeStartTime > fadeTime) {
        fadeProgress = 1.0;
        isFading = false;
        previousGraph = -1;
        previousSet.clear();
    }
    return nullptr;
}

CErrorTrace* CGraph::onFilterResponseChange() {
    markCurvesDirty();
    return nullptr;
}

CErrorTrace* CGraph::onGroupChange() {
    // Clearing everything first makes setCurrentGraph treat the band as new. The fresh
    // lastGroupChangeTime puts the call inside the jump window, so the new group's selection shows
    // without a fade.
    currentGraph = -1;
    currentSet.clear();
    previousGraph = -1;
    previousSet.clear();
    lastGroupChangeTime = getTime();
    setCurrentGraph(getAttrInt("current-graph"));
    return nullptr;
}

CErrorTrace* CGraph::onMinMaxFreqUpdate() {
    isFrequencyRangeStale = true;
    invalidate();
    return nullptr;
}

CErrorTrace* CGraph::onMinMaxGainUpdate() {
    markCurvesDirty();
    return nullptr;
}

// --- Frequency range ---

void CGraph::updateFrequencyRange() {
    if (area == nullptr) return;
    const CRect& total = area->totalRect;
    const CRect& visible = area->clipRect;
    // The stale flag was already cleared by preparePaint, so a degenerate area waits for the next
    // area update or range event.
    if (total.width < 1e-5 || total.height < 1e-5) return;
    visibleOrigin = CPoint{visible.x, visible.y};
    // Example: total x 0, width 1000, and visible x 250, width 500 give tLeft 0.25 and tRight
    // 0.75.
    const double tLeft = (visible.x - total.x) / total.width;
    const double tRight = tLeft + visible.width / total.width;
    CMinMax* range = minMaxFreq.getChecked();
    if (range == nullptr) return;
    const double fLeft = graphEdgeFrequency(*range, tLeft);
    const double fRight = graphEdgeFrequency(*range, tRight);
    // The check is written so that NaN edges fail it too; it rejects bad ranges as well as an
    // empty or reversed span.
    if (!(fLeft > 0.0 && fLeft < fRight)) return;
    CFilterResponse* main = filterResponse.getChecked();
    if (main == nullptr) return;
    // One sample per visible pixel column, rounded half away from zero and held to 0..2^20.
    const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(roundHalfAway(visible.width), 0, kGraphMaxColumns));
    main->setRange(n, fLeft, fRight);
    if (CFilterResponse* alt = filterResponseAltCurrent.resolve()) alt->setRange(n, fLeft, fRight);
    if (CFilterResponse* alt = filterResponseAltSummary.resolve()) alt->setRange(n, fLeft, fRight);
    // Setting the flag directly, without invalidate, is enough because preparePaint checks the
    // curves right after this call in the same frame.
    isCurvesDirty = true;
}

// --- Painting ---

CBitmapEffect& CGraph::appendDrawItem() {
    // drawItems only grows. drawTotal counts the used prefix, and each reused record is reset to a
    // default effect.
    if (static_cast<size_t>(drawTotal) == drawItems.size()) drawItems.emplace_back();
    CBitmapEffect& item = drawItems[static_cast<size_t>(drawTotal++)];
    item = CBitmapEffect();
    return item;
}

bool CGraph::preparePaint() {
    // The range goes first so that a rebuild in this frame samples at the new columns.
    if (isFrequencyRangeStale) {
        isFrequencyRangeStale = false;
        updateFrequencyRange();
    }
    if (isCurvesDirty) {
        isCurvesDirty = false;
        // A rebuild error is logged and freed rather than returned; preparation goes on with the
        // curve list as it stands.
        if (CErrorTrace* error = rebuildCurves()) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    }
    const double height = area != nullptr ? area->totalRect.height : 0.0;
    // zeroLevel is the ruler's position of value 0 as a fraction of the total height. It keeps its
    // last value when there is no ruler or no height.
    if (CRuler* ruler = zeroLevelRuler.resolve(); ruler != nullptr && height >= 1e-5)
        zeroLevel = CRulerArea::valueToPosition(ruler->scale, false, false, 0.0) / height;
    // Reset before the drawable test, so a frame with nothing to draw leaves paint no items.
    drawTotal = 0;

    bool drawable = false;
    // At least one curve needs two points; a single point cannot form a line or a fill.
    for (int32_t j = 0; j < curveTotal && !drawable; ++j) drawable = curves[static_cast<size_t>(j)]->pointCount() >= 2;
    if (!drawable) return false;

    curveBrushes.clear();
    curveColors.clear();
    curveFillOpacities.clear();
    CControlSurfaceExtern* surface = controlSurface.resolve();
    const bool colorized = surface != nullptr && surface->isColorizedBandsEnabled();
    const double scale = windowScale();
    for (int32_t j = 0; j < curveTotal; ++j) {
        const CGraphCurve& c = *curves[static_cast<size_t>(j)];
        const CColor* color = nullptr;
        double fill = 0.0;
        // In colorized mode a band curve takes its hue from the surface point's x, changed by
        // colorModifier. Other curves use their colour-table slot, and without a table their
        // colour stays null, which paint skips.
        if (colorized && c.key >= 0) {
            bandColors.setCount(curveTotal);
            double rgb[3];
            hueToRGB(rgb, surface->getPointX(c.key));
            deriveBandColor(bandColors[j], rgb, colorModifier, true);
            color = &bandColors[j].color;
            fill = c.isColorized ? colorizedBandsOpacity : 0.0;
        } else if (colorTable != nullptr) {
            color = colorTable->getSlotColor(c.colorSlot);
        }
        curveColors.push_back(color);
        curveFillOpacities.push_back(fill);
        // The brush width is in window points times the window scale: 1.5 at scale 2 gives a
        // 3-pixel round brush.
        curveBrushes.push_back(CBrush::getRoundBrush(scale * c.brushSize));
    }

    // Pass 0 appends fills and pass 1 lines, so every line is painted over every fill.
    for (int32_t pass = 0; pass < 2; ++pass) {
        const bool fills = pass == 0;
        for (int32_t j = 0; j < curveTotal; ++j) {
            const CGraphCurve& c = *curves[static_cast<size_t>(j)];
            // Flat curves are hidden only while all graphs are shown.
            if (c.pointCount() < 2 || (isAllGraphsShown && c.isFlat)) continue;
            // Example: fading from 0.2 to 1.0 at progress 0.5 gives 0.6; a curve at zero opacity
            // gets no item.
            const double alpha = c.fromAlpha + (c.toAlpha - c.fromAlpha) * fadeProgress;
            if (isControlZero(alpha)) continue;
            const double fill = curveFillOpacities[static_cast<size_t>(j)];
            // Only colorized band curves have a fill opacity, so only they get a fill item.
            if (fills && isControlZero(fill)) continue;
            CBitmapEffect& item = appendDrawItem();
            // The item points into the curve's point list instead of copying it.
            item.points = &c.points[0].x;
            item.pointCount = c.pointCount();
            item.color = curveColors[static_cast<size_t>(j)];
            if (fills) {
                item.opacity = fill * alpha;
                if (isRelativeToSummary && !c.secondPoints.empty()) {
                    // The fill walks both lists together: never past the shorter one.
                    item.secondPoints = &c.secondPoints[0].x;
                    item.pointCount = std::min(item.pointCount, static_cast<int32_t>(c.secondPoints.size()));
                    item.twoCurves = true;
                }
                selectEffect(item, true, c.isPerColumn, true, true, 1.0, colorizedBandsOpacityDamping, zeroLevel);
            } else {
                item.opacity = alpha;
                item.brush = curveBrushes[static_cast<size_t>(j)];
                selectEffect(item, false, c.isPerColumn, false, false, 1.0, 1.0, 1.0);
            }
        }
    }
    return true;
}

void CGraph::paint(CRenderTile* tile) {
    // Items run in the order preparePaint appended them.
    for (int32_t i = 0; i < drawTotal; ++i) {
        CBitmapEffect& item = drawItems[static_cast<size_t>(i)];
        if (item.color != nullptr) applyEffect(tile, item);
    }
}

// --- Class table ---

const CClassTableEntry gGraphClassTable[] = {
    {"ui:graph", &CGraph::create, &CGraph::registerEvents},
    {"", nullptr, nullptr},
};

CErrorTrace* registerGraphClasses() {
    // The flag is set before registering, so a failed registration is not tried again on a later
    // call.
    static bool registered = false;
    if (registered) return nullptr;
    registered = true;
    return registerClassTable(gGraphClassTable);
}

}  // namespace qel
