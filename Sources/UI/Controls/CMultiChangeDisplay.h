// CMultiChangeDisplay ("ui:multichange-display"): the pop-up frame shown above a knob or slider while it is
// dragged with Alt: one row per active parameter group with the group's name and the control's value there.
// While shown, the control's engine applies every change to all those groups. Rows are views made from
// "multichange-item-tag" under the child ".items"; the display is centred over its owner ("owner-path")
// without leaving the window on the left, and shifted up by "offset-y" design units.
//
// UI thread only.
#pragma once
#include <cstdint>

#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CSimpleSlider.h"

namespace qel {

class CUIParamController;

class CMultiChangeDisplay : public CFrame, public CMultiChangePopup {
public:
    CMultiChangeDisplay() = default;
    ~CMultiChangeDisplay() override;

    static void registerEvents(CClassMeta* meta);
    [[nodiscard]] CErrorTrace* init() override;
    QEL_ATTR_HANDLER(CMultiChangeDisplay, attrElement)
    // Only stored: the display places itself with it when shown.
    [[nodiscard]] CErrorTrace* attrOffsetY(CAttrValue* value) override;

    [[nodiscard]] CErrorTrace* update(bool allGroups) override;
    [[nodiscard]] CErrorTrace* show() override;
    // The group names and the control's value texts of the active groups ("Title;N" items, group N - 1).
    [[nodiscard]] CErrorTrace* collectItems(CStringArray& names, CStringArray& values);

    int32_t element = 0;
    bool isShown = false;
    double offsetY = 0.0;

private:
    CTarget<CView*> owner;
    CTarget<CUIParamController*> controller;
};

}  // namespace qel
