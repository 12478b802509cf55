#include "Audio/CAudioPresetClasses.h"

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioParamRegistry.h"
#include "Core/CObject.h"

namespace qel {

const CClassTableEntry gAudioPresetClassTable[] = {
    {"audio:cctable", &createObject<CAudioCCTable>, &CObject::registerEvents},
    {"audio:ext-param", &createObject<CAudioExtParam>, &CObject::registerEvents},
    {"audio:ext-param-list", &createObject<CAudioExtParamList>, &CObject::registerEvents},
    {"audio:param-registry", &createObject<CAudioParamRegistry>, &CObject::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
