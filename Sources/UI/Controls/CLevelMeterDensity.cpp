// The level meter's density display and its knob forwarding.
//
// Density: every lamp of a strip keeps a weight that grows while the level sweeps across it (by
// 9 x dt / sqrt(T), 12 on a flat meter) and decays by 10^(-dt / T), T the peak time; the strip is drawn with
// the weights as intensities, so levels the signal stays at often glow. The listeners' hooks feed it.
//
// Forwarding: a meter that shows thresholds hands its mouse gestures to the view at "target-knob" +
// ".knob-base", which drags the threshold as if it had been dragged itself; after a drag the pointer is put
// back on the threshold line. The knob is reached through its event handlers by name, so any view that
// handles the mouse events serves.
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CLevelMeter.h"

namespace qel {

void CLevelMeter::resetDensity() {
    elapsedTimes.clear();
    lastTimes.clear();
    previousLevels.clear();
    histograms.clear();
    invalidate();
}

CLevelMeterHistogram& CLevelMeter::histogram(int32_t index) {
    if (index < 0) index = 0;
    while (histograms.size() <= size_t(index)) histograms.push_back(std::make_unique<CLevelMeterHistogram>());
    return *histograms[size_t(index)];
}

void CLevelMeter::onChannelUpdate(int32_t index, int32_t channel, double time) {
    if (!densityMode || multibandDisplay) return;
    if (channel < 0) {
        resetDensity();
        return;
    }
    double v = CLevelMeterListener::kSilenceDb;
    bool active = false;
    if (index >= 0 && size_t(index) < listeners.size()) active = listeners[size_t(index)]->getChannelDb(channel, false, v);
    updateDensity(channel, active, v);
    updateChannelTime(channel, time);
}

void CLevelMeter::onBandUpdate(int32_t index, int32_t band, double time) {
    if (!densityMode || !multibandDisplay) return;
    if (band < 0) {
        resetDensity();
        return;
    }
    double v = CLevelMeterListener::kSilenceDb;
    bool active = false;
    if (index >= 0 && size_t(index) < listeners.size()) {
        const CLevelMeterListener* l = listeners[size_t(index)];
        if (band < l->bandCount()) {
            v = l->bandValue[size_t(band)];
            if (!rawData) v = CLevelMeterListener::toDb(v);
            active = l->bandHasData[size_t(band)] != 0;
        }
    }
    updateDensity(band, active, v);
    updateChannelTime(band, time);
}

void CLevelMeter::updateDensity(int32_t k, bool active, double v) {
    if (!densityMode || k < 0) return;
    CLevelMeterHistogram& h = histogram(k);
    const int32_t n = lampCount;
    if (int32_t(h.weights.size()) != n) h.weights.assign(size_t(std::max(n, 0)), 0.0);
    const double dt = size_t(k) < elapsedTimes.size() ? elapsedTimes[size_t(k)] : 0.0;
    const double T = peakTime;
    const double decay = std::exp2(-3.321928094887362 * dt / T);
    for (double& w : h.weights) w *= decay;
    if (!active) return;
    if (previousLevels.size() <= size_t(k)) previousLevels.resize(size_t(k) + 1, v);
    const double p = previousLevels[size_t(k)];
    previousLevels[size_t(k)] = v;
    int32_t first = 0, last = 0;
    double firstWeight = 0.0, lastWeight = 0.0;
    lampRange(v, p, first, firstWeight, last, lastWeight);
    if (flat && std::abs(first - last) >= 2) first += 1;
    if (first > last) return;
    const double g = dt * (flat ? 12.0 : 9.0) / std::sqrt(T);
    for (int32_t t = first; t <= last; ++t) {
        const double w = t == first ? firstWeight : t == last ? lastWeight : 1.0;
        if (t >= 0 && t < n) h.weights[size_t(t)] += w * g;
    }
}

void CLevelMeter::updateChannelTime(int32_t k, double x) {
    if (k < 0) return;
    const double a = x >= 0.0 ? x : windowSharedData != nullptr ? windowSharedData->uiClock : 0.0;
    if (lastTimes.size() <= size_t(k)) lastTimes.resize(size_t(k) + 1, x);
    if (elapsedTimes.size() <= size_t(k)) elapsedTimes.resize(size_t(k) + 1, 0.0);
    const double d = a - lastTimes[size_t(k)];
    if (std::fabs(d) > (std::fabs(lastTimes[size_t(k)]) + std::fabs(a)) * 2.2204461e-16) {
        elapsedTimes[size_t(k)] = d;
        lastTimes[size_t(k)] = a;
    }
}

// --- Knob forwarding ---

CObject* CLevelMeter::getTargetKnob() {
    if (thresholds.empty()) return nullptr;
    const CString& path = getAttrString("target-knob");
    if (path.isEmpty()) return nullptr;
    return dynamic_cast<CView*>(findObject(path + CString(".knob-base")));
}

namespace {

enum EForward : int32_t {
    kEnter,
    kExit,
    kMove,
    kPress,
    kPressR,
    kRelease,
    kReleaseR,
    kWheel,
    kXbuttonRelease,
};

const char* const kForwardEvents[] = {"mouse-enter",   "mouse-exit",      "mouse-move",
                                      "mouse-press",   "mouse-press-r",   "mouse-release",
                                      "mouse-release-r", "mouse-wheel",   "mouse-xbutton-release"};

void setBoolParam(CEventParams& params, const char* name, bool value) {
    params.getOrAdd(CString(name))->value.setBool(value);
}

}  // namespace

CErrorTrace* CLevelMeter::forward(CEventParams* params, int32_t kind) {
    CObject* knob = getTargetKnob();
    if (knob != nullptr) {
        CEventParams empty;
        CEventParams& p = params != nullptr ? *params : empty;
        if (kind == kMove || kind == kPress || kind == kPressR) {
            setBoolParam(p, "is-from-level-meter", true);
            setBoolParam(p, "is-level-meter-vertical", vertical);
        }
        if (kind == kMove) setBoolParam(p, "is-level-meter-inverse", thresholdInverse);
        if (CErrorTrace* error = knob->runEvent(CString(kForwardEvents[kind]), p))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    switch (kind) {
    case kMove:
        leftMoved = rightMoved = true;
        break;
    case kPress:
        leftMoved = false;
        break;
    case kPressR:
        rightMoved = false;
        break;
    case kRelease:
        if (knob != nullptr && leftMoved) movePointerToThreshold();
        break;
    case kReleaseR:
        if (knob != nullptr && rightMoved) movePointerToThreshold();
        break;
    default:
        break;
    }
    return nullptr;
}

CErrorTrace* CLevelMeter::onMouseEnter() { return forward(nullptr, kEnter); }
CErrorTrace* CLevelMeter::onMouseExit() { return forward(nullptr, kExit); }
CErrorTrace* CLevelMeter::onMouseMove(CEventParams* params) { return forward(params, kMove); }
CErrorTrace* CLevelMeter::onMousePress(CEventParams* params) { return forward(params, kPress); }
CErrorTrace* CLevelMeter::onMousePressR(CEventParams* params) { return forward(params, kPressR); }
CErrorTrace* CLevelMeter::onMouseRelease(CEventParams* params) { return forward(params, kRelease); }
CErrorTrace* CLevelMeter::onMouseReleaseR(CEventParams* params) { return forward(params, kReleaseR); }
CErrorTrace* CLevelMeter::onMouseWheel(CEventParams* params) { return forward(params, kWheel); }
CErrorTrace* CLevelMeter::onMouseXbuttonRelease(CEventParams* params) { return forward(params, kXbuttonRelease); }

void CLevelMeter::movePointerToThreshold() {
    const auto it = thresholds.find(currentThreshold);
    CRuler* ruler = scaleRuler.resolve();
    if (it == thresholds.end() || ruler == nullptr || area == nullptr) return;
    // The pointer lands on the line as it is drawn: the absolute position on the scale.
    const double q = CRulerArea::valueToPosition(ruler->scale, false, true, it->second);
    CPoint p;
    getMousePosition(p, false, false);
    if (vertical)
        p.y = q + area->totalRect.y;
    else
        p.x = q + area->totalRect.x;
    moveMouseCursorInWindow(p);
}

}  // namespace qel
