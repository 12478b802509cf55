#include "UI/Controls/CControlsClasses.h"

#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

const CClassTableEntry gControlsClassTable[] = {
    {"ui:control-surface", &CControlSurface::create, &CControlSurfaceEvents::registerEvents},
    {"ui:control-surface-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::registerEvents},
    {"ui:history", &createObject<CHistory>, &CHistory::registerEvents},
    {"ui:last-check-date", &CLastCheckDate::create, &CLastCheckDate::registerEvents},
    {"ui:level-meter", &createObject<CLevelMeter>, &CLevelMeter::registerEvents},
    {"ui:param-group-controller", &createObject<CParamGroupController>, &CParamGroupController::registerEvents},
    {"ui:ruler", &createObject<CRuler>, &CRuler::registerEvents},
    {"ui:ruler-area", &createObject<CRulerArea>, &CView::registerEvents},
    {"ui:scroller-bar", &createObject<CScrollerBar>, &CScrollerBar::registerEvents},
    {"ui:simple-slider", &createObject<CSimpleSlider>, &CSimpleSlider::registerEvents},
    {"ui:ui-param-controller", &createObject<CUIParamController>, &CUIParamController::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
