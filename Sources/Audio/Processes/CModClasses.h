// The creatable module tags of the process graph ("audio:modBypass", "audio:modDiffusor", ...), and the
// switch-on of the stack and multiband process classes. The product registers the table through its class
// tables; programs that build graphs without the product (tests, tools) register it themselves.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gAudioModuleClassTable[];

// Lets definitions with "is-stacked" and "is-multiband" make stacks and multiband processes.
void registerProcessContainers();

}  // namespace qel
