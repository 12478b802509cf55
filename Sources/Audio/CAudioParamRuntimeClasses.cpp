/*
 * Maps each class name used in object descriptions to a factory that creates that class and to the
 * event registration it uses. The all-null entry ends the table.
 */
#include "Audio/CAudioParamRuntimeClasses.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamAllocDefs.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/Filters/CAudioParamFilterBypassGroupSolo.h"
#include "Audio/Filters/CAudioParamFilterMB.h"

namespace qel {

// Every entry registers events through CObject::registerEvents.
const CClassTableEntry gAudioParamRuntimeClassTable[] = {
    {"audio:audio-env", &createObject<CAudioEnv>, &CObject::registerEvents},
    {"audio:param-collector", &createObject<CAudioParamCollector>, &CObject::registerEvents},
    {"audio:param-alloc", &createObject<CAudioParamAllocDef>, &CObject::registerEvents},
    {"audio:param-remap", &createObject<CAudioParamRemapDef>, &CObject::registerEvents},
    {"audio:param-shared-storage", &createObject<CAudioParamSharedStorage>, &CObject::registerEvents},
    {"audio:param-filter-bypass-group-solo", &createObject<CAudioParamFilterBypassGroupSoloDef>,
     &CObject::registerEvents},
    {"audio:param-filter-mb", &createObject<CAudioParamFilterMBDef>, &CObject::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
