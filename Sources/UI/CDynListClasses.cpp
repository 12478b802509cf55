#include "UI/CDynListClasses.h"

#include "UI/CDynListPresets.h"
#include "UI/CDynListValueList.h"

namespace qel {

const CClassTableEntry gDynListClassTable[] = {
    {"ui:dynlist-presets", &createObject<CDynListPresets>, &CDynListPresets::registerEvents},
    {"ui:dynlist-value-list", &createObject<CDynListValueList>, &CDynListValueList::registerEvents},
    {"ui:dynlist-whats-new", &createObject<CDynListWhatsNew>, &CObject::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
