// CColorSwatch: colour names by index from the entry children. See CColorSwatch.h.
#include "UI/CColorSwatch.h"

#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"

namespace qel {

CObject* CColorSwatch::create() { return createObject<CColorSwatch>(); }

CErrorTrace* CColorSwatch::initChilds() {
    if (CErrorTrace* error = CObject::initChilds()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    for (int32_t i = 0; i < childCount; ++i) {
        CObject* child = children[i];
        if (child->getAttrBool("is-color")) colorNames[child->getAttrInt("index")] = child->getAttrString("color");
    }
    return nullptr;
}

const CString* CColorSwatch::findName(int32_t index) const {
    auto it = colorNames.find(index);
    return it != colorNames.end() ? &it->second : nullptr;
}

}  // namespace qel
