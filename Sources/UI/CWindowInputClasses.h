// The class table of the window layer's input side: global settings, window opener and closer.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gWindowInputClassTable[];

}  // namespace qel
