#include "Audio/CAudioParamAllocDefs.h"

#include "Core/CStringArray.h"

namespace qel {

CErrorTrace* CAudioParamAllocDef::init() {
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    paramName = getAttrString("param-name");
    if (paramName.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name "
                                       "specified."));
    index = getAttrInt("index");
    if (index < 0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamAllocDef_init_InvalidIndex Invalid parameter's '%1' index "
                                       "'%2' specified."),
                               paramName, CString(static_cast<int>(index)));
    useAllGroups = getAttrBool("use-all-groups");
    useAllElements = getAttrBool("use-all-elements");
    isSmoothUpdate = getAttrBool("is-smooth-update");
    return nullptr;
}

CAudioParamRemapDef::~CAudioParamRemapDef() {
    for (int32_t i = pairCount - 1; i >= 0; --i) delete pairs[i];
}

void CAudioParamRemapDef::addPair(const CString& from, const CString& to) {
    pairs.add(pairCount, new CPair{from, to});
}

CErrorTrace* CAudioParamRemapDef::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const CString orig = getAttrString("orig");
    const CString renamed = getAttrString("new");
    if (!orig.isEmpty() && !renamed.isEmpty()) addPair(orig, renamed);
    for (int32_t c = 0; c < childCount; ++c) {
        CObject* child = children[c];
        if (!(child->tag == "content")) continue;
        const CString text = child->getAttrString("value");
        if (text.isEmpty()) continue;
        const int separator = text.find(CString(";"), 0) >= 0 ? ';' : ' ';
        CStringArray parts;
        text.split(parts, separator, true, true);
        for (int32_t i = 0; i < parts.count(); ++i) {
            CStringArray sides;
            parts[i].split(sides, '=', true, true);
            if (sides.count() != 2)
                return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                       CString("@qelstr_CAudioParamRemapDef_init_InvalidRemap Invalid remapping string "
                                               "'%1' defined."),
                                       text);
            addPair(sides[0].trim(), sides[1].trim());
        }
    }
    if (pairCount == 0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamRemapDef_init_NoRemapsDefined No remappings defined."));
    return nullptr;
}

CErrorTrace* CAudioParamSharedStorage::init() {
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    paramName = getAttrString("param");
    if (paramName.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamSharedStorage_init_InvalidParamName Invalid parameter name "
                                       "specified."));
    dataName = getAttrString("data-name");
    if (dataName.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamSharedStorage_init_InvalidDataName Invalid shared data name "
                                       "specified."));
    const CString& type = getAttrString("storage-type");
    if (type == "local")
        store = getAppDataLocal();
    else if (type == "group")
        store = getAppDataGroup();
    else if (type == "global")
        store = getAppDataGlobal();
    else
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamSharedStorage_init_InvalidStorageType Invalid storage type "
                                       "\"%1\" specified."),
                               type);
    return nullptr;
}

}  // namespace qel
