#include "Audio/Processes/CAudioProcessClasses.h"

#include "Audio/Processes/CAudioProcessBypassStateDef.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "Audio/Processes/CAudioProcessLinkDef.h"

namespace qel {

const CClassTableEntry gAudioProcessClassTable[] = {
    {"audio:process-bypass-state", &createObject<CAudioProcessBypassStateDef>, &CObject::registerEvents},
    {"audio:process-def", &createObject<CAudioProcessDef>, &CObject::registerEvents},
    {"audio:process-link", &createObject<CAudioProcessLinkDef>, &CObject::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
