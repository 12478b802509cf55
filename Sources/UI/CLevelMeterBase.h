// CLevelMeterBase ("ui:level-meter-base"): the view base of level meters. It attaches the listener children
// (CLevelMeterListener), follows the group selector, a freeze request and four optional child UI parameters
// ("ui-param-corr-freqs", "ui-param-show-all-channels", "ui-param-threshold", "ui-param-threshold-enabled"),
// keeps a per-channel threshold table, and after every listener update writes two read-outs over the first
// listener's channels into its own attributes: "sum-value" (the channels' mean level, or their RMS) and
// "sum-peak", printed with "out-format" ("-inf" below -222.1 dB). It can export the per-channel levels as
// text into the value list "out-value-list". It draws nothing; CLevelMeter draws.
//
// Threads: UI thread only.
#pragma once
#include <cstdint>
#include <map>

#include "Core/CTarget.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"
#include "UI/CView.h"

namespace qel {

class CUIParam;

class CLevelMeterBase : public CView, public CLevelMeterListenerOwner, public CUIParamUpdateHandler {
public:
    CLevelMeterBase() = default;
    ~CLevelMeterBase() override = default;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void detach() override;
    QEL_ATTR_HANDLER(CLevelMeterBase, attrAcceptSingleBand)
    QEL_EVENT_PARAM_HANDLER(CLevelMeterBase, onFreeze)
    QEL_EVENT_HANDLER(CLevelMeterBase, onGroupChange)
    static void registerEvents(CClassMeta* meta);

    // CUIParamUpdateHandler.
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) override;

    // CLevelMeterListenerOwner.
    [[nodiscard]] CErrorTrace* onListenerUpdate() override;
    bool isInverted() override { return inverted; }
    bool isMultibandDisplay() override { return multibandDisplay; }
    bool isRawData() override { return rawData; }
    bool isZerobase() override { return zeroBase; }
    void onGroupPerChannelUpdate() override;

    [[nodiscard]] CErrorTrace* exportValues();
    CString formatLevel(double x) const;

    bool inverted = false;
    bool multibandDisplay = false;
    bool thresholdInverse = false;
    bool hasThresholds = false;
    bool zeroBase = false;
    CTarget<CParamGroupSelector*> groupSelector;
    int32_t currentThreshold = 0;
    std::map<int32_t, double> thresholds;
    double sumPeak = -300.0;
    double sumValue = -300.0;
    CUIParam* corrFreqsParam = nullptr;
    CTarget<CObject*> freezeSource;
    bool exportPeaks = false;
    bool rawData = false;
    bool surroundCombo = false;
    bool alwaysShowAllChannels = false;
    CString outFormat;
    CTarget<CValueList*> outValueList;
    CUIParam* showAllParam = nullptr;
    CUIParam* thresholdParam = nullptr;
    CUIParam* thresholdEnabledParam = nullptr;
    CValueList* channelNames = nullptr;

private:
    int32_t thresholdElement() const { return acceptedBand < 0 ? 0 : acceptedBand; }
    int32_t currentGroup();
};

}  // namespace qel
