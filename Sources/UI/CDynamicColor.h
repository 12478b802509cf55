// CDynamicColor ("ui:dynamic-color"): one named colour of the editor, a child of the dynamic palette. Its
// attributes (one to three tones, brightness, contrast, opacity, hover brightness) are its parameters; its
// shade tables live in the CDynamicColorData record that the palette owns and caches. Views never hold a
// colour: they ask the palette, which answers through getColorAt / getHoverColorAt. A colour with
// "is-copy-parent-color" is an alias of its parent colour and has no record of its own.
//
// Life: init reads the defaults and features, takes its record from the palette and registers its names;
// nothing is computed until the palette activates the colour. From then on setting a parameter attribute
// recomputes the tables (only when a value really changed) and tells the palette.
//
// UI thread only. A recompute costs one shade table per gradient step (and one for hover).
#pragma once
#include <cstdint>

#include "Core/CObject.h"

namespace qel {

class CColor;
class CDynamicColorData;
class CDynamicPalette;

class CDynamicColor : public CObject {
public:
    CDynamicColor() = default;
    ~CDynamicColor() override = default;

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    QEL_ATTR_HANDLER(CDynamicColor, attrColorParam)
    QEL_ATTR_HANDLER(CDynamicColor, attrHoverBrightness)

    // Recomputes the tables from the current attributes; tells the palette when they changed.
    [[nodiscard]] CErrorTrace* updateColor();
    // The table of the gradient step nearest to position (0..1); outside the steps, step 0.
    CColor* getColorAt(double position);
    // The hover table, or the gradient step when the colour is not hoverable.
    CColor* getHoverColorAt(double position);
    // Editable when any of brightness, contrast, opacity or tone may be changed by the colour editor.
    bool isEditable() const { return isBrightnessEditable || isContrastEditable || isOpacityEditable || isToneEditable; }

    // RRGGBB as hexadecimal digits (either case, no prefix); invalid and empty text give -1.
    static int32_t parseTone(const CString& text);

    CDynamicColorData* colorData = nullptr;
    CString colorName;
    CString hoverName;
    CString copyDefaultFrom;
    double editableBrightnessMin = 0.0;
    double editableBrightnessMax = 0.0;
    CDynamicPalette* ownerPalette = nullptr;
    bool isActivated = false;
    bool isCopyParentColor = false;
    bool isBrightnessEditable = false;
    bool isContrastEditable = false;
    bool isSwitchEditable = false;
    bool isOpacityEditable = false;
    bool isToneEditable = false;
    bool isBrightnessOn = false;
    bool isSetFromParam = false;
    double defaultBrightness = 0.0;
    double defaultContrast = 0.0;
    double defaultOpacity = 0.0;
    int32_t defaultTone = -1;
    int32_t defaultTone2 = -1;
    int32_t defaultTone3 = -1;

private:
    // The colour whose record answers lookups: the first ancestor that is not a copy-parent colour.
    CDynamicColor* resolveCopies();
};

}  // namespace qel
