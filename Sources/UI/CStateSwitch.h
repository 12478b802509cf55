// CStateSwitch ("ui:state-switch"): sets attributes of other objects, or replaces objects by fresh instances
// of a run-time template, according to the current values of UI parameters. Its states are the
// "ui:state-data" objects below it: each names the attributes it sets ("state-attrs", values taken from the
// state object itself), the objects that receive them ("state-target", paths from the switch), optionally a
// template ("state-tag") that replaces the switch's "target" objects, and optionally a condition ("if").
// Whenever a parameter reports a change, every state whose condition holds is applied in declaration order;
// when none holds, the default state (the union of the states without "if") is applied.
//
// Conditions: groups separated by "|" (any holds), conditions separated by "&" (all hold), each
// "name=values" or just "values" for the switch's default name ("bridge", or "*simple-value*" with
// "is-simple-value"); "name!=..." or "=!values" negates, "name[2]" reads element offset 2. The value of the
// parameter, rounded half away from zero, must be one of the blank-separated integers. Names are resolved
// to their bridge's full name when compiled, so a relative path finds its parameter. The switch creates the
// UI parameters its conditions read ("ui-param-dynamic" children, from the "ui:ui-param" template); a
// "ui:ui-param" child without bridge serves "*simple-value*".
//
// Nothing is restored automatically: attributes stay until another state sets them again.
//
// Threads: UI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CStateSwitch : public CObject, public CUIParamUpdateHandler {
public:
    struct CCond {
        CString name;  // the bridge's full name, or the default name
        int32_t element = 0;
        bool isNegated = false;
        std::vector<int32_t> values;
    };
    struct CCondGroup {
        std::vector<CCond> conds;
    };
    struct CState {
        std::vector<CCondGroup> condition;  // empty for the default state
        CNameMap<CAttrMap> targetAttrs;     // "state-target" text -> attributes to set
        CString stateTag;
    };

    CStateSwitch() = default;
    ~CStateSwitch() override = default;

    [[nodiscard]] CErrorTrace* initChilds() override;
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) override;

    [[nodiscard]] CErrorTrace* registerState(CObject* node);
    // Makes sure a parameter for a condition's name exists; `key` receives the name its table uses.
    [[nodiscard]] CErrorTrace* ensureConditionParam(const CString& name, CString& key);
    [[nodiscard]] CErrorTrace* updateState(bool force);
    [[nodiscard]] CErrorTrace* applyState(CState& state);
    [[nodiscard]] CErrorTrace* setStateTag(const CString& tag);

    // --- Conditions (CStateSwitchCond.cpp) ---
    [[nodiscard]] CErrorTrace* buildExpression(const CString& text, std::vector<CCondGroup>& groups);
    bool evaluateCondition(const std::vector<CCondGroup>& groups);

    const CString& getDefaultBridgeName() const { return defaultBridgeName; }
    const CString& getCurrentStateTag() const { return currentStateTag; }
    const std::vector<std::unique_ptr<CState>>& getStates() const { return states; }
    const CState& getDefaultState() const { return defaultState; }
    const CNameMap<CUIParam*>& getParams() const { return params; }
    int32_t getTargetCount() const { return static_cast<int32_t>(targets.size()); }

private:
    // True when `object` is this switch or one of its ancestors: replacing it would destroy the switch.
    bool isSelfOrAncestor(CObject* object) const;

    CString defaultBridgeName;
    CState defaultState;
    CString currentStateTag;
    std::vector<std::unique_ptr<CState>> states;
    std::vector<std::unique_ptr<CTarget<CObject*>>> targets;
    CNameMap<CUIParam*> params;  // not owned: the parameters are children
};

}  // namespace qel
