#include "UI/Controls/CControlsClasses.h"

#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"

namespace qel {

const CClassTableEntry gControlsClassTable[] = {
    {"ui:level-meter", &createObject<CLevelMeter>, &CLevelMeter::registerEvents},
    {"ui:ruler", &createObject<CRuler>, &CRuler::registerEvents},
    {"ui:ruler-area", &createObject<CRulerArea>, &CView::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
