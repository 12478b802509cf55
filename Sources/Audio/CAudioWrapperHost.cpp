// What the wrapper learns from the host and tells it: offline mode and the oversampling level it implies,
// tempo, recording, sample rate, track name, the latency handshake, and the window-size bookkeeping.
#include <algorithm>
#include <cmath>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioWrapper.h"
#include "Core/CAppData.h"
#include "Core/CNumberText.h"
#include "Core/CObject.h"

namespace qel {

namespace {

int32_t roundHalfAway(double v) { return static_cast<int32_t>(std::lround(v)); }

// An application-data setting as a number, `fallback` when missing or not a number.
double readNumberSetting(CAppData* store, const char* name, const char* defaultText, double fallback) {
    const CString text = CAppData::readString(store, CString(name), CString(defaultText));
    const CByteArray bytes = text.toUtf8();
    bool ok = false;
    const double value = parseDouble(reinterpret_cast<const char*>(bytes.items()), &ok);
    return ok && value == value ? value : fallback;
}

bool isDifferent(double a, double b) { return a != b; }  // NaN on either side differs

}  // namespace

void CAudioWrapper::updateOversampling(bool isOffline, const CAudioParamChangeContext* context) {
    int32_t level = static_cast<int32_t>(readNumberSetting(getAppDataGroup(), "oversampling-level", "1", 1.0));
    const double rate = getSampleRate();
    if (rate < 72000.0)
        ++level;
    else if (rate >= 144000.0)
        --level;
    level = level < 0 ? 0 : level > 3 ? 3 : level;
    const CString force = CAppData::readString(getAppDataLocal(), CString("force-auto-oversampling"), CString("0"));
    const int32_t offlineValue = force.toBool(false) ? -level : level;
    const int32_t realTimeValue = autoOversamplingRtMode - 1;
    // Both modes' values wait for the audio thread, which may switch modes without reading any setting.
    oversamplingByMode[0].store(realTimeValue, std::memory_order_relaxed);
    oversamplingByMode[1].store(offlineValue, std::memory_order_relaxed);
    const int32_t value = isOffline ? offlineValue : realTimeValue;
    if (value != oversamplingValue) {
        oversamplingValue = value;
        paramOversamplingMode->setValue(0, value, this, nullptr, context);
    }
}

void CAudioWrapper::setOffline(bool isOffline, const CAudioParamChangeContext* context) {
    if (env != nullptr) env->isOffline.store(isOffline, std::memory_order_relaxed);
    if (isOffline == offline) return;
    offline = isOffline;
    paramOffline->setValue(0, isOffline ? 1.0 : 0.0, this, nullptr, context);
    updateOversampling(isOffline, context);
}

void CAudioWrapper::setHostTempo(double bpm, const CAudioParamChangeContext* context) {
    if (!useHostBpm || paramBpm == nullptr || !isDifferent(bpm, hostTempo)) return;
    hostTempo = bpm;
    paramBpm->setValue(0, bpm, this, nullptr, context);
}

namespace {

// The audio side of a slot: the value and a new serial, which the audio copy now holds.
void noteSlot(CAudioWrapper::CHostValueSlot& slot, double value) {
    const uint32_t serial = slot.serial.load(std::memory_order_relaxed) + 1;
    slot.audioSerial = serial;
    slot.value.store(value, std::memory_order_relaxed);
    slot.serial.store(serial, std::memory_order_release);
}

// The message side: the slot's newest value when the audio thread noted one since the last call, with the
// echo context that lets the audio copy skip it once a newer value is there.
bool takeSlot(CAudioWrapper::CHostValueSlot& slot, double& value, CAudioParamChangeContext& context) {
    const uint32_t serial = slot.serial.load(std::memory_order_acquire);
    if (serial == slot.appliedSerial) return false;
    slot.appliedSerial = serial;
    value = slot.value.load(std::memory_order_relaxed);
    context.echoApplied = &slot.audioSerial;
    context.echoSerial = serial;
    return true;
}

}  // namespace

void CAudioWrapper::noteOffline(bool isOffline) {
    if (isOffline == audioOffline) return;
    CAudioParam* const params[2] = {paramOffline, paramOversamplingMode};
    const double values[2] = {isOffline ? 1.0 : 0.0,
                              double(oversamplingByMode[isOffline ? 1 : 0].load(std::memory_order_relaxed))};
    if (!collector->applyAudioValues(params, values, 2)) return;  // the watch lock is busy: next block
    audioOffline = isOffline;
    noteSlot(offlineSlot, values[0]);
}

void CAudioWrapper::noteHostTempo(double bpm) {
    // A tempo that is not a finite number is no tempo: the last one stays.
    if (!useHostBpm || paramBpm == nullptr || !std::isfinite(bpm) || bpm == audioTempo) return;
    CAudioParam* const params[1] = {paramBpm};
    if (!collector->applyAudioValues(params, &bpm, 1)) return;
    audioTempo = bpm;
    noteSlot(tempoSlot, bpm);
}

void CAudioWrapper::applyHostState() {
    double value = 0.0;
    CAudioParamChangeContext context;
    if (takeSlot(offlineSlot, value, context)) setOffline(value != 0.0, &context);
    CAudioParamChangeContext tempoContext;
    if (takeSlot(tempoSlot, value, tempoContext)) setHostTempo(value, &tempoContext);
    if (latencyNoted.exchange(false, std::memory_order_acq_rel)) onLatencyChanged();
}

void CAudioWrapper::setHostRecording(bool recording) {
    if (!useHostRecording || paramRec == nullptr || recording == hostRecording) return;
    hostRecording = recording;
    paramRec->setValue(0, recording ? 1.0 : 0.0, this, nullptr);
}

void CAudioWrapper::setSampleRate(double rate) {
    // A rate the processes could not divide by, or one no host should ask for, is refused; the previous one
    // stays.
    if (!isSupportedSampleRate(rate)) return;
    env->lock.lock();
    const bool changed = isDifferent(rate, env->sampleRate);
    if (changed) {
        env->sampleRate = rate;
        configChanged = true;
    }
    env->lock.unlock();
    if (changed) interfaceBase->updateSampleRate(kAllInterfaceClients);
}

void CAudioWrapper::setTrackName(const CString& name) {
    CAudioParamLock lock(paramTrackName, nullptr);
    CString current;
    paramTrackName->getString(current, 0, 0);
    if (current.length == name.length && current.compare(name) == 0) return;
    CAudioParamChangeContext context;
    paramTrackName->setString(0, 0, name, this, &lock, context);
}

void CAudioWrapper::onLatencyChanged() {
    latencyChangePending = true;
    latencyAcknowledged = false;
    paramLatencyChange->setValue(0, 1.0, this, nullptr);
}

void CAudioWrapper::acknowledgeLatency() {
    if (latencyAcknowledged) return;
    latencyAcknowledged = true;
    latencyChangePending = false;
    paramLatencyChange->setValue(0, 0.0, this, nullptr);
}

// A stored scale of 0, below 0, not finite or not a number would give an empty or absurd editor: it counts
// as 1, and the rest is kept in 0.5 .. 4, as the window renderer does.
double CAudioWrapper::getUIScale() {
    const double scale = readNumberSetting(getAppDataLocal(), "ui-scale", "1.0", 1.0);
    if (!std::isfinite(scale) || scale <= 0.0) return 1.0;
    return std::clamp(scale, 0.5, 4.0);
}

void CAudioWrapper::computeWindowSize() {
    uiScale = getUIScale();
    double w = 400.0;
    double h = 300.0;
    {
        CAudioParamLock lock(paramWindowSize, nullptr);
        const CAudioParamStorage& values = paramWindowSize->values;
        const CAudioParamStorage& defaults = paramWindowSize->defaults;
        const int32_t n = values.getElementCount(0);
        if (n > 0 || defaults.getDefaultCount() > 0) {
            const double* v = values.getGroupValues(0);
            const double* d0 = defaults.getDefaultCount() > 0 ? defaults.getDefaultElement(0) : nullptr;
            const double* d1 = defaults.getDefaultCount() > 1 ? defaults.getDefaultElement(1) : d0;
            if (n > 0) w = v[0]; else if (d0 != nullptr) w = *d0;
            if (n > 1) h = v[1]; else if (d1 != nullptr) h = *d1;
        }
    }
    windowWidth = roundHalfAway(w * uiScale);
    windowHeight = roundHalfAway(h * uiScale);
    int32_t minW = 0;
    int32_t minH = 0;
    if (getMinWindowSize(minW, minH)) {
        if (windowWidth < minW) windowWidth = minW;
        if (windowHeight < minH) windowHeight = minH;
    }
}

void CAudioWrapper::onWindowSizeParamChange() {
    int32_t width = 0;
    int32_t height = 0;
    {
        CAudioParamLock lock(paramWindowSize, nullptr);
        const CAudioParamStorage& values = paramWindowSize->values;
        if (values.getElementCount(0) < 2) return;
        const double* v = values.getGroupValues(0);
        width = roundHalfAway(v[0] * uiScale);
        height = roundHalfAway(v[1] * uiScale);
    }
    int32_t minW = 0;
    int32_t minH = 0;
    if (getMinWindowSize(minW, minH)) {
        if (width < minW) width = minW;
        if (height < minH) height = minH;
    }
    if (width == windowWidth && height == windowHeight) return;
    windowWidth = width;
    windowHeight = height;
    if (started) (void)onWindowSizeChanged();
}

bool CAudioWrapper::getMinWindowSize(int32_t& width, int32_t& height) {
    if (project == nullptr) return false;
    const double w = project->getAttrDouble("min-window-width");
    const double h = project->getAttrDouble("min-window-height");
    if (!(w > 0.0) || !(h > 0.0)) return false;
    width = roundHalfAway(w * uiScale);
    height = roundHalfAway(h * uiScale);
    return true;
}

void CAudioWrapper::onEditorResize(int32_t width, int32_t height) {
    if (!useWindowResizing || uiScale <= 0.0) return;
    CAudioParamLock lock(paramWindowSize, nullptr);
    if (paramWindowSize->values.getElementCount(0) < 2 || paramWindowSize->values.dataType != kParamDataFloat) return;
    double v[2] = {static_cast<double>(roundHalfAway(width / uiScale)), static_cast<double>(roundHalfAway(height / uiScale))};
    CAudioParamChange change = makeParamChange(paramWindowSize->values, 0, 0, 2, false, this, v, nullptr);
    CAudioParamChangeContext context;
    paramWindowSize->setValues(change, &lock, context);
}

}  // namespace qel
