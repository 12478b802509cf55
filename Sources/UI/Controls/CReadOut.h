// CReadOut ("ui:readout"): a text view that shows one element of its UI parameter ("ui-param" child) as the
// parameter's converter prints it and turns typed text back into a value, one undo record per edit. A
// second parameter "ui-param-def" may supply the text while the first gives none. With an engine child
// (".ui-param-controller") the wheel steps the value and, unless drag is disabled, a drag changes it.
//
// The children are made in init from the templates named by "ui-param-tag" and "ui-param-controller-tag".
// UI thread only.
#pragma once
#include <cstdint>

#include "UI/CTextView.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CUIParam;
class CUIParamController;

class CReadOut : public CTextView, public CUIParamUpdateHandler {
public:
    CReadOut() = default;
    ~CReadOut() override = default;

    static void registerEvents(CClassMeta* meta);
    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;

    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t first, int32_t count) override;
    QEL_ATTR_HANDLER(CReadOut, attrElement)
    [[nodiscard]] CErrorTrace* notifyTextChanged() override;

    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseWheel(CEventParams* params) override;

    [[nodiscard]] CErrorTrace* setElement(int32_t index);
    [[nodiscard]] CErrorTrace* updateActivity();
    // The value text of the shown element in the current group ("" while none can be had).
    CString valueText(CUIParam* param);

    CUIParam* getUIParam() const { return uiParam; }
    CUIParam* getUIParamDef() const { return uiParamDef; }
    CUIParamController* getController() const { return controller; }

    int32_t element = -1;
    bool isSharedAttributeMode = false;
    bool isDragDisabled = false;

protected:
    // Shows the value: the parameter's text, else "default-value", else the fallback parameter's text.
    [[nodiscard]] CErrorTrace* showValue();

    CUIParam* uiParam = nullptr;
    CUIParam* uiParamDef = nullptr;
    CUIParamController* controller = nullptr;
    CString pressedValueText;  // the value shown when the pointer went down: a drag is told from a click by it
};

}  // namespace qel
