/*
 * Maps each tag to its creator and event registrar, and the all-null row ends the table.
 * CDynListWhatsNew has no events of its own, so only CObject's registrar runs for it.
 */
#include "UI/CDynListClasses.h"

#include "UI/CControlArray.h"
#include "UI/CDynListPresets.h"
#include "UI/CDynListValueList.h"
#include "UI/CPluginControl.h"

namespace qel {

const CClassTableEntry gDynListClassTable[] = {
    {"ui:control-array", &CControlArray::create, &CControlArray::registerEvents},
    {"ui:dynlist-presets", &createObject<CDynListPresets>, &CDynListPresets::registerEvents},
    {"ui:dynlist-value-list", &createObject<CDynListValueList>, &CDynListValueList::registerEvents},
    {"ui:dynlist-whats-new", &createObject<CDynListWhatsNew>, &CObject::registerEvents},
    {"ui:plugin-control", &createObject<CPluginControl>, &CPluginControl::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
