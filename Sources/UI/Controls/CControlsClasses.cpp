#include "UI/Controls/CControlsClasses.h"

#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

const CClassTableEntry gControlsClassTable[] = {
    {"ui:knob", &createObject<CKnob>, &CKnob::registerEvents},
    {"ui:knob-labels", &createObject<CKnobLabels>, &CKnobLabels::registerEvents},
    {"ui:multichange-display", &createObject<CMultiChangeDisplay>, &CMultiChangeDisplay::registerEvents},
    {"ui:param-group-controller", &createObject<CParamGroupController>, &CParamGroupController::registerEvents},
    {"ui:readout", &createObject<CReadOut>, &CReadOut::registerEvents},
    {"ui:readout-alt", &createObject<CReadOutAlt>, &CReadOutAlt::registerEvents},
    {"ui:ruler-area", &createObject<CRulerArea>, &CView::registerEvents},
    {"ui:scroller-bar", &createObject<CScrollerBar>, &CScrollerBar::registerEvents},
    {"ui:simple-slider", &createObject<CSimpleSlider>, &CSimpleSlider::registerEvents},
    {"ui:ui-param-controller", &createObject<CUIParamController>, &CUIParamController::registerEvents},
    // Buttons, frames, captions, pictures, overlays and the mouse-move notifier.
    {"ui:button-ab", &createObject<CButtonAB>, &CButtonAB::registerEvents},
    {"ui:button-base", &createObject<CButton>, &CButton::registerEvents},
    {"ui:caption", &createObject<CCaption>, &CCaption::registerEvents},
    {"ui:color-fill", &createObject<CColorFill>, &CView::registerEvents},
    {"ui:frame-base", &createObject<CFrame>, &CFrame::registerEvents},
    {"ui:gradient-base", &createObject<CGradientBase>, &CView::registerEvents},
    {"ui:mouse-move-notifier", &createObject<CMouseMoveNotifier>, &CView::registerEvents},
    {"ui:picture", &createObject<CPicture>, &CView::registerEvents},
    {"ui:shadow", &createObject<CFrame>, &CFrame::registerEvents},
    {"ui:spotlight-base", &createObject<CSpotlightBase>, &CView::registerEvents},
    {"ui:status-line-controller", &createObject<CStatusLineController>, &CFrame::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
