// CDynamicColor: defaults, editable features, names, recomputes and lookups. See CDynamicColor.h.
#include "UI/CDynamicColor.h"

#include <cmath>

#include "Core/CClassMeta.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CStringArray.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"

namespace qel {

CObject* CDynamicColor::create() { return createObject<CDynamicColor>(); }

void CDynamicColor::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    for (const char* name : {"brightness", "contrast", "opacity", "tone", "tone2", "tone3"})
        meta->addAttrHandler(CString(name), &attrColorParamThunk);
    meta->addAttrHandler(CString("hover-brightness"), &attrHoverBrightnessThunk);
}

// Prefixes "$" before calling toInt with -1 as the fallback. Per the header, text that is not
// RRGGBB hex digits gives -1, which splitTone turns into white.
int32_t CDynamicColor::parseTone(const CString& text) { return CString("$", text).toInt(-1); }

CErrorTrace* CDynamicColor::init() {
    // Every init failure gets this colour's full name and the source position added, so a bad
    // colour in a large palette can be found from the log.
    auto fail = [this](CErrorTrace* error) { return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName()); };
    if (CErrorTrace* error = CObject::init()) return fail(error);
    // The palette is required and must be found first, because getColorData and registerColor
    // below both go through it.
    if (CErrorTrace* error = findObjectByAttr(ownerPalette, CString("palette"), true)) return fail(error);
    copyDefaultFrom = getAttrString("copy-default-from");
    // The colour stays inactive until the palette's applyParamData activates it. Until then,
    // writes to parameter attributes only store values and never rebuild tables.
    isActivated = false;
    isCopyParentColor = getAttrBool("is-copy-parent-color");
    // resolveCopies walks parent links only while they are CDynamicColor objects, so a copy colour
    // must sit directly under another colour.
    if (isCopyParentColor && dynamic_cast<CDynamicColor*>(parent) == nullptr)
        return fail(QEL_FAIL(CString("@qelstr_CDynamicColor_init_NoParentColor Parent dynamic color not found.")));
    // These defaults are what applyParamData writes back for editable colours that have no saved
    // value and no copy-default-from source.
    defaultBrightness = getAttrDouble("brightness");
    defaultContrast = getAttrDouble("contrast");
    defaultOpacity = getAttrDouble("opacity");
    defaultTone = parseTone(getAttrString("tone"));
    defaultTone2 = parseTone(getAttrString("tone2"));
    defaultTone3 = parseTone(getAttrString("tone3"));

    // "+" and "-" set the sign for the letters after them; the sign starts as "+". For example,
    // "+bc-o" makes brightness and contrast editable and opacity not. Any other character fails
    // init, spaces included. "e" sets isSwitchEditable, which isEditable does not count.
    isBrightnessEditable = isContrastEditable = isSwitchEditable = isOpacityEditable = isToneEditable = false;
    const CString& features = getAttrString("editable-features");
    bool sign = true;
    for (int32_t i = 0; i < features.length; ++i) {
        switch (features.unitAt(i)) {
            case U'+': sign = true; break;
            case U'-': sign = false; break;
            case U'b': isBrightnessEditable = sign; break;
            case U'c': isContrastEditable = sign; break;
            case U'e': isSwitchEditable = sign; break;
            case U'o': isOpacityEditable = sign; break;
            case U't': isToneEditable = sign; break;
            default:
                return fail(QEL_FAIL(CString(
                    "@qelstr_CDynamicColor_init_BadEditableFeatures Invalid characters in editable-features attribute.")));
        }
    }
    editableBrightnessMin = getAttrDouble("editable-brightness-min");
    editableBrightnessMax = getAttrDouble("editable-brightness-max");

    const CString& fullName = getFullName();
    const int32_t dot = fullName.findLast(CString("."), -1);
    // colorName is the part of the full name after its last dot, or the whole name when it has no
    // dot.
    colorName = dot >= 0 ? CString(fullName, dot + 1, -1) : fullName;
    CStringArray parts;
    colorName.split(parts, '_', true, true);
    // A name that splits into one part on "_" gets "_Hover" added, and a name with more parts gets
    // "Hover". For example, "Text" becomes "Text_Hover" and "Panel_Back" becomes
    // "Panel_BackHover".
    hoverName = CString(colorName, parts.count() == 1 ? "_Hover" : "Hover");

    if (!isCopyParentColor) {
        const int32_t steps = getAttrInt("gradient-size");
        if (steps < 1) return fail(QEL_FAIL(CString("@qelstr_CDynamicColor_init_BadGradientSize Gradient size not defined.")));
        // The palette hands back its cached record when the step count and hoverability match, so
        // stored tables are reused; otherwise it makes a fresh record.
        colorData = ownerPalette->getColorData(colorName, steps, getAttrBool("is-hoverable"));
    }
    // A copy colour registers its parent under the copy's own names, so a lookup by the copy's
    // name answers with the parent's tables.
    ownerPalette->registerColor(isCopyParentColor ? static_cast<CDynamicColor*>(parent) : this, colorName, hoverName);
    return nullptr;
}

// A write before activation only stores the value; applyParamData recomputes each colour once when
// it activates it.
CErrorTrace* CDynamicColor::attrColorParam(CAttrValue*) { return isActivated ? QEL_PASS(updateColor()) : nullptr; }

CErrorTrace* CDynamicColor::attrHoverBrightness(CAttrValue*) {
    return isActivated && getAttrBool("is-hoverable") ? QEL_PASS(updateColor()) : nullptr;
}

CErrorTrace* CDynamicColor::updateColor() {
    const double brightness = getAttrDouble("brightness");
    // isBrightnessOn is refreshed even for copy colours and colours without a record, before the
    // early return below.
    isBrightnessOn = brightness > 0.0;
    if (isCopyParentColor || colorData == nullptr) return nullptr;
    // update returns false when all seven values are unchanged, and then the palette is not told:
    // no cache mark, no parameter write, no event.
    const bool changed = colorData->update(parseTone(getAttrString("tone")), parseTone(getAttrString("tone2")),
                                           parseTone(getAttrString("tone3")), brightness, getAttrDouble("contrast"),
                                           getAttrDouble("opacity"), getAttrDouble("hover-brightness"));
    if (changed && ownerPalette != nullptr)
        return passErrorContext(ownerPalette->onColorChanged(), QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CDynamicColor* CDynamicColor::resolveCopies() {
    CDynamicColor* color = this;
    // A chain is finite (each link is a parent), and init refused a copy whose parent is no colour.
    while (color != nullptr && color->isCopyParentColor) color = dynamic_cast<CDynamicColor*>(color->parent);
    return color;
}

CColor* CDynamicColor::getColorAt(double position) {
    CDynamicColor* color = resolveCopies();
    if (color == nullptr || color->colorData == nullptr || color->colorData->stepCount < 1) return nullptr;
    const int32_t n = color->colorData->stepCount;
    // The position is rounded half away from zero to the nearest step. With 5 steps, 0.6 gives x =
    // 2.4, so step 2, and 0.63 gives 2.52, so step 3. With 5 steps, 1.5 gives 6 and -0.2 gives -1;
    // both fall outside the steps and give step 0.
    const double x = (n - 1) * position;
    const double rounded = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
    const int32_t step = rounded >= 0.0 && rounded < n ? static_cast<int32_t>(rounded) : 0;
    return color->colorData->getStep(step);
}

CColor* CDynamicColor::getHoverColorAt(double position) {
    CDynamicColor* color = resolveCopies();
    if (color != nullptr && color->colorData != nullptr && color->colorData->hoverColor != nullptr)
        return color->colorData->hoverColor;
    // A colour without a hover table falls back to the plain gradient step, which resolves copies
    // again on its own.
    return getColorAt(position);
}

}  // namespace qel
