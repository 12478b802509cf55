#include "UI/Controls/CControlsClasses.h"

#include "UI/Controls/CHistory.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CRulerArea.h"

namespace qel {

const CClassTableEntry gControlsClassTable[] = {
    {"ui:history", &createObject<CHistory>, &CHistory::registerEvents},
    {"ui:last-check-date", &CLastCheckDate::create, &CLastCheckDate::registerEvents},
    {"ui:ruler-area", &createObject<CRulerArea>, &CView::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
