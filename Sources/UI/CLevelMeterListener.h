// CLevelMeterListener ("ui:level-meter-listener"): turns the meter records of one visualisation stream into
// per-channel and per-band levels for its parent, a CLevelMeterListenerOwner. It keeps only the latest
// record per channel and band (no smoothing, no hold), combines each channel over its bands and each band
// over its channels with the owner's modes, and reports changes through the owner's hooks. A timer child
// ("inactive-timeout" above 0.01 s) expires bands and channels that stopped receiving data, never while the
// exchange is stopped.
//
// Channel positions: with the owner's "audio-channels-list" a record's channel goes to the position of its
// channel number in that list; without it, to its own index. Records of channels outside 0-255 or bands
// outside 0-1023 are dropped (logged once); a level or peak that is not finite counts as silence.
//
// Threads: UI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "Audio/CVizExchange.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"

namespace qel {

class CLevelMeterListenerOwner;

class CLevelMeterListener : public CObject, public CVizListener {
public:
    static constexpr double kSilenceDb = -300.0;
    static constexpr int32_t kMaxChannels = 256;
    static constexpr int32_t kMaxBands = 1024;
    // The clock of the expiry times, in nanoseconds; tests substitute a virtual one.
    using CClock = uint64_t (*)();

    CLevelMeterListener();
    ~CLevelMeterListener() override;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void detach() override;
    QEL_EVENT_HANDLER(CLevelMeterListener, onAudioChannelsListUpdate)
    QEL_EVENT_HANDLER(CLevelMeterListener, onGroupPerChannelListUpdate)
    QEL_EVENT_HANDLER(CLevelMeterListener, onUpdateTimer)
    static void registerEvents(CClassMeta* meta);

    // CVizListener.
    void onVizReset() override { reset(); }
    void onVizDataArrived(const CString& stream, const CAudioVizData& record) override { onVizData(stream, &record); }

    virtual void reset();
    virtual void onVizData(const CString& stream, const CAudioVizData* record);

    // 8.685889638065037 x ln(|x| + 1e-15).
    static double toDb(double x);

    void attachToOwner(int32_t index, CValueList* channelCodes, CValueList* inChannelLabels);
    bool setChannelCount(int32_t n);
    void setBandCount(int32_t n, bool fixed);
    void setFrozen(bool isFrozen);
    void resetValues();
    bool combineChannelBands(int32_t position, double& peak, double& value);
    bool combineBandChannels(int32_t band, double& peak, double& value);
    bool getChannelDb(int32_t position, bool isPeak, double& out) const;
    double getCombinedChannelDb(bool isPeak, int32_t mode) const;
    int32_t channelCount() const { return int32_t(channelHasData.size()); }
    int32_t bandCount() const { return int32_t(bandHasData.size()); }

    CValueList* channelCodeList = nullptr;
    CValueList* inChannelLabelList = nullptr;
    std::vector<uint8_t> bandHasData;
    std::vector<double> bandTime;
    std::vector<double> bandPeak;
    std::vector<double> bandValue;
    std::vector<uint8_t> channelHasData;
    std::vector<double> channelTime;
    std::vector<std::vector<double>> channelPeakHistory;   // position -> band -> peak
    std::vector<std::vector<double>> channelValueHistory;  // position -> band -> level value
    double silence = 0.0;
    std::vector<int32_t> groupPerChannel;
    CTarget<CValueList*> groupPerChannelList;
    double inactiveTimeout = 0.0;
    int32_t initBandCount = 0;
    std::vector<uint8_t> bandDirty;
    bool frozen = false;
    bool ignoreAllChannelMeters = false;
    bool bandCountFixed = false;
    bool rawMode = false;
    int32_t listenerIndex = -1;
    CLevelMeterListenerOwner* owner = nullptr;
    CTarget<CParamGroupSelector*> groupSelector;
    std::vector<double> channelPeakDb;
    CObject* updateTimer = nullptr;
    std::vector<double> channelValueDb;
    CTarget<CVizExchange*> exchange;
    CString vizName;
    CClock clock;

private:
    double now() const { return double(clock()) * 1e-9; }
    void updateBands(double time);
    // Combines the collected peaks and values with the owner's modes; false when none were collected.
    bool combineScratch(double& peak, double& value) const;
    // Clears the entries older than the timeout; true when some expired and none is left active.
    bool expire(std::vector<uint8_t>& hasData, const std::vector<double>& times, double t) const;
    void logOwnerError(CErrorTrace* error);
    bool loggedBadRecord = false;
    std::vector<double> scratchPeaks;
    std::vector<double> scratchValues;
};

}  // namespace qel
