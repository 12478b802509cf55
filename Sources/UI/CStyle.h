// CStyle ("ui:style", the editor's "ui.style"): turns the user's display options ("ui-shadows",
// "ui-spotlight", "ui-textures", bound to global settings by the scheme) and three switch colours of the
// dynamic palette (FlatPanels, LargerPanelBorder, MeterInnerBorder: on when their brightness is above 0)
// into the style attributes that views read through substitutions ("{*/ui.style is-shadow-hidden}"), then
// repaints every window. It draws nothing itself.
//
// Applied whenever one of its four option attributes is set and whenever the palette reports
// "dynamic-palette-updated" (delivered here as "palette-updated"). UI thread only.
#pragma once

#include "Core/CObject.h"
#include "Core/CTarget.h"

namespace qel {

class CDynamicColor;
class CDynamicPalette;
class CWindowSharedData;

class CStyle : public CObject {
public:
    CStyle() = default;
    ~CStyle() override = default;

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    QEL_ATTR_HANDLER(CStyle, attrUiFlatPanels)
    QEL_ATTR_HANDLER(CStyle, attrUiShadows)
    QEL_ATTR_HANDLER(CStyle, attrUiSpotlight)
    QEL_ATTR_HANDLER(CStyle, attrUiTextures)
    QEL_EVENT_HANDLER(CStyle, onPaletteUpdated)

    // Computes and sets the style attributes; the first failing set stops it (no repaint then).
    [[nodiscard]] CErrorTrace* apply();

    CTarget<CDynamicColor*> flatPanelsColour;
    CTarget<CDynamicColor*> largerPanelBorderColour;
    CTarget<CDynamicColor*> meterInnerBorderColour;
    CTarget<CDynamicPalette*> palette;
    CTarget<CWindowSharedData*> windowSharedData;

private:
    // Invalidates the root view of every window the shared data knows.
    void repaintWindows();
};

}  // namespace qel
