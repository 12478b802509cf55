/*
 * Computes the dB magnitude curves of one filter display, lazily. Parameter callbacks, band-level
 * updates, sample-rate events and setRange only set dirty flags and raise "update". getCurve,
 * getWeightedCurve and getSummary then rebuild only what is marked, through computeIfDirty and
 * computeCurve. The curves array holds the spline curves first (indices 0 .. s-1) and the per-band
 * curves after them. recountCurves sizes that array from the spline names plus the band count.
 * computeCurve feeds each generator through two pieces of shared state: `values`, indexed like
 * `params`, and `genNameMap`, which maps generator names to those indices.
 */
#include "UI/CFilterResponse.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Core/CErrorTraceMacros.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CParamBridge.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CUIParam.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

// 20 / ln 10: dB of a magnitude.
constexpr double kMagnitudeDb = 8.685889638065035;
// The rate assumed while the audio side has not told one.
constexpr double kFallbackSampleRate = 44100.0;

// Rounds to the nearest integer. Results outside the int32 range, and NaN (both comparisons fail),
// give -1: 2.5 gives 3, 3e9 gives -1.
int32_t roundToInt(double x) {
    const double r = std::round(x);
    return r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : -1;
}

}  // namespace

// When the count differs, the array is cleared and refilled with n copies after one growth. When
// it matches, the values are overwritten in place, so the storage is reused.
void setDoubleCount(CDoubleArray& array, int32_t n, double fill) {
    if (array.count() != n) {
        array.clear();
        array.storage().growToHold(n);
        for (int32_t k = 0; k < n; ++k) array.add(fill);
        return;
    }
    double* items = array.items();
    for (int32_t k = 0; k < n; ++k) items[k] = fill;
}

// The curves are allocated with new in resizeCurves, so shrinking to zero deletes every one this
// object owns.
CFilterResponse::~CFilterResponse() { resizeCurves(0); }

void CFilterResponse::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    // init makes the sample-rate monitor raise this event name on its own "update", so every rate
    // change ends in invalidateAll.
    meta->addEventHandler(CString("sample-rate-change"), &invalidateAllThunk);
}

CErrorTrace* CFilterResponse::init() {
    // The base init runs first; its error is returned with this file, line and the object's name
    // added.
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    windowData.bind(this, CString("ui.window-shared-data"), gEmptyString, nullptr, gEmptyString);
    windowData.isRequired = true;
    // The listener is registered before the bind, forwarding the monitor's "update" as
    // "sample-rate-change".
    sampleRateMonitor.addListener(CString("update"), CString("sample-rate-change"));
    sampleRateMonitor.bind(this, gEmptyString, gEmptyString, nullptr, CString("sample-rate-monitor"));
    sampleRateMonitor.isRequired = true;
    genArray.bind(this, gEmptyString, gEmptyString, nullptr, CString("gen-array"));
    genArray.isRequired = true;
    genArrayPoints.bind(this, gEmptyString, gEmptyString, nullptr, CString("gen-array-points"));
    inactiveTimeout = getAttrDouble("inactive-timeout");
    const int32_t count = getAttrInt("filter-count");
    // A count below 2, including zero or a negative one, gives 1, and a count above kMaxCurves is
    // cut: 5 stays 5, 2000 becomes 1024.
    filterCount = count < 2 ? 1 : std::min(count, kMaxCurves);
    highFrequency = 1.0;
    lowFrequency = 0.1;
    summaryDirty = true;
    pointCount = 0;
    // The names fix how many curves come first as spline curves. Without any, the count is first
    // set when parameters register.
    getAttrString("spline-filters").split(splineNames, ' ', true, true);
    if (splineNames.count() > 0) recountCurves();
    return nullptr;
}

CErrorTrace* CFilterResponse::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(initOwner(this), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CFilterResponse::raiseUpdateLogged() {
    // The error is logged and freed here, so the event handlers that call this still return
    // nullptr.
    if (CErrorTrace* error = fireEvent(CString("update"), false)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

void CFilterResponse::logWithName(const char* text) {
    const CString& name = getFullName();
    if (name.isEmpty())
        writeLogLine(text, true);
    else
        writeLogLinef("%s // %s", text, name.narrowed().narrowText());
}

// Only dirty flags are set. computeIfDirty later sets weightDirty, so the weighted curves follow.
void CFilterResponse::markAll() {
    summaryDirty = true;
    for (int32_t i = 0; i < curveCount; ++i) curves[i]->dirty = true;
}

CErrorTrace* CFilterResponse::invalidateAll() {
    markAll();
    raiseUpdateLogged();
    return nullptr;
}

// --- Parameters ---

CErrorTrace* CFilterResponse::onUIParamRegistered(CUIParam* param) {
    // The count and type parameters are kept by name. Any other parameter with a "genname" gets
    // the next index in params and splineFlags, and genNameMap maps that name to the index for the
    // generators.
    const CString name = param->getShortName();
    if (name == "filter-count-param") {
        countParam = param;
    } else if (name == "filter-type-param") {
        typeParam = param;
    } else {
        const CString& genName = param->getAttrString("genname");
        if (!genName.isEmpty()) {
            const int32_t index = paramCount;
            const bool isSpline = param->getAttrBool("is-spline");
            params.add(paramCount, param);
            int32_t flagCount = index;
            splineFlags.add(flagCount, isSpline ? 1 : 0);
            genNameMap.getOrAdd(genName)->value = index;
            const int32_t s = splineNames.count();
            // Spline parameters must be registered first. With s = 2, indices 0 and 1 must be
            // spline and index 2 onward must not, so a spline parameter at index 3 logs.
            if (isSpline ? index >= s : index < s) {
                const CString text = CString("Invalid filter '") + genName + CString("' precedence.");
                logWithName(text.narrowed().narrowText());
            }
        }
    }
    // A registration can bring the count parameter or an inactive parameter, and either one
    // changes the curve count.
    recountCurves();
    return nullptr;
}

CErrorTrace* CFilterResponse::onUIParamActivated(CUIParam* /*param*/) {
    recountCurves();
    return nullptr;
}

CErrorTrace* CFilterResponse::onUIParamDeactivated(CUIParam* /*param*/) {
    recountCurves();
    return nullptr;
}

// The count parameter recounts the curves, and a spline parameter marks only its own curve. The
// type parameter or a per-band parameter marks band curves s + first onward, count of them, or
// every band curve when count <= 0.
CErrorTrace* CFilterResponse::onUIParamChanged(CUIParam* param, int32_t first, int32_t count) {
    const int32_t s = splineNames.count();
    if (param == countParam) {
        recountCurves();
        return nullptr;
    }
    if (param != typeParam) {
        int32_t index = -1;
        for (int32_t j = 0; j < paramCount; ++j)
            if (params[j] == param) index = j;
        if (index < 0) return nullptr;
        if (splineFlags[index] != 0) {
            // Spline parameters share their index with their curve, as the precedence check in
            // registration requires.
            if (index < curveCount) curves[index]->dirty = true;
            summaryDirty = true;
            raiseUpdateLogged();
            return nullptr;
        }
    }
    if (count > 0) {
        // In 64 bits: a first element near the int range must not wrap into the curves.
        const int64_t begin = std::max<int64_t>(int64_t(s) + first, s);
        const int64_t end = std::min<int64_t>(curveCount, int64_t(s) + first + count);
        for (int64_t i = begin; i < end; ++i) curves[int32_t(i)]->dirty = true;
    } else {
        for (int32_t i = s; i < curveCount; ++i) curves[i]->dirty = true;
    }
    summaryDirty = true;
    raiseUpdateLogged();
    return nullptr;
}

// The band count comes from the active count parameter, rounded and clamped to [0, kMaxCurves], or
// else from filterCount. With s = 1 and a value of 3.6, n = 5. Any inactive registered parameter
// drops n to 0, deleting all curves.
void CFilterResponse::recountCurves() {
    const int32_t s = splineNames.count();
    double c = filterCount;
    if (countParam != nullptr && countParam->isActive() && countParam->getCurrentGroup() >= 0) {
        // Clamped in double: a negative, huge or missing count must not reach the conversion.
        const double v = std::round(countParam->getValue(0, -1)[0]);
        c = v >= 0.0 ? std::min(v, double(kMaxCurves)) : 0.0;
    }
    int32_t n = s + int32_t(c);
    for (int32_t j = 0; j < paramCount; ++j)
        if (!params[j]->isActive()) n = 0;
    // An unchanged count neither marks nor raises anything.
    if (n == curveCount) return;
    resizeCurves(n);
    summaryDirty = true;
    raiseUpdateLogged();
}

// Shrinking deletes from the end. Growing appends new curves, which start dirty, while the
// existing ones keep their data.
void CFilterResponse::resizeCurves(int32_t n) {
    while (curveCount > n) delete curves[--curveCount];
    while (curveCount < n) curves.add(curveCount, new CFilterResponseCurve());
}

// --- Band levels ---

void CFilterResponse::onBandUpdate(int32_t listenerIndex, int32_t band, double time) {
    const int32_t s = splineNames.count();
    // Band -1 makes every band curve flat again: weight 1.
    if (band == -1) {
        for (int32_t i = s; i < curveCount; ++i) {
            curves[i]->weight = 1.0;
            curves[i]->weightDirty = true;
        }
        raiseUpdateLogged();
        return;
    }
    // The sum is in 64 bits so that a huge band cannot wrap to a valid index.
    const int64_t b = int64_t(s) + band;
    const bool valid = band >= 0 && b < curveCount;
    if (valid) {
        CFilterResponseCurve* curve = curves[int32_t(b)];
        // An update that arrives after a newer one is stale.
        if (time < curve->dataTime) return;
        curve->dataTime = time;
        curve->updateTime = uiTime();
    }
    if (listenerIndex < 0 || size_t(listenerIndex) >= listeners.size()) return;
    CLevelMeterListener* listener = listeners[size_t(listenerIndex)];
    const int32_t m = listener->bandCount();
    if (m == 0) return;
    for (int32_t j = 0; j < m && s + j < curveCount; ++j)
        curves[s + j]->weight = listener->bandHasData[size_t(j)] != 0 ? listener->bandValue[size_t(j)] : 1.0;
    for (int32_t i = s + m; i < curveCount; ++i) curves[i]->weight = 1.0;
    if (valid) curves[int32_t(b)]->weightDirty = true;
    raiseUpdateLogged();
}

// --- Display ---

void CFilterResponse::setCurveActivity(int32_t index, double updateTime, double weight) {
    // An index outside the curves does nothing.
    if (index < 0 || index >= curveCount) return;
    CFilterResponseCurve* curve = curves[index];
    curve->updateTime = updateTime;
    curve->weight = weight;
    curve->weightDirty = true;
}

void CFilterResponse::setRange(int32_t newPointCount, double newLowFrequency, double newHighFrequency) {
    // An identical range does nothing; any difference marks everything, even when it is refused.
    if (newPointCount == pointCount && newLowFrequency == lowFrequency && newHighFrequency == highFrequency) return;
    pointCount = newPointCount;
    lowFrequency = newLowFrequency;
    highFrequency = newHighFrequency;
    // A grid needs two points and 0 < low < high, all finite: anything else would divide by zero, take the
    // logarithm of zero or size the curves from an infinite count.
    const bool usable = pointCount == 0 || (pointCount >= 2 && std::isfinite(lowFrequency) &&
                                            std::isfinite(highFrequency) && lowFrequency > 0.0 &&
                                            highFrequency > lowFrequency);
    // The refusal is logged once per run of unusable ranges, because rangeRefused stays set until
    // a usable range arrives. Examples of a refused range are 1 point, or a low frequency of 0.
    if (!usable && !rangeRefused)
        writeLogLinef("CFilterResponse :: invalid range %d points, %g to %g Hz // %s", pointCount, lowFrequency,
                      highFrequency, getFullName().narrowed().narrowText());
    rangeRefused = !usable;
    markAll();
    raiseUpdateLogged();
}

void CFilterResponse::computeIfDirty(int32_t index) {
    CFilterResponseCurve* curve = curves[index];
    if (!curve->dirty) return;
    // The dirty flag is cleared before computing. weightDirty is set so that the weighted curve is
    // rebuilt from the new response.
    curve->dirty = false;
    curve->weightDirty = true;
    computeCurve(index);
}

CDoubleArray* CFilterResponse::getCurve(int32_t index) {
    if (index < 0 || index >= curveCount) return nullptr;
    computeIfDirty(index);
    CFilterResponseCurve* curve = curves[index];
    // An empty response (no grid, no generator, or a refused range) gives null.
    return curve->response.count() > 0 ? &curve->response : nullptr;
}

CDoubleArray* CFilterResponse::getWeightedCurve(int32_t index) {
    if (index < 0 || index >= curveCount) return nullptr;
    CFilterResponseCurve* curve = curves[index];
    // With a timeout of 2 and updateTime 10, a UI time of 12.5 gives null. A curve that has never
    // been updated has updateTime 0, so it goes null once the clock passes the timeout.
    if (uiTime() - inactiveTimeout > curve->updateTime) return nullptr;
    computeIfDirty(index);
    if (curve->weightDirty) {
        curve->weightDirty = false;
        rebuildWeightedCurve(index);
    }
    if (curve->weighted.count() > 0) return &curve->weighted;
    // A weight of 0.99 or more leaves the weighted curve empty, and the plain curve is returned
    // instead.
    return curve->response.count() > 0 ? &curve->response : nullptr;
}

CDoubleArray* CFilterResponse::getSummary(bool excludeLast) {
    if (curveCount == 0) return nullptr;
    for (int32_t i = 0; i < curveCount; ++i) computeIfDirty(i);
    // The cached sum is of one set of curves: asking for the other set sums again.
    if (!summaryDirty && summaryExcludesLast == excludeLast) return &summary;
    summaryDirty = false;
    summaryExcludesLast = excludeLast;
    const int32_t m = excludeLast ? curveCount - 1 : curveCount;
    // The length starts at curve 0's and shrinks to the shortest non-empty included curve. Adding
    // dB values multiplies the gains.
    int32_t len = curves[0]->response.count();
    for (int32_t i = 1; i < m; ++i) {
        const int32_t n = curves[i]->response.count();
        if (n > 0 && n < len) len = n;
    }
    setDoubleCount(summary, len);
    const double* base = curves[0]->response.items();
    for (int32_t k = 0; k < len; ++k) summary[k] = base[k];
    for (int32_t i = 1; i < m; ++i) {
        const CDoubleArray& r = curves[i]->response;
        if (r.count() == 0) continue;
        for (int32_t k = 0; k < len; ++k) summary[k] += r[k];
    }
    return &summary;
}

void CFilterResponse::rebuildWeightedCurve(int32_t index) {
    CFilterResponseCurve* curve = curves[index];
    const double w = curve->weight;
    const int32_t n = curve->power.count();
    // A weight that is not below 0.99, NaN included, clears the weighted curve.
    if (!(w < 0.99) || n == 0) {
        curve->weighted.clear();
        return;
    }
    setDoubleCount(curve->weighted, n);
    for (int32_t k = 0; k < n; ++k)
        curve->weighted[k] = kMagnitudeDb * std::log(w * std::sqrt(curve->power[k]) + (1.0 - w));
}

double CFilterResponse::sampleRate() {
    CSampleRateMonitor* monitor = sampleRateMonitor.resolve();
    const double fs = monitor != nullptr ? monitor->effectiveRate : -1.0;
    // A missing monitor or a negative rate gives 44100.
    return fs < 0.0 ? kFallbackSampleRate : fs;
}

double CFilterResponse::uiTime() {
    CWindowSharedData* data = windowData.resolve();
    // Without window data the clock reads 0.
    return data != nullptr ? data->uiClock : 0.0;
}

void CFilterResponse::computeCurve(int32_t index) {
    CFilterResponseCurve* curve = curves[index];
    const int32_t s = splineNames.count();
    if (pointCount == 0 || rangeRefused) {
        curve->power.clear();
        curve->response.clear();
        return;
    }
    CAudioFilterGen* gen = nullptr;
    const double* elementData = nullptr;
    values.clear();
    // Band curve e reads each parameter at element e. The rounded value of the type parameter
    // selects the generator.
    if (index >= s) {
        const int32_t e = index - s;
        if (typeParam == nullptr || !typeParam->isActive()) {
            curve->power.clear();
            curve->response.clear();
            return;
        }
        for (int32_t j = 0; j < paramCount; ++j) values.add(params[j]->getValue(e, -1)[0]);
        CAudioFilterGenArray* array = genArray.resolve();
        if (array == nullptr) {
            logWithName("CFilterResponse :: GenArray is NULL");
            return;
        }
        gen = array->getFilterGen(roundToInt(typeParam->getValue(e, -1)[0]));
    } else {
        // A spline curve reads element 0 of each parameter, then appends the element size and
        // count at indices paramCount and paramCount + 1. Those indices are registered under fixed
        // names so that the generator finds them.
        const auto* node = genNameMap.find(splineNames[index]);
        CUIParam* param = node != nullptr && node->value < paramCount ? params[node->value] : nullptr;
        CParamBridge* bridge = param != nullptr ? param->getBridge() : nullptr;
        if (bridge == nullptr || !bridge->hasInfo() || param->getCurrentGroup() < 0) {
            curve->power.clear();
            curve->response.clear();
            return;
        }
        // A global bridge always reads group 0.
        const int32_t g = bridge->isGlobal() ? 0 : param->getCurrentGroup();
        // The size comes from the stored layout, which is what the element data really holds.
        int32_t elementSize = 0;
        elementData = bridge->getGroupData(g, elementSize);
        for (int32_t j = 0; j < paramCount; ++j) values.add(params[j]->getValue(0, -1)[0]);
        values.add(double(elementSize));
        values.add(elementData != nullptr ? double(bridge->getElementCount(g)) : 0.0);
        genNameMap.getOrAdd("element-size")->value = paramCount;
        genNameMap.getOrAdd("element-count")->value = paramCount + 1;
        CAudioFilterGenArray* array = genArrayPoints.resolve();
        if (array == nullptr) {
            logWithName("CFilterResponse :: GenArrayPoints is NULL");
            return;
        }
        gen = array->getFilterGen(0);
    }
    const double fs = sampleRate();
    // A grid starting above half the sample rate gives an empty curve: with fs = 44100, a low
    // frequency of 30000 Hz does.
    if (gen == nullptr || 2.0 * lowFrequency > fs) {
        curve->power.clear();
        curve->response.clear();
        return;
    }
    CFilterSectionList sections;
    const CFilterGenInput input{genNameMap, values, elementData};
    (void)gen->generate(sections, input, 0, fs);

    // w0 is the first point in radians per sample, and r is the ratio between neighbouring points.
    // For 301 points from 20 to 20000 Hz, t ≈ 0.02303 and r ≈ 1.0233.
    const double w0 = 2.0 * std::numbers::pi * lowFrequency / fs;
    const double t = std::log(highFrequency / lowFrequency) / double(pointCount - 1);
    const double r = std::exp(t);
    // The count of points below half the sample rate, in double until it is known to fit.
    const double m = std::ceil(std::log(std::numbers::pi / w0) / t);
    // On that grid, fs = 22050 gives m = ceil(ln 551.25 / t) = 275: points 0 to 274 lie below
    // 11025 Hz. fs = 48000 gives 308, which is cut to 301.
    const int32_t u = m <= 0.0 ? 0 : m >= double(pointCount) ? pointCount : int32_t(m);
    // Flat first, then every section accumulates: the same as assigning the first section, and a curve
    // whose first section has an unsupported shape still starts from defined values.
    setDoubleCount(curve->power, u, 1.0);
    setDoubleCount(curve->response, u, 0.0);
    double* power = curve->power.items();
    double* response = curve->response.items();
    const int32_t n = sections.getCount();
    // Recursive sections multiply into this gain. The other sections add to power and response at
    // once.
    setDoubleCount(recursiveGain, u, 1.0);
    double* gain = recursiveGain.items();
    bool anyRecursive = false;
    for (int32_t i = 0; i < n; ++i) {
        if (multiplyRecursiveSection(*sections.get(i), gain, u, w0, r))
            anyRecursive = true;
        else
            evaluateSection(*sections.get(i), power, response, u, false, w0, r);
    }
    // All the recursive sections together then cost one logarithm per point.
    if (anyRecursive)
        for (int32_t k = 0; k < u; ++k) {
            power[k] *= gain[k];
            response[k] += kFilterPowerDb * std::log(gain[k]);
        }

    // The marker: the point nearest the filter's own frequency shows the exact gain there.
    const auto* freq = n > 0 ? genNameMap.find("freq") : nullptr;
    if (freq != nullptr && freq->value >= 0 && freq->value < values.count()) {
        const double d = values[freq->value];
        if (std::isfinite(d) && d > 0.0) {
            // For freq = 1000 Hz on the 20–20000 Hz, 301-point grid, j = round(300 × ln 50 / ln
            // 1000) = 170.
            const double j = std::round(double(pointCount - 1) * std::log(d / lowFrequency) /
                                        std::log(highFrequency / lowFrequency));
            if (j >= 0.0 && j < double(u)) {
                double p = 1.0, q = 0.0;
                const double w = 2.0 * std::numbers::pi * d / fs;
                // Each section is evaluated at the exact frequency through the single-point path,
                // starting from a gain of 1 (0 dB), and the result replaces grid point j.
                for (int32_t i = 0; i < n; ++i) evaluateSection(*sections.get(i), &p, &q, 1, false, w, 1.0);
                power[int32_t(j)] = p;
                response[int32_t(j)] = q;
            }
        }
    }
}

}  // namespace qel
