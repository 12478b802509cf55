#include "UI/CResponseClasses.h"

#include "UI/CFilterResponse.h"
#include "UI/CSampleRateMonitor.h"

namespace qel {

const CClassTableEntry gResponseClassTable[] = {
    {"ui:filter-response", &createObject<CFilterResponse>, &CFilterResponse::registerEvents},
    {"ui:sample-rate-monitor", &createObject<CSampleRateMonitor>, &CSampleRateMonitor::registerEvents},
    {"", nullptr, nullptr},
};

CErrorTrace* registerResponseClasses() {
    static bool registered = false;
    if (registered) return nullptr;
    registered = true;
    return registerClassTable(gResponseClassTable);
}

}  // namespace qel
