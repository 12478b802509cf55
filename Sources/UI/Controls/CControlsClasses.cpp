/*
 * A null-terminated table links each control tag to a factory and an event registration function.
 * The registry reads an entry's factory to build an object for its tag and the registration
 * function to fill the class's event handlers. Several tags share a class: ui:frame-base and
 * ui:shadow both build a CFrame. Some tags register only the base view's or the frame's events,
 * not those of the class they build.
 */
#include "UI/Controls/CControlsClasses.h"

#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CPresetManager.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSelectorFPS.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinFileChooser.h"

namespace qel {

// The {nullptr, nullptr, nullptr} entry ends the table, so new tags go before it. Most entries use
// the generic createObject template for their class. Tags whose class has its own create function,
// such as the control surface, its layer, the preset manager, the quick preset selector, the
// last-check date and the two windows, list that function instead. ui:status-line-controller and
// ui:window-drag build their own classes but register CFrame's events, and ui:color-fill,
// ui:picture, ui:ruler-area and ui:spotlight-base register only CView's.
const CClassTableEntry gControlsClassTable[] = {
    {"ui:button-ab", &createObject<CButtonAB>, &CButtonAB::registerEvents},
    {"ui:button-base", &createObject<CButton>, &CButton::registerEvents},
    {"ui:caption", &createObject<CCaption>, &CCaption::registerEvents},
    {"ui:color-fill", &createObject<CColorFill>, &CView::registerEvents},
    {"ui:color-picker", &createObject<CColorPicker>, &CColorPicker::registerEvents},
    {"ui:control-surface", &CControlSurface::create, &CControlSurfaceEvents::registerEvents},
    {"ui:control-surface-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::registerEvents},
    {"ui:frame-base", &createObject<CFrame>, &CFrame::registerEvents},
    {"ui:gradient-base", &createObject<CGradientBase>, &CView::registerEvents},
    {"ui:history", &createObject<CHistory>, &CHistory::registerEvents},
    {"ui:knob", &createObject<CKnob>, &CKnob::registerEvents},
    {"ui:knob-labels", &createObject<CKnobLabels>, &CKnobLabels::registerEvents},
    {"ui:last-check-date", &CLastCheckDate::create, &CLastCheckDate::registerEvents},
    {"ui:level-meter", &createObject<CLevelMeter>, &CLevelMeter::registerEvents},
    {"ui:mouse-move-notifier", &createObject<CMouseMoveNotifier>, &CView::registerEvents},
    {"ui:multichange-display", &createObject<CMultiChangeDisplay>, &CMultiChangeDisplay::registerEvents},
    {"ui:param-group-controller", &createObject<CParamGroupController>, &CParamGroupController::registerEvents},
    {"ui:picture", &createObject<CPicture>, &CView::registerEvents},
    {"ui:preset-manager", &CPresetManager::create, &CPresetManager::registerEvents},
    {"ui:quick-preset-selector", &CQuickPresetSelector::create, &CQuickPresetSelector::registerEvents},
    {"ui:readout", &createObject<CReadOut>, &CReadOut::registerEvents},
    {"ui:readout-alt", &createObject<CReadOutAlt>, &CReadOutAlt::registerEvents},
    {"ui:ruler", &createObject<CRuler>, &CRuler::registerEvents},
    {"ui:ruler-area", &createObject<CRulerArea>, &CView::registerEvents},
    {"ui:scroller-bar", &createObject<CScrollerBar>, &CScrollerBar::registerEvents},
    {"ui:selector-fps", &createObject<CSelectorFPS>, &CSelectorFPS::registerEvents},
    {"ui:selector-scale", &createObject<CSelectorScale>, &CSelectorScale::registerEvents},
    {"ui:shadow", &createObject<CFrame>, &CFrame::registerEvents},
    {"ui:simple-slider", &createObject<CSimpleSlider>, &CSimpleSlider::registerEvents},
    {"ui:spotlight-base", &createObject<CSpotlightBase>, &CView::registerEvents},
    {"ui:status-line-controller", &createObject<CStatusLineController>, &CFrame::registerEvents},
    {"ui:ui-param-controller", &createObject<CUIParamController>, &CUIParamController::registerEvents},
    {"ui:win-error-message", &CWinErrorMessage::create, &CWinErrorMessage::registerEvents},
    {"ui:win-file-chooser", &CWinFileChooser::create, &CWinFileChooser::registerEvents},
    {"ui:window-drag", &createObject<CWinDrag>, &CFrame::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace qel
