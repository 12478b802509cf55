// The creatable classes of the parameter run time: the audio environment, the collector, the allocation,
// remap and shared-storage definitions and the two parameter filter definitions. The application registers
// the table once while the module loads, beside the converters and definitions of CAudioParamClasses.h.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gAudioParamRuntimeClassTable[];

}  // namespace qel
