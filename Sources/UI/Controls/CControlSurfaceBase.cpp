/*
 * Sets up the control surface's shared base and answers the queries other parts make of it. init
 * binds the references, copies the tuning attributes into fields, presets the cursor attributes,
 * names the colour-table slots and parses the auto band types. initChilds runs after the children
 * exist and announces readiness. A selection object is kept per selection key; switchSelection
 * moves the active one and carries over the picked points of layers whose selection parameter is
 * bridged. In glued mode, points are fitted to the graph's summary curve and weighted by their own
 * curve's slope, and updateAddMarker places the snap marker where a press would add a band.
 * unlistenAll drops the open undo record before the base class stops listening.
 */
#include "UI/Controls/CControlSurfaceBase.h"

#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/Controls/CControlNumbers.h"
#include "UI/Controls/CGraph.h"

namespace qel {

// Each of the four per-slider arrays starts with kSurfaceSliderRows entries, so slider rows below
// that count can be indexed without growing them.
CControlSurfaceBase::CControlSurfaceBase() {
    sliderColumns.resize(kSurfaceSliderRows);
    sliderPixelPos.resize(kSurfaceSliderRows);
    sliderRects.resize(kSurfaceSliderRows);
    sliderRefs.resize(kSurfaceSliderRows);
}

CControlSurfaceBase::~CControlSurfaceBase() = default;

void CControlSurfaceBase::unlistenAll() {
    // The open undo record goes with the surface: nothing was committed for it. This runs before the
    // children (the layers' parameters) are destroyed, so the group can still release their bridges.
    if (CParamBridgeClient* client = getClient(); client != nullptr && changeGroup.getUndoId() != -1)
        client->removeUndoData(changeGroup.getUndoId());
    // The change group is cleared whether or not a client was found and undo data removed.
    changeGroup.clear();
    CView::unlistenAll();
}

// A null trace is ignored. Otherwise it is logged and then freed. applyPendingSelect uses this
// because it has no way to return an error.
void CControlSurfaceBase::logAndFree(CErrorTrace* error) {
    if (error == nullptr) return;
    logErrorTrace(error);
    freeErrorTrace(error);
}

// The client is found through the interface-client reference and clientLink. It can be null, and
// every caller checks for that.
CParamBridgeClient* CControlSurfaceBase::getClient() { return CAudioClientLink::find(interfaceClient.resolve(), clientLink); }

// Null for a negative index or one at or past the number of layers.
CSurfaceLayerData* CControlSurfaceBase::layerAt(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(layers.size()) ? layers[static_cast<size_t>(index)].get() : nullptr;
}

// The point is checked against the layer's pointCount, not against its record count.
bool CControlSurfaceBase::isValidRef(CSurfacePointRef ref) const {
    const CSurfaceLayerData* l = layerAt(ref.layer);
    return l != nullptr && ref.point >= 0 && ref.point < l->pointCount;
}

// Without an area nothing happens. Otherwise the area's forceDelivery flag is set, and the area is
// queued with its layout engine when it has one.
void CControlSurfaceBase::queueLayoutUpdate() {
    if (area == nullptr) return;
    area->forceDelivery = true;
    if (area->engine != nullptr) area->engine->queueAreaUpdate(area);
}

// Marks the surface for rebuild as well as invalidating it. updateAddMarker calls this only when
// the marker has moved.
void CControlSurfaceBase::repaint() {
    needsRebuild = true;
    invalidate();
}

// --- Set-up ---

CErrorTrace* CControlSurfaceBase::init() {
    // switchSelection runs right after CView::init, so a selection exists for the wanted key
    // before anything below can use it.
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = switchSelection()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    globalSettings.bind(this, CString("ui.global-settings"), gEmptyString, nullptr, gEmptyString);
    globalSettings.isRequired = true;
    graph.bind(this, gEmptyString, gEmptyString, nullptr, CString("graph"));
    interfaceClient.bind(this, gEmptyString, gEmptyString, nullptr, CString("interface-client"));
    colorSwatch.bind(this, gEmptyString, gEmptyString, nullptr, CString("color-swatch"));
    colorSwatch.isRequired = true;
    // The palette listener is registered before the reference is bound.
    palette.addListener(CString("dynamic-palette-updated"), CString("dynamic-palette-updated"));
    palette.bind(this, CString("ui.palette"), gEmptyString, nullptr, gEmptyString);
    // The undo group starts only when a client is reachable through interface-client as bound just
    // above. Otherwise it stays unopened, and unlistenAll finds no undo id to remove.
    if (CParamBridgeClient* client = getClient()) changeGroup.begin(client);

    CStringArray names;
    // One reference is bound per space-separated name in "ruler"; empty parts are skipped.
    getAttrString("ruler").split(names, ' ', true, true);
    for (int32_t i = 0; i < names.count(); ++i) {
        auto target = std::make_unique<CTarget<CObject*>>();
        target->bind(this, names[i], gEmptyString, nullptr, gEmptyString);
        rulers.push_back(std::move(target));
    }

    brushSizeHorizonSegment = getAttrDouble("brush-size-horizon-segment");
    brushSizeHoveredSegment = getAttrDouble("brush-size-hovered-segment");
    brushSizeSegment = getAttrDouble("brush-size-segment");
    freehandRightButtonDelta = getAttrDouble("freehand-right-button-delta");
    isCopyFreqToClipboard = getAttrBool("copy-freq-to-clipboard");
    isDblclickAddPoint = getAttrBool("is-dblclick-add-point");
    isDrawSegments = getAttrBool("is-draw-segments");
    isExportX = getAttrBool("is-export-x");
    isExportY = getAttrBool("is-export-y");
    isExportBw = getAttrBool("is-export-bw");
    isExportDyn = getAttrBool("is-export-dyn");
    isFreehandModeAllowed = getAttrBool("is-freehand-mode-allowed");
    isGainShown = getAttrBool("is-gain-shown");
    isReadoutPositionFixed = getAttrBool("is-readout-position-fixed");
    isScaleMultiplePoints = getAttrBool("is-scale-multiple-points");
    isSelectionAreaEnabled = getAttrBool("is-selection-area-enabled");
    isSimpleXYIgnoreMinMax = getAttrBool("is-simple-xy-ignore-minmax");
    isSimpleXYParamMode = getAttrBool("is-simple-xy-param-mode");
    isSnapAddBand = getAttrBool("is-snap-add-band");
    isSnapAddBandToCurrent = getAttrBool("is-snap-add-band-to-current");
    isSweepingEnabled = getAttrBool("is-sweeping-enabled");
    isZoomingEnabled = getAttrBool("is-zooming-enabled");
    maxDistToSegment = getAttrDouble("max-dist-to-segment");
    maxPointNumberShown = getAttrInt("max-point-number-shown");
    maxPointNumberShownGroups = getAttrInt("max-point-number-shown-groups");
    minDistToSegmentVertex = getAttrDouble("min-dist-to-segment-vertex");
    // Simple XY parameter mode always allows freehand, whatever "is-freehand-mode-allowed" says.
    if (isSimpleXYParamMode) isFreehandModeAllowed = true;
    needsRebuild = true;

    static const struct { const char* name; const char* text; int32_t number; } kCursorAttrs[] = {
        {"curpos-active-color", "Default", 0}, {"curpos-alignment", "bottom", 0}, {"curpos-band-sel", nullptr, -1},
        {"curpos-hide-labels", nullptr, 1},    {"curpos-hide-spectrum", nullptr, 1}, {"curpos-hide-values", nullptr, 1},
        {"curpos-hide-td-values", nullptr, 1},
    };
    // Entries with text are stored as strings. The others are stored as the number given: −1 for
    // the band selection, 1 for each hide flag. Any failure aborts init.
    for (const auto& a : kCursorAttrs) {
        CErrorTrace* error = a.text != nullptr ? setAttrString(CString(a.name), CString(a.text), false)
                                               : storeTypedAttr(CString(a.name), a.number, false);
        if (error) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    plotWidth = 0.001;
    plotHeight = 0.001;
    // The three clip records for the selection rectangle and the two crosshair lines are created
    // once here. Their ids are kept for painting.
    selectionRectClipId = addClipRect();
    crosshairClipIds[0] = addClipRect();
    crosshairClipIds[1] = addClipRect();
    isCrosshairShown = false;

    if (colorTable != nullptr) {
        const CString slots[7] = {CString("/CSSelectBG"),       CString("/CSSelectLine"),
                                  CString("/CSSegment"),        getAttrString("segment-underlay-color"),
                                  CString("/CrosshairLine"),    CString("/GraphCurrentLines"),
                                  getAttrString("colorized-bands-color-modifier")};
        // Slots 0..6 take fixed palette names, except for slot 3, which takes the segment-underlay
        // attribute, and slot 6, which takes the colorized-bands modifier attribute.
        for (int32_t i = 0; i < 7; ++i) colorTable->setSlotName(i, slots[i]);
        // Slot 7, named empty, is the colour prefix itself: the layers of the surface's images use it, so
        // the prefix that painting sets per image family ("Shadow", a swatch colour, ...) colours them.
        colorTable->setSlotName(kSurfacePrefixSlot, CString());
    }

    CStringArray items;
    getAttrString("add-band-auto-types").split(items, ',', true, true);
    // "add-band-auto-types" is read in triples of lower, upper and filter type. For example,
    // "0,100,3,100,200,5" gives two entries, while "0,100" gives none because a trailing partial
    // triple is ignored. A part that is not a number counts as 0.
    for (int32_t i = 2; i < items.count(); i += 3) {
        CAddBandAutoType entry;
        entry.lower = items[i - 2].trim().toInt(0);
        entry.upper = items[i - 1].trim().toInt(0);
        entry.filterType = items[i].trim().toInt(0);
        addBandAutoTypes.push_back(entry);
    }

    scrollerBaseViewX.bind(this, gEmptyString, gEmptyString, nullptr, CString("scroller-base-view-x"));
    scrollerBaseViewY.bind(this, gEmptyString, gEmptyString, nullptr, CString("scroller-base-view-y"));
    scrollerBaseViewYAlt.bind(this, gEmptyString, gEmptyString, nullptr, CString("scroller-base-view-y-alt"));
    spectrumContainer.bind(this, gEmptyString, gEmptyString, nullptr, CString("spectrum-container"));
    // The surface listens to its own full name, so "on-csv-load" and "on-csv-save" fired on it run
    // the CSV handlers.
    listenObject(getFullName(), CString("on-csv-load"), CString("perform-csv-load"));
    listenObject(getFullName(), CString("on-csv-save"), CString("perform-csv-save"));
    return nullptr;
}

CErrorTrace* CControlSurfaceBase::initChilds() {
    // This runs after CView has initialised the children. The window-render listener, the sweep's
    // temporary-point settings and the readout request therefore see them.
    if (CErrorTrace* error = CView::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    listenWindowRender(CString("auto-scroll-timer"));
    sweep.readTempPointSettings(this);
    requestExportedReadouts();
    // The zoom-in label is bound, and made required, only when zooming is enabled.
    if (isZoomingEnabled) {
        zoomInLabel.bind(this, gEmptyString, gEmptyString, nullptr, CString("zoom-in-label"));
        zoomInLabel.isRequired = true;
    }
    // "control-surface-ready" is fired before "colorized-bands-enable-changed". The first error
    // stops the sequence.
    if (CErrorTrace* error = fireEvent(CString("control-surface-ready"), false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = fireEvent(CString("colorized-bands-enable-changed"), false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

void CControlSurfaceBase::requestExportedReadouts() {
    // While isReadoutsPosted stays set, further calls post nothing. Several requests before it is
    // cleared therefore cost one "update-exported-readouts" event.
    if (isReadoutsPosted) return;
    isReadoutsPosted = true;
    CEventParams params;
    runEventBridged(getFullName(), CString("update-exported-readouts"), params);
}

// --- Selection keys ---

CErrorTrace* CControlSurfaceBase::switchSelection() {
    // Nothing happens when a selection exists and the key is unchanged. Otherwise the selection
    // for the key is found, or created and attached, so every key keeps its own selection across
    // switches.
    if (selection != nullptr && selectionKey.compare(wantedSelectionKey) == 0) return nullptr;
    const std::string key = wantedSelectionKey.narrowed().narrowText();
    std::unique_ptr<CControlSurfaceSelection>& slot = selections[key];
    if (!slot) {
        slot = std::make_unique<CControlSurfaceSelection>();
        slot->attach(this);
    }
    CControlSurfaceSelection* old = selection;
    selectionKey = wantedSelectionKey;
    selection = slot.get();
    // For each layer whose selection parameter is active and bridged, the new selection's entries
    // for that layer are replaced by the old selection's picked points on that layer. Other layers
    // keep the new selection's own entries.
    if (old != nullptr && old != selection) {
        for (int32_t l = 0; l < static_cast<int32_t>(layers.size()); ++l) {
            CUIParam* sel = layers[static_cast<size_t>(l)]->paramSel;
            if (sel == nullptr || !sel->isActive() || sel->getBridge() == nullptr) continue;
            auto& list = selection->selected;
            list.erase(std::remove_if(list.begin(), list.end(), [l](CSurfacePointRef r) { return r.layer == l; }),
                       list.end());
            for (CSurfacePointRef r : old->picked)
                if (r.layer == l) selection->add(r, true);
        }
    }
    // purge runs on every switch, including the first one, where there is no old selection.
    selection->purge();
    return nullptr;
}

void CControlSurfaceBase::applyPendingSelect() {
    // Applies a queued point once: it is made current, readouts are requested and the graph point
    // is updated, with errors only logged. Then it is reset to noPoint.
    if (pendingSelect.isNone() || selection == nullptr) return;
    logAndFree(selection->setCurrentPoint(pendingSelect, false));
    requestExportedReadouts();
    logAndFree(updateCurrentGraphPoint(false));
    pendingSelect = noPoint;
}

int32_t CControlSurfaceBase::getFilterModeOfPoint(CSurfacePointRef ref) {
    CSurfaceLayerData* l = layerAt(ref.layer);
    // −1 for a bad layer or a layer without a filter-mode parameter. Otherwise the point's first
    // value is rounded.
    if (l == nullptr || l->paramFilterMode == nullptr) return -1;
    return roundToInt32(l->paramFilterMode->getValue(ref.point, -1)[0]);
}

// --- Extern operations ---

bool CControlSurfaceBase::isPointSelected(CUIParam* param, int32_t element) {
    // With no selection, every point counts as selected.
    return selection == nullptr || selection->isSelected(param, element);
}

double CControlSurfaceBase::getPointX(int32_t point) {
    CSurfaceLayerData* l = currentLayerData();
    // 0 for no current layer or a point outside the records. Otherwise x is clamped to 0..1.
    if (l == nullptr || point < 0 || point >= l->recordCount()) return 0.0;
    return std::clamp(l->points[static_cast<size_t>(point)]->x, 0.0, 1.0);
}

bool CControlSurfaceBase::updateSelectedPoints(int32_t currentPointIndex, std::vector<int32_t>& selected, std::vector<int32_t>& previous) {
    if (selection == nullptr) return false;
    std::vector<int32_t> list;
    CSurfaceLayerData* l = currentLayerData();
    for (CSurfacePointRef r : selection->selected) {
        if (r.layer != currentLayer) continue;
        // Points whose filter mode rounds to 0 are left out. So are points on layers other than
        // the current one.
        if (l != nullptr && l->paramFilterMode != nullptr &&
            roundToInt32(l->paramFilterMode->getValue(r.point, -1)[0]) == 0)
            continue;
        list.push_back(r.point);
    }
    // The caller's current band (a graph's current graph, the sweep's band in sweep mode) joins the list.
    if (currentPointIndex >= 0 && std::find(list.begin(), list.end(), currentPointIndex) == list.end())
        list.push_back(currentPointIndex);
    // The comparison respects order. Example: selected {2,5} and current band 7 give {2,5,7}, so
    // previous becomes {2,5} and the result is true; a second call with the same inputs returns
    // false.
    if (list == selected) return false;
    previous = selected;
    selected = list;
    return true;
}

CErrorTrace* CControlSurfaceBase::onGraphUpdated() {
    // Glued positions are refreshed before the marker, which looks for point marks near the curve.
    if (CErrorTrace* error = glueToGraph()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    updateAddMarker();
    return nullptr;
}

// Glued mode: points sit on the graph's summary curve, and a point whose own curve is steep there is dragged
// more slowly (its weight falls with the slope).
CErrorTrace* CControlSurfaceBase::glueToGraph() {
    auto* g = dynamic_cast<CGraph*>(graph.resolve());
    CSurfaceLayerData* l = currentLayerData();
    // Nothing is done outside glued mode, in simple XY mode, or without a current layer or a graph
    // that is a CGraph.
    if (!isGluedMode || isSimpleXYParamMode || l == nullptr || g == nullptr) return nullptr;
    const double width = areaRect().width, height = areaRect().height;
    // One pixel as a fraction of the width; a width of 200 gives 0.005.
    const double d = 1.0 / width;
    for (int32_t i = 0; i < l->pointCount; ++i) {
        // The loop covers at most the smaller of pointCount and the record count.
        if (i >= l->recordCount()) break;
        CSurfacePoint& p = *l->points[static_cast<size_t>(i)];
        // Curve −1 is the summary curve, on which the glued position lies.
        p.gluedY = g->getCurveValueAt(-1, nullptr, p.rawX, p.rawY);
        bool hasLeft = false, hasRight = false;
        const double left = g->getCurveValueAt(i, &hasLeft, p.rawX - d, 0.0);
        // The right neighbour is asked for only when the left one exists.
        const double right = hasLeft ? g->getCurveValueAt(i, &hasRight, p.rawX + d, 0.0) : 0.0;
        if (hasLeft && hasRight) {
            // The slope, in pixels per pixel across the two samples, is capped at 3. Example: s 0
            // gives weight 1, and s 3 gives √(1/√10) ≈ 0.56.
            const double s = std::min(std::fabs((right * height - left * height) / 2.0), 3.0);
            p.glueWeight = std::sqrt(1.0 / std::sqrt(s * s + 1.0));
        } else {
            p.glueWeight = 1.0;
        }
    }
    // The glued values are marked valid, then points and layout are rerun so the new positions
    // show.
    isGluedValid = true;
    if (CErrorTrace* error = layoutPoints()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = updateLayout()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

// The snap marker: where a press on empty area would add a band, on the graph's curve nearest the pointer.
void CControlSurfaceBase::updateAddMarker() {
    auto* g = dynamic_cast<CGraph*>(graph.resolve());
    CGlobalSettings* settings = globalSettings.resolve();
    CSurfaceLayerData* l = currentLayerData();
    const double width = areaRect().width, height = areaRect().height;
    // Every condition must hold: curve drag adds points, snapping is on, the area is at least 1×1,
    // nothing is hovered or dragged, the pointer is inside, there is no panning, and the current
    // layer is visible.
    const bool shown = settings != nullptr && settings->isCurveDragAddsPoints && isSnapAddBand && width >= 1.0 &&
                       height >= 1.0 && hoverList.empty() && dragPoint.isNone() && g != nullptr && !isMouseOutside &&
                       !isPanning && l != nullptr && l->isVisible;
    if (!shown) {
        // When hidden, the marker is reset to 0, 0 without a repaint.
        addMarkerX = 0.0;
        addMarkerY = 0.0;
        return;
    }
    CPoint pointer;
    getMousePosition(pointer, false, true);
    double x = 0.0, y = 0.0;
    (void)g->findNearestCurvePoint(pointer.x, pointer.y, x, y, isSnapAddBandToCurrent, 12.0);
    double markerX = 0.0, markerY = 0.0;
    // A curve point is kept only when it is not 0, 0 and no point mark lies within 12 pixels of
    // it. Example: (50, 30) on a 200×100 area gives 0.25 and 1 − 0.3 = 0.7.
    if ((x != 0.0 || y != 0.0) && findPointMarkAt(true, false, true, x, y, 12.0) < 0) {
        markerX = x / width;
        markerY = 1.0 - y / height;
    }
    // The tolerance comparison keeps a marker that has not really moved from causing a repaint.
    const bool changed = !isSameControlValue(markerX, addMarkerX) || !isSameControlValue(markerY, addMarkerY);
    addMarkerX = markerX;
    addMarkerY = markerY;
    if (changed) repaint();
}

}  // namespace qel
