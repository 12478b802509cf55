// CParamGroupController ("ui:param-group-controller"): acts on a parameter group as a whole over a list of
// parameter bridges: "copy-group-from" copies another group's values into the current group, "reset-group"
// resets the current group to its defaults; each is one undo step with a caption of its own, whatever the
// number of bridges. A plain object of the editor's tree, not a view.
//
// The bridges are named by the children: "bridge" (a bridge path) or "object" (another controller, whose
// bridges are taken over as they stand when this one binds). UI thread only.
#pragma once
#include <memory>
#include <vector>

#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CAudioClientLink.h"

namespace qel {

class CParamBridge;
class CParamBridgeClient;
class CParamGroupSelector;

class CParamGroupController : public CObject {
public:
    CParamGroupController() { bridges.reserve(8); }
    ~CParamGroupController() override;

    static void registerEvents(CClassMeta* meta);
    [[nodiscard]] CErrorTrace* initChilds() override;
    void unlistenAll() override;

    QEL_EVENT_PARAM_HANDLER(CParamGroupController, onCopyGroupFrom)
    QEL_EVENT_PARAM_HANDLER(CParamGroupController, onGroupChange)
    QEL_EVENT_HANDLER(CParamGroupController, onResetGroup)

    int32_t getBridgeCount() const { return static_cast<int32_t>(bridges.size()); }

private:
    using BridgeRef = CTarget<CParamBridge*>;
    void addBridge(CObject* owner, const CString& name);
    // The caption's name of a group (the client's group name).
    CString groupName(CParamBridgeClient* client, int32_t group);

    std::vector<std::unique_ptr<BridgeRef>> bridges;
    CTarget<CParamGroupSelector*> groupSelector;
    CTarget<CObject*> interfaceClient;
    CAudioClientLink clientLink;
};

}  // namespace qel
