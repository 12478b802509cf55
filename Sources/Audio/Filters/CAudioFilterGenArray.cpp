#include "Audio/Filters/CAudioFilterGenArray.h"

namespace qel {

CErrorTrace* CAudioFilterGenArrayItem::init() {
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (dynamic_cast<CAudioFilterGenArray*>(parent) == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray class "
                                       "parent expected."));
    if (CErrorTrace* error = findObjectByAttr(filterGen, CString("fltgen"), true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    index = getAttrInt("index");
    return nullptr;
}

CErrorTrace* CAudioFilterGenArray::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    for (int32_t c = 0; c < childCount; ++c) {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(children[c]);
        if (item == nullptr || item->index < 0) continue;
        while (itemCount <= item->index) items.add(itemCount, nullptr);
        items[item->index] = item;
    }
    return nullptr;
}

CAudioFilterGen* CAudioFilterGenArray::getFilterGen(int32_t i) const {
    if (i < 0 || i >= itemCount || items[i] == nullptr) return nullptr;
    return items[i]->filterGen;
}

}  // namespace qel
