// CLevelMeterListenerOwner: the mix-in base of every object that shows levels collected by
// CLevelMeterListener children (the level meter base, the filter response). It holds what the listeners
// consult per record (accepted band, show-all-channels, the two combination modes), the attached listeners
// in child order, and the hooks through which listeners report new values.
//
// Combination modes ("combo-mode", "combo-mode-peak"): "sum" 0, "max" 1, "min" 2, "avg" 3, "rms" 4, applied
// to linear values; an empty list has no combined value.
//
// Threads: UI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "Core/CErrorTrace.h"

namespace qel {

class CLevelMeterListener;
class CObject;
class CString;

class CLevelMeterListenerOwner {
public:
    enum EComboMode : int32_t { kComboSum = 0, kComboMax = 1, kComboMin = 2, kComboAvg = 3, kComboRms = 4 };

    virtual ~CLevelMeterListenerOwner() = default;

    // Called once by the deriving class in its initChilds: reads the combination modes and the channel
    // routing lists of `object`, then attaches every listener child in order.
    [[nodiscard]] CErrorTrace* initOwner(CObject* object);

    [[nodiscard]] virtual CErrorTrace* onListenerUpdate() { return nullptr; }
    virtual void onBandUpdate(int32_t index, int32_t band, double time) { (void)index, (void)band, (void)time; }
    virtual void onChannelUpdate(int32_t index, int32_t position, double time) {
        (void)index, (void)position, (void)time;
    }
    virtual void onRawData(int32_t index, int32_t position, double time, double level, double peak) {
        (void)index, (void)position, (void)time, (void)level, (void)peak;
    }
    virtual bool isInverted() { return false; }
    virtual bool isMultibandDisplay() { return false; }
    virtual bool isRawData() { return false; }
    virtual bool isShowAllChannels() { return showAllChannels; }
    virtual bool isZerobase() { return false; }
    virtual void onChannelCountChanged(int32_t index) { (void)index; }
    virtual void onGroupPerChannelUpdate() {}

    // The mode number of a word, or -1.
    static int32_t comboModeOf(const CString& word);
    // Combines n values with a mode; false (and `out` untouched) when n is 0.
    static bool combine(int32_t mode, const double* values, int32_t n, double& out);

    int32_t acceptedBand = -1;
    bool showAllChannels = false;
    std::vector<CLevelMeterListener*> listeners;
    bool layoutChanged = true;
    int32_t comboMode = kComboSum;
    int32_t peakComboMode = kComboMax;
};

}  // namespace qel
