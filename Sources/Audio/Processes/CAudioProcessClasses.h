// The creatable classes of the process graph's scheme: container definitions, links and bypass states. The
// product registers these tags through its class tables; this table serves programs that build graphs
// without the product (tests, tools). Register one or the other, never both.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gAudioProcessClassTable[];

}  // namespace qel
