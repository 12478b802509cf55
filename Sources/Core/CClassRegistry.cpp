// The creator map and the registration of class tables.
#include "Core/CClassRegistry.h"

#include "Core/CNameMap.h"
#include "Core/CObject.h"

namespace qel {

namespace {

CNameMap<CCreatorEntry>& creatorMap() {
    static CNameMap<CCreatorEntry> map;
    return map;
}

}  // namespace

const CCreatorEntry* findCreator(const CString& tag) {
    const auto* node = creatorMap().find(tag);
    return node != nullptr ? &node->value : nullptr;
}

CErrorTrace* CObject::registerCreator(const CString& tag, CObject* (*creator)(), CClassMeta* classMeta) {
    CNameMap<CCreatorEntry>& map = creatorMap();
    if (map.find(tag) != nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CObject_registerCreator Creator for '%1' has already been "
                                       "registered."),
                               tag);
    CCreatorEntry& entry = map.getOrAdd(tag)->value;
    entry.creator = creator;
    entry.classMeta = classMeta;
    return nullptr;
}

[[nodiscard]] CErrorTrace* registerClassTable(const CClassTableEntry* table) {
    for (const CClassTableEntry* row = table; row->creator != nullptr; ++row) {
        CClassMeta* meta = newClassMeta();
        if (row->registerEvents != nullptr) row->registerEvents(meta);
        if (CErrorTrace* error = CObject::registerCreator(CString(row->tag), row->creator, meta))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    }
    return nullptr;
}

void releaseCreatorMap() { creatorMap().clear(); }

}  // namespace qel
