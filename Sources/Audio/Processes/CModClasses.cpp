#include "Audio/Processes/CModClasses.h"

#include "Audio/Processes/CAudioProcessMB.h"
#include "Audio/Processes/CAudioProcessStack.h"
#include "Audio/Processes/CModBypass.h"
#include "Audio/Processes/CModChannelProcesses.h"
#include "Audio/Processes/CModDiffusor.h"
#include "Audio/Processes/CModGain.h"
#include "Audio/Processes/CModMeter.h"
#include "Audio/Processes/CModMidSide.h"
#include "Audio/Processes/CModMix.h"

namespace qel {

const CClassTableEntry gAudioModuleClassTable[] = {
    {"audio:modBypass", &createObject<CModBypassDef>, &CObject::registerEvents},
    {"audio:modDiffusor", &createObject<CModDiffusorDef>, &CObject::registerEvents},
    {"audio:modDualMono", &createObject<CModDualMonoDef>, &CObject::registerEvents},
    {"audio:modGain", &createObject<CModGainDef>, &CObject::registerEvents},
    {"audio:modMeter", &createObject<CModMeterDef>, &CObject::registerEvents},
    {"audio:modMidSide", &createObject<CModMidSideDef>, &CObject::registerEvents},
    {"audio:modMix", &createObject<CModMixDef>, &CObject::registerEvents},
    {"audio:modNode", &createObject<CModNodeDef>, &CObject::registerEvents},
    {"audio:modOutput", &createObject<CModOutputDef>, &CObject::registerEvents},
    {nullptr, nullptr, nullptr},
};

void registerProcessContainers()
{
    registerProcessStack();
    registerProcessMB();
}

}  // namespace qel
