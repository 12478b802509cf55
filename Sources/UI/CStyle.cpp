// CStyle: the style attributes from the display options and the palette's switch colours. See CStyle.h.
#include "UI/CStyle.h"

#include "Core/CClassMeta.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"

namespace qel {

CObject* CStyle::create() { return createObject<CStyle>(); }

void CStyle::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("ui-flat-panels"), &attrUiFlatPanelsThunk);
    meta->addAttrHandler(CString("ui-shadows"), &attrUiShadowsThunk);
    meta->addAttrHandler(CString("ui-spotlight"), &attrUiSpotlightThunk);
    meta->addAttrHandler(CString("ui-textures"), &attrUiTexturesThunk);
    meta->addEventHandler(CString("palette-updated"), &onPaletteUpdatedThunk);
}

CErrorTrace* CStyle::init() {
    if (CErrorTrace* error = CObject::init()) return QEL_PASS(error);
    palette.bind(this, CString("ui.palette"), gEmptyString, this, gEmptyString);
    palette.addListener(CString("dynamic-palette-updated"), CString("palette-updated"));
    flatPanelsColour.bind(this, CString("ui.palette.FlatPanels"), gEmptyString, this, gEmptyString);
    largerPanelBorderColour.bind(this, CString("ui.palette.LargerPanelBorder"), gEmptyString, this, gEmptyString);
    meterInnerBorderColour.bind(this, CString("ui.palette.MeterInnerBorder"), gEmptyString, this, gEmptyString);
    windowSharedData.bind(this, CString("ui.window-shared-data"), gEmptyString, this, gEmptyString);
    return nullptr;
}

CErrorTrace* CStyle::attrUiFlatPanels(CAttrValue*) { return QEL_PASS(apply()); }
CErrorTrace* CStyle::attrUiShadows(CAttrValue*) { return QEL_PASS(apply()); }
CErrorTrace* CStyle::attrUiSpotlight(CAttrValue*) { return QEL_PASS(apply()); }
CErrorTrace* CStyle::attrUiTextures(CAttrValue*) { return QEL_PASS(apply()); }
CErrorTrace* CStyle::onPaletteUpdated() { return QEL_PASS(apply()); }

CErrorTrace* CStyle::apply() {
    const CDynamicColor* flat = flatPanelsColour.resolve();
    const CDynamicColor* larger = largerPanelBorderColour.resolve();
    const CDynamicColor* meter = meterInnerBorderColour.resolve();
    const bool f = flat == nullptr || flat->isBrightnessOn;
    const bool l = larger != nullptr && larger->isBrightnessOn;
    const bool m = meter != nullptr && meter->isBrightnessOn;
    const bool shadows = getAttrBool("ui-shadows");
    const bool spotlight = getAttrBool("ui-spotlight");
    const bool textures = getAttrBool("ui-textures");

    auto text = [this](const char* name, const char* value) { return setAttrString(CString(name), CString(value), true); };
    QEL_TRY(text("title-frame-spread", l ? "0.25" : "1"));
    QEL_TRY(text("title-frame-caption-border", l ? "B4" : "B5.5"));
    QEL_TRY(text("title-frame-spread-overlays", l ? "-1.75" : "-1"));
    QEL_TRY(text("meter-inner-border", m ? "1" : "0"));
    QEL_TRY(text("meter-inner-border-spread", m ? "3" : "2"));
    QEL_TRY(text("meter-inner-border-spread2", m ? "5" : "4"));
    QEL_TRY(setAttrInt(CString("is-global-light-hidden"), spotlight ? 0 : 1, true));
    QEL_TRY(setAttrInt(CString("is-shadow-hidden"), shadows ? 0 : 1, true));
    QEL_TRY(setAttrDouble(CString("overlay-gradient-opacity"), f ? 0.0 : spotlight ? 0.66 : 1.0, true));
    QEL_TRY(setAttrDouble(CString("scroller-shadow-opacity"), shadows ? 0.33 : 0.0, true));
    QEL_TRY(setAttrDouble(CString("overlay-texture-opacity"), textures ? (f ? 0.75 : 1.0) : (f ? 0.0 : 0.33), true));
    QEL_TRY(setAttrDouble(CString("overlay-texture-opacity-bg"), textures ? 1.0 : 0.0, true));
    QEL_TRY(text("panel-color", textures || f ? "Panel" : "RealisticPanel"));
    QEL_TRY(text("panel-gradient-color", textures ? "PanelGradient" : "RealisticPanelGradient"));
    repaintWindows();
    return nullptr;
}

void CStyle::repaintWindows() {
    CWindowSharedData* shared = windowSharedData.resolve();
    if (shared == nullptr) return;
    // Paths, not pointers: a window that closed meanwhile is simply not found.
    const std::vector<CString> windows = shared->windowRegistry;
    for (const CString& path : windows) {
        CObject* renderer = findObject(path);
        if (auto* root = renderer != nullptr ? dynamic_cast<CView*>(renderer->parent) : nullptr) root->invalidate();
    }
}

}  // namespace qel
