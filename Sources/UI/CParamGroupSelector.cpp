#include "UI/CParamGroupSelector.h"

#include <algorithm>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamValue.h"

namespace qel {

void CParamGroupSelector::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("group-index"), &attrGroupIndexThunk);
    meta->addEventHandler(CString("update-group-count"), &onUpdateGroupCountThunk);
}

CErrorTrace* CParamGroupSelector::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isDisabledWhenAbsent = false;
    groupParamIndex = registerUIParam(CString(".ui-param-group"), true);
    lastGroup = -1;
    groupIndex = getAttrInt("group-index");
    client.bind(this, gEmptyString, gEmptyString, this, CString("interface-client"));
    client.isRequired = true;
    client.addListener(CString("update-group-count"), CString("update-group-count"));
    activeGroupsList.bind(this, gEmptyString, CString("update-group-count"), this, CString("active-groups-list"));
    activeGroupsList.addListener(CString("values-changed"), CString("update-group-count"));
    return nullptr;
}

CErrorTrace* CParamGroupSelector::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    client.resolve();
    activeGroupsList.resolve();
    return passErrorContext(fireEvent(CString("group-selector-ready"), false), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CUIParam* CParamGroupSelector::groupParam() {
    if (!hasRegistrations || !isAllActive || groupParamIndex < 0) return nullptr;
    const auto& entries = getRegistrations();
    if (groupParamIndex >= static_cast<int32_t>(entries.size())) return nullptr;
    return entries[groupParamIndex].param;
}

int32_t CParamGroupSelector::itemGroup(const CString& item) {
    const int at = item.findLast(CString(";"), -1);
    if (at < 0) return 0;
    const int32_t n = CString(item, at + 1, -1).toInt(0);
    return n == INT32_MIN ? n : n - 1;
}

int32_t CParamGroupSelector::getGroup() {
    int32_t group = groupIndex;
    if (CUIParam* param = groupParam()) {
        group = roundToInt32(param->getValue(0, -1)[0]);
    } else if (group < 0) {
        return group;
    }
    CValueList* list = activeGroupsList.resolve();
    if (list == nullptr || list->values.count() == 0) return group;
    int32_t firstValid = -1;
    for (int32_t i = 0; i < list->values.count(); ++i) {
        const int32_t listed = itemGroup(list->values[i]);
        if (listed < 0) continue;
        if (listed == group) return group;
        if (firstValid < 0) firstValid = listed;
    }
    return firstValid < 0 ? 0 : firstValid;
}

CErrorTrace* CParamGroupSelector::setGroup(int32_t group) {
    if (CUIParam* param = groupParam()) {
        CUIParamValue value;
        value[0] = group;
        param->setValue(0, -1, value);
        return nullptr;
    }
    groupIndex = group;
    return QEL_PASS(notifyGroupChange());
}

CErrorTrace* CParamGroupSelector::attrGroupIndex(CAttrValue* value) {
    return QEL_PASS(setGroup(readAttrString(value).toInt(0)));
}

CErrorTrace* CParamGroupSelector::notifyGroupChange() {
    const int32_t group = getGroup();
    if (group == lastGroup) return nullptr;
    lastGroup = group;
    CEventParams params;
    params.getOrAdd(CString("index"))->value.setInt(group);
    return passErrorContext(fireEventArgs(CString("group-change"), params, false), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CParamGroupSelector::handleUIParamChange(const CUIParamUpdateInfo& /*info*/) {
    return QEL_PASS(notifyGroupChange());
}

CErrorTrace* CParamGroupSelector::onUpdateGroupCount() { return QEL_PASS(notifyGroupChange()); }

void CParamGroupSelector::getActiveGroups(std::vector<int32_t>& out) {
    out.clear();
    CValueList* list = activeGroupsList.resolve();
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->values.count(); ++i) {
        const int32_t group = itemGroup(list->values[i]);
        if (group < 0 || std::find(out.begin(), out.end(), group) != out.end()) continue;
        out.push_back(group);
    }
}

}  // namespace qel
