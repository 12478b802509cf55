#include "UI/CDynListClasses.h"

#include "UI/CDynListValueList.h"

namespace qel {

const CClassTableEntry gDynListClassTable[] = {
    {"ui:dynlist-value-list", &createObject<CDynListValueList>, &CDynListValueList::registerEvents},
    {"ui:dynlist-whats-new", &createObject<CDynListWhatsNew>, &CObject::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
