#include "UI/CLevelMeterBase.h"

#include <cmath>
#include <cstdio>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CNumberText.h"
#include "Core/CStringArray.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace qel {

void CLevelMeterBase::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addEventParamHandler(CString("freeze"), &onFreezeThunk);
    meta->addEventHandler(CString("group-change"), &onGroupChangeThunk);
    meta->addAttrHandler(CString("accept-single-band"), &attrAcceptSingleBandThunk);
}

CErrorTrace* CLevelMeterBase::init() {
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    groupSelector.addListener(CString("group-change"), CString("group-change"));
    groupSelector.bind(this, gEmptyString, gEmptyString, nullptr, CString("group-selector"));
    acceptedBand = getAttrInt("accept-single-band");
    alwaysShowAllChannels = getAttrBool("is-always-show-all-channels");
    showAllChannels = alwaysShowAllChannels;
    exportPeaks = getAttrBool("is-export-peaks");
    inverted = getAttrBool("is-inverted");
    multibandDisplay = getAttrBool("is-multiband-display");
    rawData = getAttrBool("is-raw-data");
    surroundCombo = getAttrBool("is-surround-combo");
    hasThresholds = !getAttrString("threshold-bridge").isEmpty();
    thresholdInverse = getAttrBool("is-threshold-inverse");
    zeroBase = getAttrBool("is-zerobase");
    outFormat = getAttrString("out-format");
    // The format comes from the scheme: anything but one floating conversion would read a missing argument.
    if (!isOneDoubleFormat(outFormat)) {
        writeLogLinef("Meter out-format '%s' does not print one number; '%%g' used // %s",
                      outFormat.narrowed().narrowText(), getFullName().narrowed().narrowText());
        outFormat = "%g";
    }
    outValueList.bind(this, gEmptyString, gEmptyString, nullptr, CString("out-value-list"));
    return nullptr;
}

CErrorTrace* CLevelMeterBase::initChilds() {
    if (CErrorTrace* error = CView::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = initOwner(this)) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (getAttrBool("use-channel-routing"))
        if (CErrorTrace* error = findObjectByAttr(channelNames, CString("audio-channels-names"), false))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    onGroupPerChannelUpdate();
    if (listeners.empty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CLevelMeterBase_init_NoListeners At least one listener object is "
                                       "required."));
    if (corrFreqsParam != nullptr)
        if (CErrorTrace* error = onUIParamChanged(corrFreqsParam, 0, 0))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

void CLevelMeterBase::detach() {
    if (CObject* source = freezeSource.resolve())
        if (CErrorTrace* error = source->setAttrInt(CString("is-active"), 0, true)) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    CView::detach();
}

int32_t CLevelMeterBase::currentGroup() {
    CParamGroupSelector* selector = groupSelector.resolve();
    return selector != nullptr ? selector->getGroup() : 0;
}

CErrorTrace* CLevelMeterBase::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    if (name == "ui-param-corr-freqs")
        corrFreqsParam = param;
    else if (name == "ui-param-show-all-channels")
        showAllParam = param;
    else if (name == "ui-param-threshold")
        thresholdParam = param;
    else if (name == "ui-param-threshold-enabled")
        thresholdEnabledParam = param;
    return nullptr;
}

CErrorTrace* CLevelMeterBase::onUIParamChanged(CUIParam* param, int32_t, int32_t) {
    if (param == nullptr) return nullptr;
    if (param == corrFreqsParam) {
        const int32_t n = param->getElementCount(-1);
        for (CLevelMeterListener* l : listeners) {
            if (multibandDisplay)
                l->setBandCount(n, true);
            else
                l->setChannelCount(n);
        }
        onGroupPerChannelUpdate();
    } else if (param == showAllParam) {
        if (!alwaysShowAllChannels) showAllChannels = param->getValue(0, -1)[0] >= 0.5;
    } else if (param == thresholdParam || param == thresholdEnabledParam) {
        onGroupPerChannelUpdate();
    }
    return nullptr;
}

void CLevelMeterBase::onGroupPerChannelUpdate() {
    if (!hasThresholds || listeners.empty()) return;
    thresholds.clear();
    invalidate();
    const int32_t element = thresholdElement();
    if (thresholdEnabledParam != nullptr && thresholdEnabledParam->getValue(element, -1)[0] < 0.5) return;
    if (thresholdParam == nullptr) return;
    currentThreshold = 0;
    const int32_t group = currentGroup();
    const bool shared = thresholdParam->isActive() && thresholdParam->getBridge() != nullptr &&
                        thresholdParam->getBridge()->isGlobal();
    int32_t k = 0;
    for (int32_t g : listeners[0]->groupPerChannel) {
        CString text;
        thresholdParam->getValueText(element, text, 0, g, 0);
        bool ok = false;
        double v = parseDouble(text.narrowed().narrowText(), &ok);
        if (!ok) v = 0.0;
        thresholds[k] = thresholdInverse ? -v : v;
        if (g == group && !shared) currentThreshold = k;
        ++k;
    }
}

CString CLevelMeterBase::formatLevel(double x) const {
    if (!(x >= -222.1)) return CString("-inf");
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, outFormat.narrowed().narrowText(), x);
    // "-0.0" and the like lose their sign.
    if (buffer[0] == '-') {
        bool onlyZeros = buffer[1] != 0;
        for (const char* c = buffer + 1; *c; ++c)
            if (*c != '0' && *c != '.') onlyZeros = false;
        if (onlyZeros) return CString(buffer + 1);
    }
    return CString(buffer);
}

CErrorTrace* CLevelMeterBase::onListenerUpdate() {
    if (CErrorTrace* error = exportValues()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    double peakSum = 0.0, levelSum = 0.0;
    int32_t counted = 0;
    if (!listeners.empty()) {
        CLevelMeterListener* first = listeners[0];
        for (int32_t j = 0; j < first->channelCount(); ++j) {
            double weight = 1.0;
            if (surroundCombo && channelNames != nullptr) {
                const CString name =
                    j < channelNames->values.count() ? channelNames->values[j].toLower() : CString();
                if (name == "lfe") continue;
                if (name == "ls" || name == "rs") weight = 1.41;
            }
            double peak = 0.0, value = 0.0;
            if (!first->combineChannelBands(j, peak, value)) continue;
            if (counted == 0)
                peakSum = peak;
            else
                peakSum = peakComboMode == kComboMin ? std::min(peakSum, peak) : std::max(peakSum, peak);
            levelSum += comboMode == kComboRms ? value * value * weight : value;
            ++counted;
        }
    }
    double level = levelSum;
    if (counted > 0) {
        level = levelSum / counted;
        if (comboMode == kComboRms) level = std::sqrt(level);
    }
    if (isRawData()) {
        sumPeak = peakSum;
        sumValue = level;
    } else {
        sumPeak = CLevelMeterListener::toDb(peakSum);
        sumValue = CLevelMeterListener::toDb(level);
    }
    if (CErrorTrace* error = setAttrString(CString("sum-peak"), formatLevel(sumPeak), true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = setAttrString(CString("sum-value"), formatLevel(sumValue), true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CLevelMeterBase::exportValues() {
    CValueList* list = outValueList.resolve();
    if (list == nullptr || listeners.empty()) return nullptr;
    CLevelMeterListener* first = listeners[0];
    const std::vector<int32_t>& groups = first->groupPerChannel;
    CStringArray items;
    for (int32_t i = 0; i < first->channelCount(); ++i) {
        double v = 0.0;
        if (first->getChannelDb(i, exportPeaks, v)) {
            items.add(formatLevel(v));
            continue;
        }
        CString item;
        if (i < int32_t(groups.size())) {
            // A channel without data shows another channel of its group that has some.
            for (int32_t j = 0; j < int32_t(groups.size()); ++j)
                if (j != i && groups[size_t(j)] == groups[size_t(i)] && first->getChannelDb(j, exportPeaks, v)) {
                    item = formatLevel(v);
                    break;
                }
        }
        items.add(item);
    }
    if (CErrorTrace* error = list->setValues(items)) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CLevelMeterBase::attrAcceptSingleBand(CAttrValue* value) {
    acceptedBand = value != nullptr ? value->getInt() : 0;
    onGroupPerChannelUpdate();
    return nullptr;
}

CErrorTrace* CLevelMeterBase::onFreeze(CEventParams* params) {
    freezeSource.bind(this, params != nullptr ? params->getString("source") : gEmptyString, gEmptyString, nullptr,
                      gEmptyString);
    bool state = false;
    if (params != nullptr) state = params->getString("state").toBool(false);
    for (CLevelMeterListener* l : listeners) l->setFrozen(!state);
    return nullptr;
}

CErrorTrace* CLevelMeterBase::onGroupChange() {
    if (CObject* source = freezeSource.resolve())
        if (CErrorTrace* error = source->setAttrInt(CString("is-active"), 0, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    for (CLevelMeterListener* l : listeners) l->setFrozen(false);
    onGroupPerChannelUpdate();
    return nullptr;
}

}  // namespace qel
