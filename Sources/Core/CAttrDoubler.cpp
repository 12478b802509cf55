#include "Core/CAttrDoubler.h"

#include "Core/CClassRegistry.h"

namespace qel {

CObject* CAttrDoubler::create()
{
    return createObject<CAttrDoubler>();
}

void CAttrDoubler::registerEvents(CClassMeta* meta)
{
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("value"), &CAttrDoubler::attrValueThunk);
}

CErrorTrace* CAttrDoubler::init()
{
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());

    CStringArray parts;
    getAttrString("target").split(parts, ' ', true, true);
    targetPaths.clear();
    if (parts.count() == 0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAttrDoubler_init_NoTargets No target objects specified."));
    for (int32_t i = 0; i < parts.count(); ++i) {
        if (findObject(parts[i]) == nullptr)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CAttrDoubler_init_TargetNotFound Target object '%1' not "
                                           "found."),
                                   parts[i]);
        targetPaths.add(parts[i]);
    }
    return nullptr;
}

CErrorTrace* CAttrDoubler::attrValue(CAttrValue* /*value*/)
{
    if (targetPaths.count() == 0)
        return nullptr;
    // Copies of the texts: setting a target's attribute may reach this object again through followers.
    const CString targetAttr = getAttrString("attr");
    const CString text = getAttrString("value");
    for (int32_t i = 0; i < targetPaths.count(); ++i) {
        CObject* target = findObject(targetPaths[i]);
        if (target == nullptr)
            continue;
        if (CErrorTrace* error = target->setAttrString(targetAttr, text, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

}  // namespace qel
