// CControlArray ("ui:control-array"): a view that creates a row of controls from one run-time template
// ("object-tag"), one per item, and keeps each control's value and caption in step with a UI parameter and
// two lists: the title list ("object-title-list", one caption per control) and the value list
// ("object-value-list", a dynamic list or a value list: the choices each control offers). The count comes
// from the title list, the parameter "ui-param-count" or "object-count". Control i stands for element i of
// "ui-param-values"; choosing from its pop-up writes the choice's id (plus the parameter's minimum) into that
// element, and a right-click ("toggle-default-value") toggles the element between its default and the value
// it had before. In attribute mode ("is-attr-mode") the array stands for its own attribute "object-value".
//
// Children "object<i>" get the creation attributes "object-index", "object-index-incr", "object-title",
// "object-value", "object-value-title" and "object-value-list"; a value without a choice shows
// "unknown-value-char" and turns the "error" state on at the control's "object-state-path" view.
//
// Threads: UI thread only. Removing controls hides them at once and releases them through the event bridge.
#pragma once
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CAudioClientLink.h"
#include "UI/CDynList.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CValueList;

class CControlArray : public CView, public CUIParamUpdateHandler {
public:
    // More controls than this are never made, whatever a count parameter or attribute asks.
    static constexpr int32_t kMaxObjects = 256;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    [[nodiscard]] CErrorTrace* setDisabled(bool disabled) override;
    [[nodiscard]] CErrorTrace* attrIsDisabled(CAttrValue* value) override;
    [[nodiscard]] CErrorTrace* onDisabledChanged() override;
    [[nodiscard]] CErrorTrace* onPopupResult(CEventParams* params) override;

    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) override;

    QEL_ATTR_HANDLER(CControlArray, attrElement)
    QEL_ATTR_HANDLER(CControlArray, attrSelectedObject)
    QEL_EVENT_HANDLER(CControlArray, onObjectTitleListUpdate)
    QEL_EVENT_HANDLER(CControlArray, onObjectValueListUpdate)
    QEL_EVENT_PARAM_HANDLER(CControlArray, onSetObjectValueByString)
    QEL_EVENT_PARAM_HANDLER(CControlArray, onToggleDefaultValue)

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    // Creates or removes controls to make n (clamped to 0..kMaxObjects).
    [[nodiscard]] CErrorTrace* setObjectCount(int32_t n);
    // Refreshes every control's value, caption and error state (only once the array is fully built).
    [[nodiscard]] CErrorTrace* updateObjects();
    // The choice index of control i, -1 when it has none.
    int32_t getObjectValue(int32_t i);
    [[nodiscard]] CErrorTrace* bindValueList();
    [[nodiscard]] CErrorTrace* applyDisabled(bool requested);

    int32_t element = 0;
    CTarget<CObject*> interfaceClient;
    CAudioClientLink clientLink;
    bool isAttrMode = false;
    bool isCallPopupResult = false;
    bool isDisableValuesUpdate = false;
    bool isIgnoreInactiveValues = false;
    bool isUniqueValuesOnly = false;
    CPtrArray<CView> objects;
    int32_t objectCount = 0;
    CString objectTag;
    CTarget<CValueList*> titleList;
    CTarget<CDynListObject*> valueList;
    CUIParamChangeGroup changeGroup;
    CIntMap<CIntMap<double>> rememberedValues;
    int32_t selectedObject = -1;
    CUIParam* countParam = nullptr;
    CUIParam* selectedObjectParam = nullptr;
    CUIParam* valuesParam = nullptr;
    CString unknownValueChar;
    CString valueSeparatorChar;
    bool isBindingValueList = false;

private:
    // True when this view or one above it is disabled.
    bool isShownDisabled() const;
    // The choices of list 0, fresh from the list (short titles).
    void takeChoices(CStringArray& choices);
    // The caption of a choice index: the title without the inactive prefix, cut before the last separator.
    CString captionOf(const CStringArray& choices, int32_t v) const;
    // The view named by the control's "object-state-path", or the control.
    CViewBaseState* stateViewOf(CView* control);
};

}  // namespace qel
