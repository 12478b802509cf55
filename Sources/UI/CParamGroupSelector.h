// CParamGroupSelector ("ui:param-group-selector"): which parameter group (frequency band) the editor shows
// and edits. The current group is the value of its ".ui-param-group" child (normally an audio parameter, so
// the choice is saved and undoable), or its own "group-index" while that parameter is missing or inactive.
// An optional value list of active groups ("active-groups-list", items "Title;N" meaning group N - 1)
// restricts the choice: a group not listed becomes the first listed one. "group-change" (with "index")
// announces every new group to the UI parameters and lists that follow the selector.
//
// Threads: UI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"

namespace qel {

class CParamGroupSelector : public CObject, public CUIParamUpdateHandler {
public:
    CParamGroupSelector() = default;
    ~CParamGroupSelector() override = default;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    QEL_ATTR_HANDLER(CParamGroupSelector, attrGroupIndex)
    QEL_EVENT_HANDLER(CParamGroupSelector, onUpdateGroupCount)
    [[nodiscard]] CErrorTrace* handleUIParamChange(const CUIParamUpdateInfo& info) override;

    static void registerEvents(CClassMeta* meta);

    int32_t getGroup();
    [[nodiscard]] CErrorTrace* setGroup(int32_t group);
    [[nodiscard]] CErrorTrace* notifyGroupChange();
    // The distinct non-negative groups of the active-groups list, in list order.
    void getActiveGroups(std::vector<int32_t>& out);
    // The group an item "Title;N" stands for: N - 1 (an item without ";" stands for group 0).
    static int32_t itemGroup(const CString& item);

    int32_t getLastGroup() const { return lastGroup; }

private:
    CUIParam* groupParam();

    CTarget<CValueList*> activeGroupsList;
    CTarget<CObject*> client;
    int32_t lastGroup = -1;
    int32_t groupIndex = 0;
    int32_t groupParamIndex = -1;
};

}  // namespace qel
