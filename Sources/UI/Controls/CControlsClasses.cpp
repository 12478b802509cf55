#include "UI/Controls/CControlsClasses.h"

#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CRulerArea.h"

namespace qel {

const CClassTableEntry gControlsClassTable[] = {
    {"ui:control-surface", &CControlSurface::create, &CControlSurfaceEvents::registerEvents},
    {"ui:control-surface-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::registerEvents},
    {"ui:ruler-area", &createObject<CRulerArea>, &CView::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
