#include "UI/CGlobalSettings.h"

#include <cmath>

#include "Core/CAttrValue.h"
#include "Core/CClassRegistry.h"

namespace qel {

namespace {

// A number that does not convert stores 0.
double readNumber(CAttrValue* value)
{
    const double d = readAttrDouble(value);
    return std::isfinite(d) ? d : 0.0;
}

}  // namespace

CObject* CGlobalSettings::create() { return createObject<CGlobalSettings>(); }

void CGlobalSettings::registerEvents(CClassMeta* meta)
{
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("drag-precision"), &attrDragPrecisionThunk);
    meta->addAttrHandler(CString("frames-per-second"), &attrFramesPerSecondThunk);
    meta->addAttrHandler(CString("is-curve-drag-adds-points"), &attrIsCurveDragAddsPointsThunk);
    meta->addAttrHandler(CString("is-mouse-wheel-on-lists"), &attrIsMouseWheelOnListsThunk);
    meta->addAttrHandler(CString("mouse-wheel-precision"), &attrMouseWheelPrecisionThunk);
    meta->addAttrHandler(CString("radial-knob-mode"), &attrRadialKnobModeThunk);
    meta->addAttrHandler(CString("shift-key-precision"), &attrShiftKeyPrecisionThunk);
    meta->addAttrHandler(CString("show-knob-labels"), &attrShowKnobLabelsThunk);
    meta->addAttrHandler(CString("show-preset-selector"), &attrShowPresetSelectorThunk);
    meta->addAttrHandler(CString("show-virtual-keyboard"), &attrShowVirtualKeyboardThunk);
    meta->addAttrHandler(CString("tablet-mode"), &attrTabletModeThunk);
}

double CGlobalSettings::dragPrecisionFactor(double x) { return std::exp(-3.912023005428146 * x - 2.995732273553991); }

double CGlobalSettings::wheelPrecisionFactor(double x)
{
    return std::exp(-3.6888794541139363 * x - 1.6094379124341003);
}

double CGlobalSettings::shiftPrecisionFactor(double x)
{
    return 1.0 / std::exp(1.8971199848858813 * x + 0.4054651081081644);
}

CErrorTrace* CGlobalSettings::attrDragPrecision(CAttrValue* value)
{
    dragPrecision = dragPrecisionFactor(readNumber(value));
    return nullptr;
}

CErrorTrace* CGlobalSettings::attrFramesPerSecond(CAttrValue* value)
{
    framesPerSecond = readAttrInt(value);
    return nullptr;
}

CErrorTrace* CGlobalSettings::attrIsCurveDragAddsPoints(CAttrValue* value)
{
    isCurveDragAddsPoints = readAttrBool(value);
    return nullptr;
}

CErrorTrace* CGlobalSettings::attrIsMouseWheelOnLists(CAttrValue* value)
{
    isMouseWheelOnLists = readAttrBool(value);
    return nullptr;
}

CErrorTrace* CGlobalSettings::attrMouseWheelPrecision(CAttrValue* value)
{
    mouseWheelPrecision = wheelPrecisionFactor(readNumber(value));
    return nullptr;
}

CErrorTrace* CGlobalSettings::attrRadialKnobMode(CAttrValue* value)
{
    isRadialKnobMode = readAttrBool(value);
    return nullptr;
}

CErrorTrace* CGlobalSettings::attrShiftKeyPrecision(CAttrValue* value)
{
    shiftKeyPrecision = shiftPrecisionFactor(readNumber(value));
    return nullptr;
}

CErrorTrace* CGlobalSettings::attrShowKnobLabels(CAttrValue* value)
{
    isShowKnobLabels = readAttrBool(value);
    return nullptr;
}

CErrorTrace* CGlobalSettings::attrShowPresetSelector(CAttrValue* value)
{
    isShowPresetSelector = readAttrBool(value);
    return nullptr;
}

CErrorTrace* CGlobalSettings::attrShowVirtualKeyboard(CAttrValue* value)
{
    isShowVirtualKeyboard = readAttrBool(value);
    return nullptr;
}

CErrorTrace* CGlobalSettings::attrTabletMode(CAttrValue* value)
{
    isTabletMode = readAttrBool(value);
    return nullptr;
}

}  // namespace qel
