#include "UI/CLevelMeterListener.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioVizData.h"
#include "Core/CErrorTraceMacros.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CValueListAudio.h"

namespace qel {

namespace {

template <class T>
void resizeKeeping(std::vector<T>& v, int32_t n, T fill) {
    v.resize(size_t(n), fill);
}

}  // namespace

CLevelMeterListener::CLevelMeterListener() : clock(&platform::monotonicNanos) {}

CLevelMeterListener::~CLevelMeterListener() = default;

double CLevelMeterListener::toDb(double x) { return 8.685889638065037 * std::log(std::fabs(x) + 1e-15); }

void CLevelMeterListener::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addEventHandler(CString("audio-channels-list-update"), &onAudioChannelsListUpdateThunk);
    meta->addEventHandler(CString("group-per-channel-list-update"), &onGroupPerChannelListUpdateThunk);
    meta->addEventHandler(CString("update-timer"), &onUpdateTimerThunk);
}

CErrorTrace* CLevelMeterListener::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = findObjectChecked(owner, CString("^")))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    groupSelector.bind(this, gEmptyString, gEmptyString, nullptr, CString("group-selector"));
    silence = 0.0;
    bandCountFixed = false;
    ignoreAllChannelMeters = getAttrBool("is-ignore-all-channel-meters");
    rawMode = getAttrBool("is-raw-mode");
    initBandCount = std::clamp(getAttrInt("init-band-count"), 0, kMaxBands);
    vizName = getAttrString("viz-name");
    if (vizName.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CLevelMeterListener_init_NoVizName Visual object name is not defined."));
    exchange.bind(this, CString("ui.viz-exchange"), gEmptyString, nullptr, gEmptyString);
    if (CVizExchange* x = exchange.getChecked()) x->addVizListener(this, vizName, -1, -1, -1);
    inactiveTimeout = getAttrDouble("inactive-timeout");
    if (!(inactiveTimeout > 0.01)) return nullptr;
    CAttrMap attrs;
    attrs.getOrAdd("interval")->value.setDouble(inactiveTimeout);
    CObject* made = nullptr;
    CErrorTrace* error = createChild(made, getAttrString("interval-timer-tag"), CString("update-timer"), false, &attrs);
    updateTimer = made;
    if (error) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    listenObject(made->getFullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}

CErrorTrace* CLevelMeterListener::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    groupPerChannelList.addListener(CString("values-changed"), CString("group-per-channel-list-update"));
    groupPerChannelList.bind(this, CString(".group-per-channel-values"), CString("group-per-channel-list-update"),
                             nullptr, gEmptyString);
    return nullptr;
}

void CLevelMeterListener::detach() {
    if (CVizExchange* x = exchange.resolve()) x->removeVizListener(this, vizName);
    CObject::detach();
}

void CLevelMeterListener::attachToOwner(int32_t index, CValueList* channelCodes, CValueList* inChannelLabels) {
    listenerIndex = index;
    if (channelCodes != nullptr) {
        channelCodeList = channelCodes;
        listenObject(channelCodes->getFullName(), CString("values-changed"), CString("audio-channels-list-update"));
    }
    if (inChannelLabels != nullptr) {
        inChannelLabelList = inChannelLabels;
        listenObject(inChannelLabels->getFullName(), CString("values-changed"), CString("audio-channels-list-update"));
    }
    if (channelCodes != nullptr || inChannelLabels != nullptr || initBandCount > 0) reset();
}

bool CLevelMeterListener::setChannelCount(int32_t n) {
    n = std::clamp(n, 0, kMaxChannels);
    if (n == channelCount()) return false;
    channelHasData.resize(size_t(n), 0);
    channelTime.resize(size_t(n), 0.0);
    resizeKeeping(channelPeakDb, n, kSilenceDb);
    resizeKeeping(channelValueDb, n, kSilenceDb);
    channelPeakHistory.resize(size_t(n));
    channelValueHistory.resize(size_t(n));
    if (owner != nullptr) {
        owner->layoutChanged = true;
        owner->onChannelCountChanged(listenerIndex);
    }
    return true;
}

void CLevelMeterListener::setBandCount(int32_t n, bool fixed) {
    n = std::clamp(n, 0, kMaxBands);
    bandHasData.resize(size_t(n), 0);
    bandTime.resize(size_t(n), 0.0);
    bandValue.resize(size_t(n), silence);
    bandPeak.resize(size_t(n), silence);
    bandDirty.resize(size_t(n), 1);
    if (fixed) {
        initBandCount = n;
        bandCountFixed = true;
    }
    if (owner != nullptr) owner->layoutChanged = true;
}

void CLevelMeterListener::setFrozen(bool isFrozen) {
    if (isFrozen == frozen) return;
    frozen = isFrozen;
    if (!frozen) reset();
}

void CLevelMeterListener::resetValues() {
    for (size_t b = 0; b < bandHasData.size(); ++b) {
        bandPeak[b] = bandValue[b] = silence;
        bandDirty[b] = 0;
        bandHasData[b] = 0;
    }
    for (auto& h : channelPeakHistory) h.clear();
    for (auto& h : channelValueHistory) h.clear();
}

void CLevelMeterListener::logOwnerError(CErrorTrace* error) {
    if (error == nullptr) return;
    logErrorTrace(error);
    freeErrorTrace(error);
}

void CLevelMeterListener::reset() {
    if (frozen) return;
    bandCountFixed = false;
    std::fill(bandHasData.begin(), bandHasData.end(), 0);
    std::fill(channelHasData.begin(), channelHasData.end(), 0);
    if (channelCodeList != nullptr) setChannelCount(channelCodeList->values.count());
    setBandCount(initBandCount, false);
    resetValues();
    if (owner == nullptr || listenerIndex < 0) return;
    if (rawMode) {
        owner->onRawData(listenerIndex, -1, 0.0, 0.0, 0.0);
        return;
    }
    owner->onChannelUpdate(listenerIndex, -1, 0.0);
    owner->onBandUpdate(listenerIndex, -1, -1.0);
    logOwnerError(owner->onListenerUpdate());
}

void CLevelMeterListener::onVizData(const CString& stream, const CAudioVizData* data) {
    if (frozen || data == nullptr || data->kind != kVizKindMeter || stream.compare(vizName) != 0) return;
    const auto* record = static_cast<const CAudioVizDataMeter*>(data);
    if (owner == nullptr) return;
    CParamGroupSelector* selector = groupSelector.resolve();
    const int32_t currentGroup = selector != nullptr ? selector->getGroup() : 0;
    if (record->group != currentGroup && (ignoreAllChannelMeters || !owner->isShowAllChannels())) return;
    int32_t band = record->stackIndex;
    if (owner->acceptedBand >= 0) {
        if (band != owner->acceptedBand) return;
        band = 0;
    }
    // The record's indices size arrays: out-of-range ones would write before them or allocate without bound.
    if (record->channel < 0 || record->channel >= kMaxChannels || band < 0 || band >= kMaxBands) {
        if (!loggedBadRecord)
            writeLogLinef("Meter record for channel %d, band %d dropped // %s", int(record->channel), int(band),
                          getFullName().narrowed().narrowText());
        loggedBadRecord = true;
        return;
    }
    CString code;
    if (channelCodeList != nullptr) {
        code = CValueListAudio::channelNumber(record->channel);
        setChannelCount(channelCodeList->values.count());
    } else {
        setChannelCount(std::max(channelCount(), record->channel + 1));
    }
    const double time = now();
    int32_t p = -1;
    if (channelCodeList != nullptr) {
        for (int32_t i = 0; i < channelCount() && i < channelCodeList->values.count(); ++i)
            if (channelCodeList->values[i].compare(code) == 0) {
                p = i;
                break;
            }
    } else {
        p = record->channel;
    }
    if (p < 0) return;
    const double level = std::isfinite(record->level) ? record->level : silence;
    const double peak = std::isfinite(record->peak) ? record->peak : silence;
    if (rawMode) {
        owner->onRawData(listenerIndex, p, record->time, level, peak);
        return;
    }
    std::vector<double>& peaks = channelPeakHistory[size_t(p)];
    std::vector<double>& values = channelValueHistory[size_t(p)];
    if (band >= int32_t(peaks.size())) peaks.resize(size_t(band) + 1, 0.0);
    if (band >= int32_t(values.size())) values.resize(size_t(band) + 1, 0.0);
    if (band >= bandCount()) {
        if (bandCountFixed) return;
        setBandCount(band + 1, false);
    }
    peaks[size_t(band)] = peak;
    values[size_t(band)] = level;
    bandDirty[size_t(band)] = 1;
    channelHasData[size_t(p)] = 1;
    channelTime[size_t(p)] = time;
    bandHasData[size_t(band)] = 1;
    bandTime[size_t(band)] = time;
    double combinedPeak = 0.0, combinedValue = 0.0;
    if (combineChannelBands(p, combinedPeak, combinedValue)) {
        const bool raw = owner->isRawData();
        channelPeakDb[size_t(p)] = raw ? combinedPeak : toDb(combinedPeak);
        channelValueDb[size_t(p)] = raw ? combinedValue : toDb(combinedValue);
        if (listenerIndex >= 0) owner->onChannelUpdate(listenerIndex, p, record->time);
    }
    if (listenerIndex < 0) return;
    updateBands(record->time);
    logOwnerError(owner->onListenerUpdate());
}

void CLevelMeterListener::updateBands(double time) {
    for (int32_t b = 0; b < bandCount(); ++b) {
        if (!bandDirty[size_t(b)]) continue;
        double peak = 0.0, value = 0.0;
        if (!combineBandChannels(b, peak, value)) continue;
        bandPeak[size_t(b)] = peak;
        bandValue[size_t(b)] = value;
        bandDirty[size_t(b)] = 0;
        owner->onBandUpdate(listenerIndex, b, time);
    }
}

bool CLevelMeterListener::combineScratch(double& peak, double& value) const {
    if (scratchValues.empty()) return false;
    CLevelMeterListenerOwner::combine(owner->peakComboMode, scratchPeaks.data(), int32_t(scratchPeaks.size()), peak);
    CLevelMeterListenerOwner::combine(owner->comboMode, scratchValues.data(), int32_t(scratchValues.size()), value);
    return true;
}

bool CLevelMeterListener::combineChannelBands(int32_t p, double& peak, double& value) {
    peak = value = silence;
    if (p < 0 || p >= channelCount() || !channelHasData[size_t(p)] || owner == nullptr) return false;
    scratchPeaks.clear();
    scratchValues.clear();
    const std::vector<double>& peaks = channelPeakHistory[size_t(p)];
    const std::vector<double>& values = channelValueHistory[size_t(p)];
    for (int32_t b = 0; b < int32_t(peaks.size()) && b < int32_t(values.size()) && b < bandCount(); ++b) {
        if (!bandHasData[size_t(b)]) continue;
        scratchPeaks.push_back(peaks[size_t(b)]);
        scratchValues.push_back(values[size_t(b)]);
    }
    return combineScratch(peak, value);
}

bool CLevelMeterListener::combineBandChannels(int32_t b, double& peak, double& value) {
    peak = value = silence;
    if (b < 0 || b >= bandCount() || !bandHasData[size_t(b)] || owner == nullptr) return false;
    scratchPeaks.clear();
    scratchValues.clear();
    for (int32_t p = 0; p < int32_t(channelPeakHistory.size()) && p < channelCount(); ++p) {
        const std::vector<double>& peaks = channelPeakHistory[size_t(p)];
        const std::vector<double>& values = channelValueHistory[size_t(p)];
        if (b >= int32_t(peaks.size()) || b >= int32_t(values.size()) || !channelHasData[size_t(p)]) continue;
        scratchPeaks.push_back(peaks[size_t(b)]);
        scratchValues.push_back(values[size_t(b)]);
    }
    return combineScratch(peak, value);
}

bool CLevelMeterListener::getChannelDb(int32_t position, bool isPeak, double& out) const {
    if (position < 0 || position >= channelCount()) {
        out = kSilenceDb;
        return false;
    }
    out = isPeak ? channelPeakDb[size_t(position)] : channelValueDb[size_t(position)];
    return channelHasData[size_t(position)] != 0;
}

double CLevelMeterListener::getCombinedChannelDb(bool isPeak, int32_t mode) const {
    double sum = 0.0, r = mode > 0 ? -300.0 : 300.0;
    int32_t n = 0;
    for (int32_t p = 0; p < channelCount(); ++p) {
        if (!channelHasData[size_t(p)]) continue;
        const double v = isPeak ? channelPeakDb[size_t(p)] : channelValueDb[size_t(p)];
        sum += v;
        r = mode > 0 ? std::max(r, v) : std::min(r, v);
        ++n;
    }
    if (n == 0) return kSilenceDb;
    return mode == 0 ? sum / n : r;
}

CErrorTrace* CLevelMeterListener::onAudioChannelsListUpdate() {
    reset();
    return nullptr;
}

CErrorTrace* CLevelMeterListener::onGroupPerChannelListUpdate() {
    CValueList* list = groupPerChannelList.resolve();
    if (list == nullptr || owner == nullptr) return nullptr;
    groupPerChannel.clear();
    for (int32_t i = 0; i < list->values.count(); ++i) {
        const int32_t g = list->values[i].toInt(-1);
        if (g >= 0) groupPerChannel.push_back(g);
    }
    owner->onGroupPerChannelUpdate();
    if (!ignoreAllChannelMeters && owner->isShowAllChannels()) return nullptr;
    CParamGroupSelector* selector = groupSelector.resolve();
    const int32_t currentGroup = selector != nullptr ? selector->getGroup() : 0;
    bool differed = false;
    for (size_t i = 0; i < groupPerChannel.size(); ++i) {
        if (groupPerChannel[i] == currentGroup) continue;
        differed = true;
        if (i < channelHasData.size()) channelHasData[i] = 0;
    }
    if (differed && listenerIndex >= 0) owner->onBandUpdate(listenerIndex, -1, 0.0);
    return nullptr;
}

bool CLevelMeterListener::expire(std::vector<uint8_t>& hasData, const std::vector<double>& times, double t) const {
    bool anyActive = false, anyExpired = false;
    for (size_t i = 0; i < hasData.size(); ++i) {
        if (!hasData[i]) continue;
        if (t - times[i] >= inactiveTimeout) {
            hasData[i] = 0;
            anyExpired = true;
        } else {
            anyActive = true;
        }
    }
    return anyExpired && !anyActive;
}

CErrorTrace* CLevelMeterListener::onUpdateTimer() {
    if (inactiveTimeout < 0.01 || owner == nullptr) return nullptr;
    CVizExchange* x = exchange.resolve();
    if (x == nullptr || !x->vizActive) return nullptr;
    const double t = now();
    if (expire(bandHasData, bandTime, t) && listenerIndex >= 0) {
        owner->onBandUpdate(listenerIndex, -1, -1.0);
        if (CErrorTrace* error = owner->onListenerUpdate())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (expire(channelHasData, channelTime, t)) reset();
    return nullptr;
}

}  // namespace qel
