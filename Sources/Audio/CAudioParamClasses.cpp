#include "Audio/CAudioParamClasses.h"

#include "Audio/CAudioParamDef.h"
#include "Audio/Converters/CAudioParamConverters.h"
#include "Core/CObject.h"

namespace qel {

const CClassTableEntry gAudioParamClassTable[] = {
    {"audio:cvt-bw", &createObject<CAudioParamConverterBW>, &CObject::registerEvents},
    {"audio:cvt-enum", &createObject<CAudioParamConverterEnum>, &CAudioParamConverterEnum::registerEvents},
    {"audio:cvt-freq", &createObject<CAudioParamConverterFreq>, &CObject::registerEvents},
    {"audio:cvt-gain", &createObject<CAudioParamConverterGain>, &CObject::registerEvents},
    {"audio:cvt-percent", &createObject<CAudioParamConverterPercent>, &CObject::registerEvents},
    {"audio:cvt-real", &createObject<CAudioParamConverterReal>, &CObject::registerEvents},
    {"audio:cvt-text", &createObject<CAudioParamConverterText>, &CObject::registerEvents},
    {"audio:cvt-time", &createObject<CAudioParamConverterTime>, &CObject::registerEvents},
    {"audio:param", &createObject<CAudioParamDef>, &CObject::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
