// CGlobalSettings ("ui:global-settings", found at "ui.global-settings"): the user's editor-wide input
// preferences. The scheme binds its attributes to the global application data, so a change made in the
// settings window arrives here as an attribute change. Controls read the members directly through a
// CTarget<CGlobalSettings*>. The three precisions are stored as factors: larger settings, finer control.
// UI thread only.
#pragma once
#include <cstdint>

#include "Core/CObject.h"

namespace qel {

class CGlobalSettings : public CObject {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    // 0.05 x 0.02^x: value change per device pixel of a drag.
    static double dragPrecisionFactor(double x);
    // 0.2 x 0.025^x: multiplier of one wheel step.
    static double wheelPrecisionFactor(double x);
    // 1 / (1.5 x (20/3)^x): fine factor while Shift is held.
    static double shiftPrecisionFactor(double x);

    QEL_ATTR_HANDLER(CGlobalSettings, attrDragPrecision)
    QEL_ATTR_HANDLER(CGlobalSettings, attrFramesPerSecond)
    QEL_ATTR_HANDLER(CGlobalSettings, attrIsCurveDragAddsPoints)
    QEL_ATTR_HANDLER(CGlobalSettings, attrIsMouseWheelOnLists)
    QEL_ATTR_HANDLER(CGlobalSettings, attrMouseWheelPrecision)
    QEL_ATTR_HANDLER(CGlobalSettings, attrRadialKnobMode)
    QEL_ATTR_HANDLER(CGlobalSettings, attrShiftKeyPrecision)
    QEL_ATTR_HANDLER(CGlobalSettings, attrShowKnobLabels)
    QEL_ATTR_HANDLER(CGlobalSettings, attrShowPresetSelector)
    QEL_ATTR_HANDLER(CGlobalSettings, attrShowVirtualKeyboard)
    QEL_ATTR_HANDLER(CGlobalSettings, attrTabletMode)

    double dragPrecision = 0.0;
    int32_t framesPerSecond = 0;
    bool isCurveDragAddsPoints = true;
    bool isMouseWheelOnLists = false;
    bool isRadialKnobMode = false;
    bool isShowKnobLabels = true;
    bool isShowPresetSelector = false;
    bool isShowVirtualKeyboard = true;
    bool isTabletMode = false;
    double mouseWheelPrecision = 0.0;
    double shiftKeyPrecision = 0.0;
};

}  // namespace qel
