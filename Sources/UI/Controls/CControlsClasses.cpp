#include "UI/Controls/CControlsClasses.h"

#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CRulerArea.h"

namespace qel {

const CClassTableEntry gControlsClassTable[] = {
    {"ui:ruler-area", &createObject<CRulerArea>, &CView::registerEvents},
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
