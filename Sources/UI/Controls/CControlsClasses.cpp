#include "UI/Controls/CControlsClasses.h"

#include "UI/Controls/CHistory.h"
#include "UI/Controls/CRulerArea.h"

namespace qel {

const CClassTableEntry gControlsClassTable[] = {
    {"ui:history", &createObject<CHistory>, &CHistory::registerEvents},
    {"ui:ruler-area", &createObject<CRulerArea>, &CView::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
