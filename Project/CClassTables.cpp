// The class tables of the product: eight of the product's own classes and the window layer's.
#include "Project/CClassTables.h"

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamAllocDefs.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CVizExchange.h"
#include "Audio/Converters/CAudioParamConverters.h"
#include "Audio/Filters/CAudioParamFilterBypassGroupSolo.h"
#include "Audio/Filters/CAudioParamFilterMB.h"
#include "Audio/Processes/CAudioProcessBypassStateDef.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "Audio/Processes/CAudioProcessLinkDef.h"
#include "Audio/Processes/CModBypass.h"
#include "Audio/Processes/CModChannelProcesses.h"
#include "Audio/Processes/CModDiffusor.h"
#include "Audio/Processes/CModGain.h"
#include "Audio/Processes/CModMeter.h"
#include "Audio/Processes/CModMidSide.h"
#include "Audio/Processes/CModMix.h"
#include "Core/CAttrDoubler.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimerQueued.h"
#include "Other/CFontObject.h"
#include "Other/CImageSetObject.h"
#include "Other/CParamInterfaceConnector.h"
#include "UI/CColorSwatch.h"
#include "UI/CControlArray.h"
#include "UI/CDynListPresets.h"
#include "UI/CDynListValueList.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLevelMeterBase.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CPluginControl.h"
#include "UI/CStateSwitch.h"
#include "UI/CStyle.h"
#include "UI/CTextView.h"
#include "UI/CUIEventBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamConverter.h"
#include "UI/CValueList.h"
#include "UI/CValueListAudio.h"
#include "UI/CView.h"
#include "UI/CViewChildren.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CPresetManager.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CSelectorFPS.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/CUpdateTimer.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/CGlobalSettings.h"
#include "UI/CURLOpener.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinFileChooser.h"

namespace qel {

namespace {

// Terminator copied in as the last element of every table below. It is the only entry whose
// creator and registration pointers are both null. gClassTables keeps bare pointers with no
// lengths, so this entry is the only end marker each table carries, and any table added later
// needs it too. Being constexpr, each copy is fixed at compile time.
constexpr CClassTableEntry kEnd = {"", nullptr, nullptr};

// Each entry binds a class name to a creator and an event-registration function. Creators take
// three forms across these tables: createObject<T> for a type, a class's own static create, and
// createPlainObject. Here core:object and ui:param-data both use createPlainObject with
// CObject::registerEvents, so they are created and registered alike. The registration function
// need not belong to the created class: ui:window-drag creates CWinDrag but registers through
// CFrame::registerEvents. Within every table names run in ascending byte order, so core: entries
// fall between the audio: and ui: ones.
const CClassTableEntry kTable1[] = {
    {"audio:audio-env", &createObject<CAudioEnv>, &CObject::registerEvents},
    {"audio:cvt-text", &createObject<CAudioParamConverterText>, &CObject::registerEvents},
    {"audio:modNode", &createObject<CModNodeDef>, &CObject::registerEvents},
    {"audio:param-registry", &createObject<CAudioParamRegistry>, &CObject::registerEvents},
    {"core:object", &createPlainObject, &CObject::registerEvents},
    {"ui:frame-base", &createObject<CFrame>, &CFrame::registerEvents},
    {"ui:param-data", &createPlainObject, &CObject::registerEvents},
    {"ui:progress-bar", &CProgressBar::create, &CProgressBar::registerEvents},
    {"ui:readout", &createObject<CReadOut>, &CReadOut::registerEvents},
    {"ui:ui-event-bridge", &createObject<CStdEventBridge>, &CObject::registerEvents},
    {"ui:value-list-manual", &createObject<CValueList>, &CValueList::registerEvents},
    {"ui:window-drag", &createObject<CWinDrag>, &CFrame::registerEvents},
    kEnd,
};

// ui:view and ui:spotlight-base share CView::registerEvents, but only ui:view is created through
// CView::create; ui:spotlight-base uses createObject<CSpotlightBase>. core:shared-attribute
// likewise takes its class's own create rather than the template. Byte order puts audio:modBypass
// before audio:modOutput because B sorts below O.
const CClassTableEntry kTable2[] = {
    {"audio:cctable", &createObject<CAudioCCTable>, &CObject::registerEvents},
    {"audio:cvt-time", &createObject<CAudioParamConverterTime>, &CObject::registerEvents},
    {"audio:interface-base", &createObject<CAudioInterfaceBase>, &CAudioInterfaceBase::registerEvents},
    {"audio:modBypass", &createObject<CModBypassDef>, &CObject::registerEvents},
    {"audio:modOutput", &createObject<CModOutputDef>, &CObject::registerEvents},
    {"audio:param-remap", &createObject<CAudioParamRemapDef>, &CObject::registerEvents},
    {"core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::registerEvents},
    {"ui:button-ab", &createObject<CButtonAB>, &CButtonAB::registerEvents},
    {"ui:readout-alt", &createObject<CReadOutAlt>, &CReadOutAlt::registerEvents},
    {"ui:spotlight-base", &createObject<CSpotlightBase>, &CView::registerEvents},
    {"ui:ui-param", &createObject<CUIParam>, &CUIParam::registerEvents},
    {"ui:view", &CView::create, &CView::registerEvents},
    kEnd,
};

// ui:state-data is a third name paired with createPlainObject and CObject::registerEvents, so at
// both steps it is handled as core:object is. ui:gradient-base creates its own class but registers
// through CView. ui:view-color-slot pairs its class's own create with CObject's registration. This
// table and kTable5 hold eleven entries each, the fewest among the eight.
const CClassTableEntry kTable3[] = {
    {"audio:cvt-bw", &createObject<CAudioParamConverterBW>, &CObject::registerEvents},
    {"audio:ext-param", &createObject<CAudioExtParam>, &CObject::registerEvents},
    {"audio:modDiffusor", &createObject<CModDiffusorDef>, &CObject::registerEvents},
    {"audio:param-shared-storage", &createObject<CAudioParamSharedStorage>, &CObject::registerEvents},
    {"audio:viz-collector", &createObject<CAudioVizCollector>, &CObject::registerEvents},
    {"core:timer", &CTimerQueued::create, &CTimerQueued::registerEvents},
    {"ui:button-base", &createObject<CButton>, &CButton::registerEvents},
    {"ui:gradient-base", &createObject<CGradientBase>, &CView::registerEvents},
    {"ui:param-group-selector", &createObject<CParamGroupSelector>, &CParamGroupSelector::registerEvents},
    {"ui:state-data", &createPlainObject, &CObject::registerEvents},
    {"ui:view-color-slot", &CViewColorSlot::create, &CObject::registerEvents},
    kEnd,
};

// Not every name carries a prefix: font sorts after the audio: names and before the ui: ones
// because f lies between a and u. ui:picture creates CPicture but registers through CView.
// ui:dynamic-color uses its class's own create and registerEvents, while ui:view-command pairs its
// own create with CObject's registration.
const CClassTableEntry kTable4[] = {
    {"audio:cvt-enum", &createObject<CAudioParamConverterEnum>, &CAudioParamConverterEnum::registerEvents},
    {"audio:ext-param-list", &createObject<CAudioExtParamList>, &CObject::registerEvents},
    {"audio:modDualMono", &createObject<CModDualMonoDef>, &CObject::registerEvents},
    {"audio:param", &createObject<CAudioParamDef>, &CObject::registerEvents},
    {"audio:process-bypass-state", &createObject<CAudioProcessBypassStateDef>, &CObject::registerEvents},
    {"font", &createObject<CFontObject>, &CObject::registerEvents},
    {"ui:caption", &createObject<CCaption>, &CCaption::registerEvents},
    {"ui:dynamic-color", &CDynamicColor::create, &CDynamicColor::registerEvents},
    {"ui:min-max", &createObject<CMinMax>, &CMinMax::registerEvents},
    {"ui:picture", &createObject<CPicture>, &CView::registerEvents},
    {"ui:state-switch", &createObject<CStateSwitch>, &CObject::registerEvents},
    {"ui:ui-param-converter", &createObject<CUIParamConverter>, &CObject::registerEvents},
    {"ui:view-command", &CViewCommand::create, &CObject::registerEvents},
    kEnd,
};

// imageset is a second unprefixed name, placed between audio:process-def and the other: entry by
// the same byte order. Three entries register through another class's function: ui:color-fill and
// ui:mouse-move-notifier through CView, and ui:status-line-controller through CFrame. The other:
// entry spans two source lines but is one element.
const CClassTableEntry kTable5[] = {
    {"audio:cvt-freq", &createObject<CAudioParamConverterFreq>, &CObject::registerEvents},
    {"audio:modGain", &createObject<CModGainDef>, &CObject::registerEvents},
    {"audio:param-alloc", &createObject<CAudioParamAllocDef>, &CObject::registerEvents},
    {"audio:process-def", &createObject<CAudioProcessDef>, &CObject::registerEvents},
    {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
    {"other:param-interface-base-connector-uni", &createObject<CParamInterfaceBaseConnectorUni>,
     &CObject::registerEvents},
    {"ui:color-fill", &createObject<CColorFill>, &CView::registerEvents},
    {"ui:dynamic-palette", &CDynamicPalette::create, &CDynamicPalette::registerEvents},
    {"ui:mouse-move-notifier", &createObject<CMouseMoveNotifier>, &CView::registerEvents},
    {"ui:status-line-controller", &createObject<CStatusLineController>, &CFrame::registerEvents},
    {"ui:view-state", &CViewState::create, &CObject::registerEvents},
    kEnd,
};

// Here the four audio: entries register through CObject, and every other entry registers through
// its own class's registerEvents. ui:level-meter precedes ui:level-meter-base because a name that
// is a prefix of another sorts first in byte order. ui:preset-manager and ui:style are created
// through their classes' own create.
const CClassTableEntry kTable6[] = {
    {"audio:cvt-gain", &createObject<CAudioParamConverterGain>, &CObject::registerEvents},
    {"audio:modMeter", &createObject<CModMeterDef>, &CObject::registerEvents},
    {"audio:param-collector", &createObject<CAudioParamCollector>, &CObject::registerEvents},
    {"audio:process-link", &createObject<CAudioProcessLinkDef>, &CObject::registerEvents},
    {"other:param-interface-client-connector-uni", &createObject<CParamInterfaceClientConnectorUni>,
     &CParamInterfaceClientConnectorUni::registerEvents},
    {"ui:color-picker", &createObject<CColorPicker>, &CColorPicker::registerEvents},
    {"ui:knob", &createObject<CKnob>, &CKnob::registerEvents},
    {"ui:level-meter", &createObject<CLevelMeter>, &CLevelMeter::registerEvents},
    {"ui:level-meter-base", &createObject<CLevelMeterBase>, &CLevelMeterBase::registerEvents},
    {"ui:multichange-display", &createObject<CMultiChangeDisplay>, &CMultiChangeDisplay::registerEvents},
    {"ui:preset-manager", &CPresetManager::create, &CPresetManager::registerEvents},
    {"ui:selector-fps", &createObject<CSelectorFPS>, &CSelectorFPS::registerEvents},
    {"ui:style", &CStyle::create, &CStyle::registerEvents},
    kEnd,
};

// This is the longest table, with seventeen entries. ui:multichange-display-item creates through
// CView::create and registers through CView, the same pair as ui:view in kTable2, so both names
// yield objects built the same way. ui:color-swatch pairs its own create with CObject's
// registration, and the three ui:dynlist- names sit together because they share that prefix.
const CClassTableEntry kTable7[] = {
    {"audio:cvt-percent", &createObject<CAudioParamConverterPercent>, &CObject::registerEvents},
    {"audio:interface-client", &createObject<CAudioInterfaceClient>, &CAudioInterfaceClient::registerEvents},
    {"audio:modMidSide", &createObject<CModMidSideDef>, &CObject::registerEvents},
    {"audio:param-filter-bypass-group-solo", &createObject<CAudioParamFilterBypassGroupSoloDef>,
     &CObject::registerEvents},
    {"ui:color-swatch", &CColorSwatch::create, &CObject::registerEvents},
    {"ui:control-array", &CControlArray::create, &CControlArray::registerEvents},
    {"ui:dynlist-presets", &createObject<CDynListPresets>, &CDynListPresets::registerEvents},
    {"ui:dynlist-value-list", &createObject<CDynListValueList>, &CDynListValueList::registerEvents},
    {"ui:dynlist-whats-new", &createObject<CDynListWhatsNew>, &CObject::registerEvents},
    {"ui:knob-labels", &createObject<CKnobLabels>, &CKnobLabels::registerEvents},
    {"ui:level-meter-listener", &createObject<CLevelMeterListener>, &CLevelMeterListener::registerEvents},
    {"ui:multichange-display-item", &CView::create, &CView::registerEvents},
    {"ui:plugin-control", &createObject<CPluginControl>, &CPluginControl::registerEvents},
    {"ui:selector-scale", &createObject<CSelectorScale>, &CSelectorScale::registerEvents},
    {"ui:textview", &CTextView::create, &CTextView::registerEvents},
    {"ui:win-error-message", &CWinErrorMessage::create, &CWinErrorMessage::registerEvents},
    {"ui:win-file-chooser", &CWinFileChooser::create, &CWinFileChooser::registerEvents},
    kEnd,
};

// ui:shadow uses createObject<CFrame> with CFrame::registerEvents, exactly the pair of
// ui:frame-base in kTable1. ui:textview-p is a fourth createPlainObject name. ui:ruler-area
// creates CRulerArea but registers through CView, unlike ui:ruler, which uses its own class's
// function.
const CClassTableEntry kTable8[] = {
    {"audio:cvt-real", &createObject<CAudioParamConverterReal>, &CObject::registerEvents},
    {"audio:modMix", &createObject<CModMixDef>, &CObject::registerEvents},
    {"audio:param-filter-mb", &createObject<CAudioParamFilterMBDef>, &CObject::registerEvents},
    {"core:attr-doubler", &CAttrDoubler::create, &CAttrDoubler::registerEvents},
    {"ui:param-bridge", &createObject<CParamBridge>, &CParamBridge::registerEvents},
    {"ui:quick-preset-selector", &CQuickPresetSelector::create, &CQuickPresetSelector::registerEvents},
    {"ui:ruler", &createObject<CRuler>, &CRuler::registerEvents},
    {"ui:ruler-area", &createObject<CRulerArea>, &CView::registerEvents},
    {"ui:shadow", &createObject<CFrame>, &CFrame::registerEvents},
    {"ui:textview-p", &createPlainObject, &CObject::registerEvents},
    {"ui:value-list", &createObject<CValueListAudio>, &CValueListAudio::registerEvents},
    {"ui:viz-exchange", &createObject<CVizExchange>, &CVizExchange::registerEvents},
    kEnd,
};

// The window layer: what every editor tree needs around its views.
const CClassTableEntry kWindowTable[] = {
    {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::registerEvents},
    {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::registerEvents},
    {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::registerEvents},
    {"ui:window-closer", &CWindowCloser::create, &CWindowCloser::registerEvents},
    {"ui:window-opener", &CWindowOpener::create, &CWindowOpener::registerEvents},
    {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::registerEvents},
    {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerEvents},
    kEnd,
};

// What the editor's own windows place beyond the controls above: the global settings, the undo history, the
// band surfaces, the scroller bars and the settings sliders.
const CClassTableEntry kEditorTable[] = {
    {"ui:control-surface", &CControlSurface::create, &CControlSurfaceEvents::registerEvents},
    {"ui:control-surface-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::registerEvents},
    {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::registerEvents},
    {"ui:history", &createObject<CHistory>, &CHistory::registerEvents},
    {"ui:last-check-date", &CLastCheckDate::create, &CLastCheckDate::registerEvents},
    {"ui:param-group-controller", &createObject<CParamGroupController>, &CParamGroupController::registerEvents},
    {"ui:scroller-bar", &createObject<CScrollerBar>, &CScrollerBar::registerEvents},
    {"ui:simple-slider", &createObject<CSimpleSlider>, &CSimpleSlider::registerEvents},
    {"ui:ui-param-controller", &createObject<CUIParamController>, &CUIParamController::registerEvents},
    {"ui:url-opener", &CURLOpener::create, &CURLOpener::registerEvents},
    kEnd,
};

}  // namespace

// Ten pointers in fixed order: kTable1 to kTable8, then the window layer, then the editor's
// windows. Each array decays to a pointer to its first entry. If kClassTableCount were below ten
// the initialiser would not compile; if it were above ten, the extra slots would be null by
// zero-initialisation. So a new table means raising the count and appending its name here
// together.
const CClassTableEntry* const gClassTables[kClassTableCount] = {kTable1, kTable2, kTable3, kTable4, kTable5,
                                                               kTable6, kTable7, kTable8, kWindowTable,
                                                               kEditorTable};

}  // namespace qel
