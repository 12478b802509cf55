#include "UI/CValueListAudio.h"

#include "Core/CNumberText.h"

#include <cstdio>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"

namespace qel {

namespace {

const char* const kModes[] = {"manual",     "audio-groups", "audio-curgroup",       "audio-channels",
                              "audio-ins",  "audio-min-max", "audio-outs",          "audio-routing-labels",
                              "audio-enum-value", "audio-param-values"};
const char* const kRoutingModes[] = {"full", "active-channels", "active-channel-names", "active-in-channel-labels",
                                     "active-groups", "active-groups-with-channels", "active-group-per-channel"};

struct CKindName {
    const char* name;
    int32_t kind;
};
const CKindName kKinds[] = {
    {"ui-param-grouping", CValueListAudio::kGrouping},
    {"ui-param-group-names", CValueListAudio::kGroupNames},
    {"ui-param-in-channel-names", CValueListAudio::kInChannelNames},
    {"ui-param-in-routing", CValueListAudio::kInRouting},
    {"ui-param-ms-pairs", CValueListAudio::kMsPairs},
    {"ui-param-sidechain", CValueListAudio::kSidechain},
    {"ui-param-channel-mute", CValueListAudio::kChannelMute},
    {"ui-param-value", CValueListAudio::kValue},
    {"ui-param-group-color", CValueListAudio::kGroupColor},
};

template <size_t N>
int32_t indexOf(const char* const (&names)[N], const CString& text) {
    for (size_t i = 0; i < N; ++i)
        if (text == names[i]) return static_cast<int32_t>(i);
    return -1;
}


}  // namespace

void CValueListAudio::registerEvents(CClassMeta* meta) {
    CValueList::registerEvents(meta);
    meta->addAttrHandler(CString("routing-label-show-all-groups"), &attrRoutingLabelShowAllGroupsThunk);
    meta->addAttrHandler(CString("value-count"), &attrValueCountThunk);
    meta->addEventParamHandler(CString("group-change"), &onGroupChangeThunk);
}

CString CValueListAudio::channelNumber(int32_t k) { return CString(k + 1); }

CErrorTrace* CValueListAudio::init() {
    if (CErrorTrace* error = CValueList::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const CString modeText = getAttrString("mode");
    mode = indexOf(kModes, modeText);
    if (mode < 0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: "
                                       "%1"),
                               modeText);
    isHideReserve = getAttrBool("is-hide-reserve");
    switch (mode) {
        case 2:
            requiredKinds.push_back(kGroupNames);
            bindGroupSelector();
            break;
        case 5: {
            format = getAttrString("format");
            if (!isOneDoubleFormat(format)) {
                writeLogLinef("Value list format '%s' does not print one number; '%%g' used // %s",
                              format.narrowed().narrowText(), getFullName().narrowed().narrowText());
                format = "%g";
            }
            maxValue = getAttrDouble("max-value");
            minValue = getAttrDouble("min-value");
            const CString& id = getAttrString("format-id");
            textMode = id == "knob-circle" ? 1 : (id == "automation-string" || id == "normal") ? 2 : -1;
            break;
        }
        case 8:
        case 9:
            requiredKinds.push_back(kValue);
            break;
        case 1:
        case 3:
        case 4:
        case 6:
        case 7: {
            interfaceClient.bind(this, CString("ui.interface-client"), gEmptyString, nullptr, gEmptyString);
            interfaceClient.isRequired = true;
            if (interfaceClient.resolve() == nullptr)
                return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                       CString("@qelstr_CValueListAudio_updateValues_NoInterfaceClient Unable to "
                                               "locate interface client."));
            const char* event = mode == 1 ? "update-group-count"
                                : mode == 3 ? "update-internal-channel-count"
                                            : "update-io-channel-counts";
            if (mode == 1) requiredKinds.push_back(kGroupNames);
            if (mode == 7) {
                for (int32_t kind : {kInRouting, kGroupNames, kInChannelNames, kGrouping}) requiredKinds.push_back(kind);
                const CString labelMode = getAttrString("routing-label-mode");
                routingLabelMode = indexOf(kRoutingModes, labelMode);
                if (routingLabelMode < 0)
                    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                           CString("@qelstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid "
                                                   "routing label mode specified: %1"),
                                           labelMode);
                if (routingLabelMode != 4 && routingLabelMode != 5) bindGroupSelector();
            }
            interfaceClient.addListener(CString(event), CString("update-values"));
            break;
        }
        default:
            break;
    }
    const CString bridge = getAttrString("bridge");
    const CString selector = getAttrString("group-selector");
    CErrorTrace* error = nullptr;
    if (mode == 1 || mode == 2) {
        error = createParamChild("ui-param-group-names", CString("ui.group-names-bridge"), nullptr);
    } else if (mode == 4) {
        error = createParamChild("ui-param-in-channel-names", CString("ui.in-channel-names-bridge"), nullptr);
    } else if (mode == 5 || mode == 8 || mode == 9) {
        if (!bridge.isEmpty()) error = createParamChild("ui-param-value", bridge, &selector);
    } else if (mode == 7) {
        struct CRow {
            const char* name;
            const char* bridge;
            bool isOptional;
        };
        static const CRow rows[] = {
            {"ui-param-in-channel-names", "ui.in-channel-names-bridge", false},
            {"ui-param-group-names", "ui.group-names-bridge", false},
            {"ui-param-grouping", "ui.grouping-bridge", false},
            {"ui-param-in-routing", "ui.in-routing-bridge", false},
            {"ui-param-ms-pairs", "ui.ms-pairs-bridge", true},
            {"ui-param-sidechain", "ui.sidechain-bridge", true},
            {"ui-param-channel-mute", "ui.sidechain-mute-bridge", true},
        };
        for (const CRow& row : rows) {
            if (row.isOptional && root->findObject(CString(row.bridge)) == nullptr) continue;
            if ((error = createParamChild(row.name, CString(row.bridge), nullptr)) != nullptr) break;
        }
    }
    return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CValueListAudio::createParamChild(const char* name, const CString& bridge, const CString* selector) {
    CAttrMap attrs;
    attrs.getOrAdd("bridge")->value.setFromString(bridge);
    if (selector != nullptr) attrs.getOrAdd("group-selector")->value.setFromString(*selector);
    CUIParam* made = nullptr;
    return passErrorContext(createChild(made, getAttrString("ui-param-tag"), CString(name), true, &attrs),
                            QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CValueListAudio::bindGroupSelector() {
    groupSelector.bind(this, gEmptyString, gEmptyString, nullptr, CString("group-selector"));
    groupSelector.isRequired = true;
    groupSelector.addListener(CString("group-change"), CString("group-change"));
    if (CParamGroupSelector* selector = groupSelector.resolve()) currentGroup = selector->getGroup();
}

// --- Parameters ---

CErrorTrace* CValueListAudio::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    for (const CKindName& row : kKinds) {
        if (!(name == row.name)) continue;
        CBound& entry = boundParams[row.kind];
        entry.param = param;
        const bool active = param->isActive();
        entry.isActive = active;
        return nullptr;
    }
    return nullptr;
}

CUIParam* CValueListAudio::boundParam(int32_t kind) const {
    auto found = boundParams.find(kind);
    return found != boundParams.end() ? found->second.param : nullptr;
}

CUIParam* CValueListAudio::activeParam(int32_t kind) const {
    auto found = boundParams.find(kind);
    return found != boundParams.end() && found->second.isActive ? found->second.param : nullptr;
}

CErrorTrace* CValueListAudio::updateParamActivity(CUIParam* param, bool isActive) {
    for (int32_t kind : requiredKinds) {
        if (boundParams.count(kind) != 0) continue;
        isAllActive = false;
        return nullptr;
    }
    bool wasAllActive = true;
    for (const auto& [kind, entry] : boundParams) wasAllActive = wasAllActive && entry.isActive;
    for (auto& [kind, entry] : boundParams)
        if (entry.param == param) entry.isActive = isActive;
    bool allActive = true;
    for (const auto& [kind, entry] : boundParams) allActive = allActive && entry.isActive;
    isAllActive = allActive;
    if (isAllActive == wasAllActive) return nullptr;
    return passErrorContext(updateValues(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CValueListAudio::onUIParamActivated(CUIParam* param) {
    if (CErrorTrace* error = updateParamActivity(param, true)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    return nullptr;
}

CErrorTrace* CValueListAudio::onUIParamDeactivated(CUIParam* param) {
    if (CErrorTrace* error = updateParamActivity(param, false)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    return nullptr;
}

CErrorTrace* CValueListAudio::onUIParamChanged(CUIParam* /*param*/, int32_t /*firstElement*/, int32_t /*count*/) {
    return passErrorContext(updateValues(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Triggers ---

CErrorTrace* CValueListAudio::attrRoutingLabelShowAllGroups(CAttrValue* value) {
    const bool showAll = readAttrBool(value);
    if (showAll == isShowAllGroups) return nullptr;
    isShowAllGroups = showAll;
    return passErrorContext(updateValues(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CValueListAudio::attrValueCount(CAttrValue* value) {
    const int32_t count = readAttrInt(value);
    if (count == valueCount) return nullptr;
    valueCount = count;
    return passErrorContext(updateValues(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CValueListAudio::onGroupChange(CEventParams* params) {
    const int32_t index = params != nullptr ? params->getString("index").toInt(-1) : -1;
    if (index == currentGroup) return nullptr;
    currentGroup = index;
    return passErrorContext(updateValues(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Items ---

CErrorTrace* CValueListAudio::collectValues(CStringArray& out) {
    if (!isAllActive) {
        out.setCount(0);
        return nullptr;
    }
    CAudioInterfaceClient* client = interfaceClient.resolve();
    CUIParam* names = boundParam(kGroupNames);
    CString text;
    switch (mode) {
        case 0:
            if (!isAddManualItems) collectManualItems(this, out);
            break;
        case 1: {
            const int32_t groups = client != nullptr ? client->getGroupCount() : 0;
            for (int32_t g = 0; g < groups; ++g) {
                if (names != nullptr) names->getValueText(g, text, 0, -1, 0);
                out.add(text.isEmpty() ? CString("?") : text);
                text = gEmptyString;
            }
            break;
        }
        case 2:
            if (currentGroup >= 0 && names != nullptr) names->getValueText(currentGroup, text, 0, -1, 0);
            out.add(text.isEmpty() ? CString("?") : text);
            break;
        case 3: {
            const int32_t channels = client != nullptr ? client->getIntChannelCount() : 0;
            for (int32_t k = 0; k < channels; ++k) out.add(channelNumber(k));
            break;
        }
        case 4: {
            const int32_t n = client != nullptr ? client->getInputChannelCount() : 0;
            const int32_t s = client != nullptr ? client->getSidechainChannelCount() : 0;
            CUIParam* inNames = boundParam(kInChannelNames);
            for (int32_t i = 0; i < n; ++i) {
                text = gEmptyString;
                if (inNames != nullptr) inNames->getValueText(i, text, 0, -1, 0);
                if (text.isEmpty()) text = "?";
                out.add(i >= n - s ? CString(CString("(") + text, ")") : text);
            }
            break;
        }
        case 5:
            collectMinMax(out);
            break;
        case 6: {
            const int32_t outputs = client != nullptr ? client->getOutputChannelCount() : 0;
            for (int32_t i = 1; i <= outputs; ++i) out.add(CString("OUT", CString(i)));
            break;
        }
        case 7:
            return passErrorContext(collectRoutingLabels(out), QEL_SOURCE_PATH, __LINE__, getFullName());
        case 8:
            collectEnumeration(out);
            break;
        case 9: {
            CUIParam* p = boundParam(kValue);
            const int32_t count = p != nullptr ? p->getElementCount(-1) : 0;
            for (int32_t i = 0; i < count; ++i) {
                p->getValueText(i, text, 1, -1, 0);
                out.add(text);
            }
            break;
        }
        default:
            break;
    }
    return nullptr;
}

void CValueListAudio::collectMinMax(CStringArray& out) {
    const int32_t c = valueCount;
    CUIParam* p = boundParam(kValue);
    CString text;
    for (int32_t i = 0; i < c; ++i) {
        const double x = c == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(c - 1);
        if (p != nullptr && textMode == -1) {
            p->getValueText(i, text, 0, -1, 0);
        } else if (p != nullptr) {
            text = gEmptyString;
            if (CParamBridge* bridge = p->getBridge()) bridge->normalizedToText(text, 0, textMode, x);
        } else {
            char buffer[128];
            std::snprintf(buffer, sizeof buffer, format.narrowed().narrowText(), minValue + (maxValue - minValue) * x);
            text = buffer;
        }
        out.add(text);
    }
}

void CValueListAudio::collectEnumeration(CStringArray& out) {
    CUIParam* p = boundParam(kValue);
    if (p == nullptr) return;
    const bool isIndexMode = getAttrBool("is-enum-index-mode");
    const int32_t lo = isIndexMode ? getAttrInt("enum-min-index") : roundToInt32(p->getMinValue(0));
    const int32_t hi = isIndexMode ? getAttrInt("enum-max-index") : roundToInt32(p->getMaxValue(0));
    // An enumeration is a pop-up list: beyond this many items it is a number, not a list.
    constexpr int64_t kMaxItems = 65536;
    if (hi == 8388608 || hi <= lo || int64_t(hi) - int64_t(lo) + 1 > kMaxItems) return;
    CParamBridge* bridge = p->getBridge();
    bool isNumbering = false;
    CString text;
    for (int64_t i = lo; i <= hi; ++i) {
        const int32_t v = static_cast<int32_t>(i);
        if (isIndexMode) {
            p->getValueText(v, text, 0, -1, 0);
            out.add(text);
            continue;
        }
        if (isNumbering && v == 0 && isAddEmptyValue) continue;
        if (isNumbering) {
            text = CString(v);
            if (!separator.isEmpty() && isAddEmptyValue) {
                text.append(separator);
                text.append(CString(v));
            }
        } else {
            text = gEmptyString;
            if (bridge != nullptr) bridge->valueToText(text, 0, 0, static_cast<double>(v));
        }
        const bool isReserve = text == "Reserve";
        if (v == lo && isReserve && !isNumbering) {
            isNumbering = true;
            i = static_cast<int64_t>(lo) - 1;
            continue;
        }
        if (isHideReserve && isReserve) break;
        out.add(text);
    }
}

}  // namespace qel
