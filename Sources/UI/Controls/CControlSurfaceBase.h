// CControlSurfaceBase: the model part of the control surface ("ui:control-surface"). Every layer is a list
// of points that mirror elements of UI parameters bound to a CControlSurfaceLayer child: one element of
// each per-point parameter per point, the point count from the layer's count parameter (or, in simple-xy
// mode, the xy parameter's element count).
//
// Reading: parameter changes arrive through the layer objects and are read into the points
// (onLayerParamChanged). Writing: edits mark points dirty; flushPendingChanges writes runs of consecutive
// elements, each parameter added to the change group, whose commit names the undo step. During a gesture the
// editable layers' parameters hold their notifications (holdParamChanges) until a one-shot timer releases
// them.
//
// Files: CControlSurfaceBase.cpp (set-up, binding, extern operations, selection keys), CControlSurfaceMapping.cpp
// (coordinates, hit tests, labels, order), CControlSurfaceRead.cpp (parameters into points),
// CControlSurfaceWrite.cpp (points into parameters, counts), CControlSurfaceEdit.cpp (adding, removing,
// resetting, freeform drawing, filter types, holding notifications).
//
// Threads: UI thread only; no locks.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "UI/CAudioClientLink.h"
#include "UI/CDragInfo.h"
#include "UI/CParamBridgeClient.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/CControlSurfaceStructs.h"
#include "UI/Controls/CControlSurfaceSweep.h"

namespace qel {

class CGlobalSettings;
class CDynamicPalette;

// The largest point count a slider layer can show without growing its tables; they grow past it.
inline constexpr int32_t kSurfaceSliderRows = 30;

class CControlSurfaceBase : public CControlSurfaceStructs {
public:
    CControlSurfaceBase();
    ~CControlSurfaceBase() override;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    // Removes the change group's open undo record while its parameters and the client still exist.
    void unlistenAll() override;

    // --- Extern operations ---
    bool isPointSelected(CUIParam* param, int32_t element) override;
    bool isColorizedBandsEnabled() override { return isColorizedBandsOn; }
    double getPointX(int32_t point) override;
    bool updateSelectedPoints(int32_t currentPointIndex, std::vector<int32_t>& selected, std::vector<int32_t>& previous) override;
    [[nodiscard]] CErrorTrace* onGraphUpdated() override;

    virtual void updateScrollOffsets() {}
    [[nodiscard]] virtual CErrorTrace* layoutPoints() { return nullptr; }

    // --- Set-up and binding (CControlSurfaceBase.cpp) ---
    void requestExportedReadouts();
    [[nodiscard]] CErrorTrace* switchSelection();
    void applyPendingSelect();
    int32_t getFilterModeOfPoint(CSurfacePointRef ref);
    [[nodiscard]] CErrorTrace* glueToGraph();
    void updateAddMarker();
    CParamBridgeClient* getClient();
    // Marks the layout area for delivery and queues it, which repaints the surface.
    void queueLayoutUpdate();
    void repaint();
    double displayScale() const { return windowScale(); }
    CSurfaceLayerData* layerAt(int32_t index) const;
    CSurfaceLayerData* currentLayerData() const { return layerAt(currentLayer); }
    bool isValidRef(CSurfacePointRef ref) const;

    // --- Mapping and hit tests (CControlSurfaceMapping.cpp) ---
    double normalizedToPosition(int32_t axis, int32_t layer, double p);
    double positionToNormalized(int32_t axis, int32_t layer, double x);
    void clampPosition(double& x, double& y) const;
    CSurfacePoint* getPoint(CSurfacePointRef ref);
    int32_t findPointMarkAt(bool editableOnly, bool xOnly, bool ignoreRect, double x, double y, double maxDistance);
    int32_t findSegmentAt(bool editableOnly, double x, double y);
    static bool pointsDiffer(double x0, double y0, double x1, double y1);
    bool isInsideSelectionRect(double x, double y) const;
    void updateHover(double x, double y);
    CString getPointLabel(CSurfacePointRef ref);
    void rebuildPointOrder(int32_t layer);
    double autoFilterTypeAt(int32_t layer, double normalizedX);
    int32_t findLayerByName(const CString& name) const;
    int32_t getLayerGroup(int32_t layer) const;
    bool isMarkLayerHittable(int32_t layer) const;
    bool getCurrentPointPosition(double& x, double& y);
    void projectOnSegment(const CSurfaceSegment& segment, double x, double y, double& fraction, double& length) const;

    // --- Reading parameters (CControlSurfaceRead.cpp) ---
    [[nodiscard]] CErrorTrace* onLayerParamChanged(int32_t layer, CUIParam* param, int32_t first, int32_t count);
    void readPointFromParams(CSurfacePointRef ref, CUIParam* param, bool& xChanged);
    [[nodiscard]] CErrorTrace* setLayerPointCount(int32_t layer, int32_t count);
    void installLayerPoints(int32_t layer, std::vector<CSurfacePoint>& declared);
    void reloadLayer(int32_t layer);
    int32_t addLayer(const CString& name);
    void updateLayerActivity(int32_t layer);
    void deactivateLayer(int32_t layer);
    void refreshSliderCache();
    void setLayerColorSwatch(int32_t layer, CObject* swatch);
    void setFreeformThreshold(int32_t layer, double value);
    void setFreeformPointCount(int32_t layer, int32_t value);
    void setLayerDragSegments(int32_t layer, bool value);
    void setLayerEditable(int32_t layer, bool value);
    void setLayerSorted(int32_t layer, bool value);
    void setLayerVertical(int32_t layer, bool value);
    void setLayerVisible(int32_t layer, bool value);

    // --- Writing parameters (CControlSurfaceWrite.cpp) ---
    using CPendingValues = std::map<CUIParam*, std::map<int32_t, CUIParamValue>>;
    void markPointDirty(CSurfacePointRef ref);
    void markLayerDirty(int32_t layer);
    // Virtual so that a test can make it fail mid-gesture.
    [[nodiscard]] virtual CErrorTrace* flushPendingChanges();
    void collectPointValues(int32_t layer, int32_t point, CPendingValues& pending, std::set<int32_t>& toSort);
    [[nodiscard]] CErrorTrace* writeSortedXYPoints(int32_t layer, bool sort, int32_t group, const double* extra);
    [[nodiscard]] CErrorTrace* getPointCount(int32_t layer, int32_t& count, int32_t& largest, int32_t group);

    // --- Editing (CControlSurfaceEdit.cpp) ---
    [[nodiscard]] CErrorTrace* addPoint(int32_t layer, bool sweep, int32_t group, double vx, double vy);
    [[nodiscard]] CErrorTrace* removePoint(CSurfacePointRef ref, bool sweep, int32_t group, bool commit,
                                           const std::vector<int32_t>* groups);
    [[nodiscard]] CErrorTrace* resetEndPointY(CSurfacePointRef ref);
    void resetPointAt(bool alsoLinked, double vx, double vy);
    void resetPointParams(CSurfaceLayerData& layer, int32_t point, int32_t undoId);
    double snapBandwidth(int32_t layer, double x, double defaultWidth);
    [[nodiscard]] CErrorTrace* setFreeformDrawing(int32_t layer, bool on);
    [[nodiscard]] CErrorTrace* toggleFilterType(CSurfacePointRef ref, bool enableOnly, bool commit, bool& reglue);
    [[nodiscard]] CErrorTrace* updateCurrentGraphPoint(bool force);
    [[nodiscard]] CErrorTrace* showBandTypePopup(double vx, double vy);
    void holdParamChanges();
    [[nodiscard]] CErrorTrace* startUnholdTimer();
    [[nodiscard]] CErrorTrace* releaseHeldChanges();

    // --- Cursor read-outs (CControlSurfaceReadout.cpp) ---
    [[nodiscard]] CErrorTrace* updateExportedReadouts();
    [[nodiscard]] CErrorTrace* updateDbDeltaReadout();

    // --- The record ---
    CSurfacePointRef savedCurrentPoint;
    CSurfacePointRef currentPoint;
    CSurfacePointRef pendingSelect;
    double plotLeft = 0.0;
    double plotTop = 0.0;
    double plotWidth = 0.001;
    double plotHeight = 0.001;
    std::vector<CAddBandAutoType> addBandAutoTypes;
    double scrollOffsetX = 0.0;
    double scrollOffsetY = 0.0;
    double brushSizeHorizonSegment = 0.0;
    double brushSizeHoveredSegment = 0.0;
    double brushSizeSegment = 0.0;
    int32_t crosshairClipIds[2] = {-1, -1};
    CDragInfo drag;
    CSurfacePointRef dragPoint;
    double dragGrabOffsetX = 0.0;
    double dragGrabOffsetY = 0.0;
    std::vector<std::pair<double, double>> dragStarts;
    int32_t dragSegment = -1;
    double dragSegmentFraction = 0.0;
    std::vector<std::unique_ptr<CSurfacePointMark>> pointMarks;
    std::vector<CSliderCacheEntry> sliderCache;
    CTarget<CDynamicPalette*> palette;
    const CSurfacePointRef noPoint{};
    double freehandRightButtonDelta = 0.0;
    CTarget<CGlobalSettings*> globalSettings;
    CTarget<CObject*> graph;
    std::vector<std::unique_ptr<CTarget<CObject*>>> hairlineViews;
    CSurfacePointRef hoverPoint;
    std::vector<CSurfacePointRef> hoverList;
    int32_t hoverSegment = -1;
    CSurfacePointRef hoverSliderPoint;
    CTarget<CObject*> interfaceClient;
    bool isBandHidingEnabled = false;
    bool isColorizedBandsOn = false;
    bool isCopyFreqToClipboard = false;
    bool isCrosshairShown = false;
    bool isDblclickAddPoint = false;
    bool isDragSegmentReordered = false;
    bool isDragMoving = false;
    bool isDrawSegments = false;
    bool isExportX = false, isExportY = false, isExportBw = false, isExportDyn = false;
    bool isFreeformStroke = false;
    bool isFreehandModeAllowed = false;
    bool isGainShown = false;
    bool isGluedMode = false;
    bool isGluedValid = false;
    bool isMouseOutside = true;
    bool isReadoutPositionFixed = false;
    bool isScaleMultiplePoints = false;
    bool isSelectionRectDrag = false;
    bool isSelectionAreaEnabled = false;
    bool isShadowHidden = true;
    bool isBulkLoaded = false;
    bool isRebuildSuppressed = false;
    bool isSimpleXYIgnoreMinMax = false;
    bool isSimpleXYParamMode = false;
    bool isSliderMode = false;
    bool isSnapAddBand = false;
    bool isSnapAddBandToCurrent = false;
    bool isSweepingEnabled = false;
    bool isZoomingEnabled = false;
    bool isPanning = false;
    bool isTwoButtonDrag = false;
    bool isCtrlTwoButtonDrag = false;
    CSurfacePointRef addedPoint;
    std::vector<std::unique_ptr<CSurfaceLayerData>> layers;
    std::vector<CPendingMove> pendingMoves;
    CTarget<CColorSwatch*> colorSwatch;
    int32_t currentLayer = 0;
    double maxDistToSegment = 0.0;
    int32_t maxPointNumberShown = 0;
    int32_t maxPointNumberShownGroups = 0;
    double minDistToSegmentVertex = 0.0;
    bool isScrollOffsetsChanged = false;
    bool needsRebuild = false;
    bool isReadoutsPosted = false;
    bool isLayoutDirty = false;
    CUIParamChangeGroup changeGroup;
    std::vector<std::unique_ptr<CTarget<CObject*>>> pointNumberViews;
    // Slider rows: room for kSurfaceSliderRows, grown to the largest point count a layer shows.
    std::vector<CSliderColumn> sliderColumns;
    int32_t sliderCount = 0;
    std::vector<std::pair<int32_t, int32_t>> sliderPixelPos;
    std::vector<CRect> sliderRects;
    std::vector<CSurfacePointRef> sliderRefs;
    int32_t lastVertical = 0;
    std::vector<std::unique_ptr<CTarget<CObject*>>> rulers;
    CTarget<CView*> scrollerBaseViewX;
    CTarget<CView*> scrollerBaseViewY;
    CTarget<CView*> scrollerBaseViewYAlt;
    std::vector<std::unique_ptr<CSurfaceSegment>> segments;
    CControlSurfaceSelection* selection = nullptr;
    CRect selectionRect;
    int32_t selectionRectClipId = -1;
    std::pair<int32_t, int32_t> selectionRectEdges[4] = {};
    double rectStartX = 0.0, rectStartY = 0.0, rectEndX = 0.0, rectEndY = 0.0;
    bool isZoomRect = false;
    CTarget<CView*> zoomInLabel;
    CString selectionKey;
    CString wantedSelectionKey;
    std::map<std::string, std::unique_ptr<CControlSurfaceSelection>> selections;
    double addMarkerX = 0.0;
    double addMarkerY = 0.0;
    CTarget<CObject*> spectrumContainer;
    CControlSurfaceSweep sweep;
    std::map<int32_t, bool> dirtyLayers;
    std::map<int32_t, std::set<int32_t>> dirtyPoints;
    CTarget<CObject*> holdTimer;
    CTarget<CObject*> updateTimer;

    // The layer area's rectangle in window pixels as last delivered.
    const CRect& areaRect() const { return lastTotalRect; }

protected:
    static void logAndFree(CErrorTrace* error);

private:
    CAudioClientLink clientLink;
};

}  // namespace qel
