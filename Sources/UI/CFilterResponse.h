// CFilterResponse ("ui:filter-response"): the magnitude responses that a graph display draws, computed from
// the sections that filter generators (CAudioFilterGenArray) make of the filters' parameter values.
//
// One curve per spline filter ("spline-filters", curves 0 .. s-1) and one per element of the per-band
// parameters (curve s + e for element e), each a list of dB values over the logarithmic grid that the
// display sets with setRange, plus the summary (the curves added in dB) and, per curve, a weighted curve
// that mixes the filter with a flat response by the band level its meter listeners report.
//
// Lazy: sources of change only mark what they invalidate (sample rate and range: everything; a type or
// per-band parameter: the elements it changed; a spline parameter: its curve; band levels: weights) and
// raise "update"; the curves are computed when the display reads them and only when marked.
//
// Sections are evaluated on cached cosine and sine tables of the grid; FIR sections are spread over
// worker threads in 32 chunks while the calling thread takes chunks too (CFilterResponseEval.cpp).
//
// Threads: UI thread only; the FIR workers run only inside evaluateSection, which waits for them.
#pragma once
#include <cstdint>

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

// 10 / ln 10: dB of a power.
inline constexpr double kFilterPowerDb = 4.3429448190325175;

class CSampleRateMonitor;
class CUIParam;
class CWindowSharedData;

// Sets the count of a double array to n, every value `fill`; the storage grows once, beforehand.
void setDoubleCount(CDoubleArray& array, int32_t n, double fill = 0.0);

// One curve, with what makes it stale.
struct CFilterResponseCurve : public CCheckedObject {
    bool dirty = true;
    bool weightDirty = false;
    double dataTime = 0.0;    // audio-stream time of the newest band update applied
    double updateTime = 0.0;  // UI time at which it arrived
    double weight = 1.0;
    CDoubleArray power;     // linear power gain per point below half the sample rate
    CDoubleArray response;  // the same in dB
    CDoubleArray weighted;  // weighted dB curve, empty while the plain one is shown
};

// Cosine and sine of w and 2w at every point of the current grid.
struct CFilterResponseGrid {
    CDoubleArray cosW;
    CDoubleArray sinW;
    CDoubleArray cos2W;
    CDoubleArray sin2W;
    int32_t pointCount = 0;
    double start = 0.0;
    double ratio = 0.0;
};

class CFilterResponse : public CObject, public CUIParamUpdateHandler, public CLevelMeterListenerOwner {
public:
    // The most curves a response keeps, whatever its count parameter says.
    static constexpr int32_t kMaxCurves = 1024;

    CFilterResponse() = default;
    ~CFilterResponse() override;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    // "sample-rate-change": everything becomes dirty.
    QEL_EVENT_HANDLER(CFilterResponse, invalidateAll)
    static void registerEvents(CClassMeta* meta);

    // CUIParamUpdateHandler.
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t first, int32_t count) override;

    // CLevelMeterListenerOwner: band values stay linear.
    bool isRawData() override { return true; }
    void onBandUpdate(int32_t listenerIndex, int32_t band, double time) override;

    // --- For the display ---
    // The grid: pointCount points from lowFrequency to highFrequency Hz. Marks everything when any differs.
    void setRange(int32_t newPointCount, double newLowFrequency, double newHighFrequency);
    // The dB curve, computed when dirty; null outside the curves or when empty.
    CDoubleArray* getCurve(int32_t index);
    // The weighted curve (or the plain one when the weight is near 1); null when stale or empty.
    CDoubleArray* getWeightedCurve(int32_t index);
    // The curves added in dB (all but the last with excludeLast); null without curves.
    CDoubleArray* getSummary(bool excludeLast);
    int32_t getCurveCount() const { return curveCount; }
    // For a display that retires a band itself: the curve's last activity time and weight (the weighted
    // curve is rebuilt at the next read). Outside the curves nothing happens. The summary is marked stale
    // through summaryDirty.
    void setCurveActivity(int32_t index, double updateTime, double weight);
    int32_t getSplineCount() const { return splineNames.count(); }

    // --- Evaluation (CFilterResponseEval.cpp) ---
    // Adds (or with assign, stores) the section's power gain at the n points start * ratio^k to power and
    // its dB value to response. Shapes other than first order, second order and FIR change nothing.
    void evaluateSection(const CFilterSection& section, double* power, double* response, int32_t n, bool assign,
                         double start, double ratio);
    void updateGridCache(int32_t n, double start, double ratio);
    // A curve's first- and second-order sections multiply their bounded powers into one gain per point, so
    // that the curve takes one logarithm per point instead of one per section. False (nothing done) for
    // other shapes and for a single point.
    bool multiplyRecursiveSection(const CFilterSection& section, double* gain, int32_t n, double start,
                                  double ratio);
    // FIR workers beside the calling thread for a number of processors: none up to 2, one for 3 to 5, at
    // most eight.
    static int32_t firWorkerCount(int32_t processors);

    // Processors to plan FIR workers for; 0 takes the machine's count.
    int32_t processorCount = 0;
    // FIR evaluations with fewer taps x points than this run on the calling thread alone: starting the
    // workers costs about as much as 16,384 taps x points (some 30 us). The results are the same either way.
    int64_t firParallelWork = 16384;

    int32_t filterCount = 1;
    bool summaryDirty = true;
    CUIParam* countParam = nullptr;
    CNameMap<int32_t> genNameMap;
    CUIParam* typeParam = nullptr;
    CTarget<CAudioFilterGenArray*> genArray;
    CTarget<CAudioFilterGenArray*> genArrayPoints;
    double inactiveTimeout = 0.0;
    CByteArray splineFlags;
    double highFrequency = 1.0;
    double lowFrequency = 0.1;
    CPtrArray<CUIParam> params;
    int32_t paramCount = 0;
    int32_t pointCount = 0;
    CStringArray splineNames;
    CTarget<CSampleRateMonitor*> sampleRateMonitor;
    CDoubleArray summary;
    CTarget<CWindowSharedData*> windowData;
    CFilterResponseGrid grid;

private:
    // Raises "update"; a listener's error is logged and dropped.
    void raiseUpdateLogged();
    void recountCurves();
    void resizeCurves(int32_t n);
    void computeCurve(int32_t index);
    void rebuildWeightedCurve(int32_t index);
    void computeIfDirty(int32_t index);
    void markAll();
    double sampleRate();
    double uiTime();
    void logWithName(const char* text);

    CPtrArray<CFilterResponseCurve> curves;
    int32_t curveCount = 0;
    CDoubleArray values;
    CDoubleArray recursiveGain;
    // Whether the cached summary left out the last curve.
    bool summaryExcludesLast = false;
    // setRange got a grid that cannot be built; curves stay empty until a usable one arrives.
    bool rangeRefused = false;
};

}  // namespace qel
