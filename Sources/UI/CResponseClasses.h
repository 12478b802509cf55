// The creators of the response display's objects: the filter response ("ui:filter-response") and the
// sample-rate monitor ("ui:sample-rate-monitor"). The product's schemes create neither, so its class tables
// leave them out; a scheme that wants them registers this table first.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gResponseClassTable[];

// Registers gResponseClassTable once per process; later calls do nothing and return null.
[[nodiscard]] CErrorTrace* registerResponseClasses();

}  // namespace qel
