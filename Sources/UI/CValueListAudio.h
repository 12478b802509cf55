// CValueListAudio ("ui:value-list"): a value list whose computed items come from the audio side: the
// channel and group counts of the editor's interface client ("ui.interface-client"), audio parameters
// reached through UI parameter children that the list creates (from the template named by "ui-param-tag"),
// and the current group of a group selector. "mode" picks the items:
//   "manual" the manual items; "audio-groups" every group's name; "audio-curgroup" the current group's name;
//   "audio-channels" the internal channel numbers; "audio-ins" the input names (side-chain inputs in
//   parentheses); "audio-min-max" "value-count" labels evenly spaced over a parameter or "min-value" ..
//   "max-value" printed with "format"; "audio-outs" "OUT1", "OUT2"...; "audio-routing-labels" the routing
//   labels of "routing-label-mode" (CValueListAudioRouting.cpp); "audio-enum-value" an enumeration's texts;
//   "audio-param-values" the texts of a parameter's elements.
// Items exist only while every bound parameter is active and every required one is bound; otherwise the
// list is empty (also without its "---" item). Count events, parameter changes, "group-change",
// "value-count" and "routing-label-show-all-groups" recompute it.
//
// Threads: UI thread only.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"

namespace qel {

class CAudioInterfaceClient;
class CParamGroupSelector;

class CValueListAudio : public CValueList, public CUIParamUpdateHandler {
public:
    // Bound parameter kinds (the child's short name decides); 4 and 5 are not used.
    enum EKind : int32_t {
        kGrouping = 0,
        kGroupNames = 1,
        kInChannelNames = 2,
        kInRouting = 3,
        kMsPairs = 6,
        kSidechain = 7,
        kChannelMute = 8,
        kValue = 9,
        kGroupColor = 10,
    };
    struct CBound {
        bool isActive = false;
        CUIParam* param = nullptr;  // a child of the list
    };

    CValueListAudio() = default;
    ~CValueListAudio() override = default;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* collectValues(CStringArray& out) override;
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) override;
    QEL_ATTR_HANDLER(CValueListAudio, attrRoutingLabelShowAllGroups)
    QEL_ATTR_HANDLER(CValueListAudio, attrValueCount)
    QEL_EVENT_PARAM_HANDLER(CValueListAudio, onGroupChange)

    static void registerEvents(CClassMeta* meta);

    void bindGroupSelector();
    [[nodiscard]] CErrorTrace* updateParamActivity(CUIParam* param, bool isActive);
    [[nodiscard]] CErrorTrace* collectRoutingLabels(CStringArray& out);
    // The label of internal channel k (0-based): its number from 1.
    static CString channelNumber(int32_t k);

    std::map<int32_t, CBound> boundParams;
    int32_t currentGroup = -1;
    CString format;
    int32_t textMode = -1;
    CTarget<CParamGroupSelector*> groupSelector;
    CTarget<CAudioInterfaceClient*> interfaceClient;
    bool isAllActive = true;
    bool isHideReserve = false;
    bool isShowAllGroups = false;
    int32_t mode = 0;
    std::vector<int32_t> requiredKinds;
    int32_t routingLabelMode = 0;
    int32_t valueCount = 0;
    double minValue = 0.0;
    double maxValue = 0.0;

private:
    // The bound parameter of a kind, or null; boundParam never adds an entry.
    CUIParam* boundParam(int32_t kind) const;
    // The bound parameter of a kind while it is active, else null.
    CUIParam* activeParam(int32_t kind) const;
    [[nodiscard]] CErrorTrace* createParamChild(const char* name, const CString& bridge, const CString* selector);
    void collectEnumeration(CStringArray& out);
    void collectMinMax(CStringArray& out);
};

}  // namespace qel
