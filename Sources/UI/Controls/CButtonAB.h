// CButtonAB ("ui:button-ab"): switches the plug-in between its settings slots A and B. Every left-button
// click asks the plug-in control ("ui.plugin-control") to exchange the current and the shadow preset
// ("on-ab") and writes the slot into ".ui-param-ab-state" (0 A, 1 B); a change of that parameter from
// elsewhere only updates the look. The look: the view state "b-state" on the button and on its copy
// button ("copy-button-path", which may be built later and is then served on its "view-ready"), the colours
// of the labels ".labels.a" and ".labels.b" ("Selection" for the current slot, "ButtonAB" for the other),
// and the labels' "outer-border" shifted while the button is pushed.
//
// The plug-in control is any object at "ui.plugin-control" that handles "on-ab".
//
// Threads: UI thread.
#pragma once
#include "UI/Controls/CButton.h"

namespace qel {

class CButtonAB : public CButton {
public:
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    QEL_EVENT_HANDLER(CButtonAB, onCopyButtonReady)
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* handleUIParamChange(const CUIParamUpdateInfo& info) override;
    [[nodiscard]] CErrorTrace* onPushStateChanged(bool isPushed) override;

    // Shows slot A or B; with `notify` a change is also written to the parameter and sent as "on-ab".
    [[nodiscard]] CErrorTrace* setABState(bool isA, bool notify);

    CTarget<CButton*> copyButton;
    bool isStateA = true;
    CView* labels = nullptr;
    CView* labelA = nullptr;
    CView* labelB = nullptr;
    CObject* pluginControl = nullptr;
    int32_t abStateParamIndex = -1;
};

}  // namespace qel
