// CGraph: a view that draws frequency-response curves over the plot of a control surface: one curve per band
// of a filter response (CFilterResponse), their summary, the weighted curves of the current and the previous
// band, an alternative current curve and an alternative summary from two further responses, and, while the
// surface's colorized bands are on, a fill under each selected band's curve in the band's own colour.
//
// The graph follows the surface's band selection: the current set is drawn fully, the others faintly or not
// at all, and a change fades the curves from their old to their new opacity over "fade-time" seconds of the
// window's frame clock. The surface asks the graph for curve values (glued points) and nearest curve points
// (the snap marker).
//
// Band i of the graph is curve s + i of a response with s spline curves (the response's own band updates map
// bands the same way); spline curves show only in the summary.
//
// Order: init binds the surface, group selector, responses and ruler; initChilds the fade timer and the two
// ranges. Attribute changes, events and geometry only set three flags (frequency range stale, curves dirty,
// summaries stale); preparePaint (UI thread, once per frame) acts on them, rebuilds the curves when dirty and
// fills the draw items, fills before lines; paint (render workers) only runs those items.
//
// Files: CGraph.cpp (set-up, attributes, events, selection and fade, frequency range, painting),
// CGraphCurves.cpp (the curve list and the two queries).
//
// Threads: UI thread, except paint. No lock of its own.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/CClassRegistry.h"
#include "Core/CTarget.h"
#include "UI/CBitmapEffect.h"
#include "UI/CView.h"
#include "UI/Controls/CBandColor.h"

namespace qel {

class CBrush;
class CColor;
class CControlSurfaceExtern;
class CFilterResponse;
class CMinMax;
class CParamGroupSelector;
class CRuler;

// One drawn curve. Records are kept between rebuilds so that their point lists keep their storage.
struct CGraphCurve {
    double fromAlpha = 1.0;  // opacity when the running fade starts
    double toAlpha = 1.0;    // opacity once it has ended
    double brushSize = 1.5;  // window points
    int32_t colorSlot = 5;
    bool isAlternative = false;  // from an alternative response: drawn, never searched
    bool isCurrent = false;      // the main response's curve of the current band
    bool isFlat = false;         // every sample 0 dB, or nothing to show
    bool isColorized = false;    // gets a band fill while colorized bands are on
    bool isPerColumn = true;     // one point per pixel column, ascending x
    bool isSummary = false;
    int32_t key = -1;                  // band index of a main band curve, else -1
    std::vector<CPoint> points;        // window pixels
    std::vector<CPoint> secondPoints;  // relative mode: the summary at the same columns

    void reset();
    int32_t pointCount() const { return static_cast<int32_t>(points.size()); }
};

class CGraph : public CView {
public:
    // Colour slots of the view's colour table.
    enum : int32_t { kSlotCurrent = 0, kSlotCurrentAlt, kSlotSummary, kSlotSummaryAlt, kSlotWeighted, kSlotLine };

    CGraph();
    ~CGraph() override;

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    void paint(CRenderTile* tile) override;
    bool preparePaint() override;

    QEL_ATTR_HANDLER(CGraph, attrAltCurrentGraph)
    QEL_ATTR_HANDLER(CGraph, attrAltCurrentGroup)
    QEL_ATTR_HANDLER(CGraph, attrCurrentGraph)
    QEL_ATTR_HANDLER(CGraph, attrIsRelativeToSummary)
    QEL_ATTR_HANDLER(CGraph, attrIsAllGraphsShown)
    QEL_ATTR_HANDLER(CGraph, attrIsSumIgnoresCurrentGraph)
    QEL_ATTR_HANDLER(CGraph, attrAltSummaryGraph)
    QEL_ATTR_HANDLER(CGraph, attrIsSweepMode)
    QEL_EVENT_PARAM_HANDLER(CGraph, onBandModeChanged)
    QEL_EVENT_HANDLER(CGraph, onColorizedBandsEnableChanged)
    QEL_EVENT_HANDLER(CGraph, onFadeTimer)
    QEL_EVENT_HANDLER(CGraph, onFilterResponseChange)
    QEL_EVENT_HANDLER(CGraph, onGroupChange)
    QEL_EVENT_HANDLER(CGraph, onMinMaxFreqUpdate)
    QEL_EVENT_HANDLER(CGraph, onMinMaxGainUpdate)

    // Makes band i current (in sweep mode the last band), takes the band sets from the surface or keeps them
    // itself, and starts a fade unless the last group change (or init) was less than 0.1 s ago.
    void setCurrentGraph(int32_t index);
    // Maps the visible edges to frequencies and gives the responses one sample per visible pixel column.
    void updateFrequencyRange();
    // The number of bands of a response (its curves after the spline curves); 0 without one.
    static int32_t bandCount(CFilterResponse* response);

    // --- Curves and queries (CGraphCurves.cpp) ---
    [[nodiscard]] CErrorTrace* rebuildCurves();
    // Appends at most one curve: response index 0 is the summary, i + 1 band i.
    void addCurve(CFilterResponse* response, int32_t responseIndex, bool weighted, int32_t key);
    // The nearest point of the summary curve (or, with toCurrent, of the current band's curves) to q, both
    // relative to the total rectangle's origin; the distance in window pixels. Without a search (empty
    // list, degenerate view) the largest distance comes back unscaled and nearest is (0, 0).
    double findNearestCurvePoint(double qx, double qy, double& nearestX, double& nearestY, bool toCurrent,
                                 double largestDistance);
    // The height (0 bottom, 1 top of the total rectangle) of the summary curve (key -1) or of band key's curve
    // at x (fraction of the total width), Catmull-Rom between samples; the default when there is none.
    double getCurveValueAt(int32_t key, bool* found, double x, double defaultValue);

    int32_t curveCount() const { return curveTotal; }
    CGraphCurve& curveAt(int32_t i) { return *curves[static_cast<size_t>(i)]; }
    int32_t drawItemCount() const { return drawTotal; }
    const CBitmapEffect& drawItemAt(int32_t i) const { return drawItems[static_cast<size_t>(i)]; }

    // --- The record ---
    double brushSizeCurrent = 0.0;
    double brushSizeSummary = 0.0;
    double brushSizeWeighted = 0.0;
    CBandColorList bandColors;
    double colorizedBandsOpacity = 0.0;
    double colorizedBandsOpacityDamping = 0.0;
    const CColor* colorModifier = nullptr;
    int32_t altCurrentGraph = 0;
    int32_t altCurrentGroup = 0;
    int32_t currentGraph = -1;
    std::vector<int32_t> currentSet;
    CTarget<CControlSurfaceExtern*> controlSurface;
    std::vector<const CBrush*> curveBrushes;
    std::vector<const CColor*> curveColors;
    std::vector<double> curveFillOpacities;
    double fadeProgress = 1.0;
    double fadeTime = 0.0;
    CTarget<CObject*> fadeTimer;
    double fadeStartTime = 0.0;
    CPoint visibleOrigin;
    double lastGroupChangeTime = 0.0;
    bool isEmptyFilterResponseShown = false;
    bool isFading = false;
    bool isRelativeToSummary = false;
    bool isAllGraphsShown = false;
    bool isSumIgnoresCurrentGraph = false;
    bool isSweepMode = false;
    bool isUseWeights = false;
    CTarget<CMinMax*> minMaxFreq;
    CTarget<CMinMax*> minMaxGain;
    bool isFrequencyRangeStale = true;
    bool isCurvesDirty = true;
    bool isSummaryStale = false;
    CParamGroupSelector* groupSelector = nullptr;
    int32_t previousGraph = -1;
    std::vector<int32_t> previousSet;
    CTarget<CFilterResponse*> filterResponse;
    CTarget<CFilterResponse*> filterResponseAltCurrent;
    CTarget<CFilterResponse*> filterResponseAltSummary;
    int32_t altSummaryGraph = 0;
    double zeroLevel = 0.0;
    CTarget<CRuler*> zeroLevelRuler;

private:
    void markCurvesDirty();
    // Takes a curve record for the list, reusing one of an earlier rebuild.
    CGraphCurve& appendCurve();
    CBitmapEffect& appendDrawItem();
    static bool contains(const std::vector<int32_t>& set, int32_t value);

    std::vector<std::unique_ptr<CGraphCurve>> curves;
    int32_t curveTotal = 0;
    std::vector<CBitmapEffect> drawItems;
    int32_t drawTotal = 0;
};

// The graph's class table ("ui:graph"). The product's schemes create no graph, so its class tables leave it
// out; a scheme that wants one registers this table first.
extern const CClassTableEntry gGraphClassTable[];

// Registers gGraphClassTable once per process; later calls do nothing and return null.
[[nodiscard]] CErrorTrace* registerGraphClasses();

}  // namespace qel
