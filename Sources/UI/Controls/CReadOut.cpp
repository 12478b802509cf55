/*
 * Shows one element of a UI parameter's value as this text view's title and writes typed text back
 * into it. init creates up to three children from attributes: a "ui-param" (from "bridge" or
 * "shared-attribute"), a "ui-param-controller" that turns drags and the wheel into value changes,
 * and a "ui-param-def" whose text fills in when the value gives none. onUIParamRegistered binds
 * the two parameters by name. The element index comes from the "element" attribute in initChilds
 * and on each later change, and each change refreshes the enabled state and the shown text.
 */
#include "UI/Controls/CReadOut.h"

#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "Core/CNameMap.h"
#include "UI/CParamBridge.h"
#include "UI/CTextParagraph.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

namespace {

// Missing params read as 0 and false, so a wheel event without "delta" or "is-shift" still reaches
// the controller.
double readoutNumber(CEventParams* params, const char* name) {
    return params != nullptr ? readAttrDouble(findAttrValue(*params, name)) : 0.0;
}

bool readoutFlag(CEventParams* params, const char* name) {
    return params != nullptr && readAttrBool(findAttrValue(*params, name));
}

}  // namespace

void CReadOut::registerEvents(CClassMeta* meta) {
    CTextView::registerEvents(meta);
    meta->addAttrHandler(CString("element"), &attrElementThunk);
}

CErrorTrace* CReadOut::init() {
    if (CErrorTrace* error = CTextView::init()) return QEL_PASS_IN(error, this);
    // Starts at -1, the state in which the view is disabled and shows no value text until
    // setElement moves it.
    element = -1;
    const CString bridge = getAttrString("bridge");
    const CString bridgeDef = getAttrString("bridge-def");
    const CString groupSelector = getAttrString("group-selector");
    const CString sharedAttribute = getAttrString("shared-attribute");
    isDragDisabled = getAttrBool("is-ui-param-controller-drag-disabled");
    isSharedAttributeMode = !sharedAttribute.isEmpty();
    const CString& paramTag = getAttrString("ui-param-tag");
    CObject* param = nullptr;
    // A parameter child is made only when a bridge or shared attribute is named; without either,
    // typed text only becomes the view's own title.
    if (!bridge.isEmpty() || !sharedAttribute.isEmpty()) {
        CAttrMap attrs;
        attrs.getOrAdd(CString("bridge"))->value.setString(bridge);
        attrs.getOrAdd(CString("group-selector"))->value.setString(groupSelector);
        attrs.getOrAdd(CString("shared-attribute"))->value.setString(sharedAttribute);
        const CString& attrName = getAttrString("shared-attribute-name");
        if (!attrName.isEmpty()) {
            CString reference("{*/");
            reference.append(sharedAttribute);
            reference.append(CString(" "));
            reference.append(attrName);
            reference.append(CString("}"));
            attrs.getOrAdd(CString("shared-attribute-value"))->value.setString(reference);
        }
        if (CErrorTrace* error = createChild(param, paramTag, CString("ui-param"), false, &attrs))
            return QEL_PASS_IN(error, this);
    }
    // The controller is given the parameter's full name, so it exists only when the parameter
    // child was made.
    if (param != nullptr && getAttrBool("needs-ui-param-controller")) {
        CAttrMap attrs;
        attrs.getOrAdd(CString("is-vertical"))->value.setInt(getAttrBool("is-vertical-controller") ? 1 : 0);
        attrs.getOrAdd(CString("ui-param"))->value.setString(param->getFullName());
        attrs.getOrAdd(CString("update-fps"))->value.setDouble(getAttrDouble("update-fps"));
        CObject* engine = nullptr;
        if (CErrorTrace* error = createChild(engine, getAttrString("ui-param-controller-tag"),
                                             CString("ui-param-controller"), false, &attrs))
            return QEL_PASS_IN(error, this);
        // A child that is not a CUIParamController leaves controller null, and the mouse handlers
        // then pass everything to the base view.
        controller = dynamic_cast<CUIParamController*>(engine);
    }
    if (!bridgeDef.isEmpty()) {
        CAttrMap attrs;
        attrs.getOrAdd(CString("bridge"))->value.setString(bridgeDef);
        attrs.getOrAdd(CString("group-selector"))->value.setString(groupSelector);
        CObject* def = nullptr;
        if (CErrorTrace* error = createChild(def, paramTag, CString("ui-param-def"), false, &attrs))
            return QEL_PASS_IN(error, this);
    }
    return nullptr;
}

CErrorTrace* CReadOut::initChilds() {
    if (CErrorTrace* error = CTextView::initChilds()) return QEL_PASS_IN(error, this);
    // The element is applied after the children exist, since setElement does nothing until uiParam
    // is bound.
    return passErrorContext(setElement(getAttrInt("element")), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CReadOut::attrElement(CAttrValue* value) {
    return passErrorContext(setElement(readAttrInt(value)), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CReadOut::setElement(int32_t index) {
    // Nothing happens before the parameter is bound or when the index is unchanged.
    if (uiParam == nullptr || index == element) return nullptr;
    element = index;
    if (CErrorTrace* error = updateActivity()) return QEL_PASS_IN(error, this);
    return passErrorContext(onUIParamChanged(uiParam, 0, 0), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CReadOut::updateActivity() {
    // Disabled while the parameter is inactive or no element is chosen; with no parameter, only
    // the element decides.
    const bool off = (uiParam != nullptr && !uiParam->isActive()) || element < 0;
    return passErrorContext(setDisabled(off), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CReadOut::onUIParamRegistered(CUIParam* param) {
    const CString& full = param->getFullName();
    // Children are told apart by the part after the last dot of the full name, e.g.
    // "x.readout.ui-param" gives "ui-param"; other names are ignored.
    const CString name(full, full.findLast(CString("."), -1) + 1, -1);
    if (name.compare(CString("ui-param")) == 0) uiParam = param;
    else if (name.compare(CString("ui-param-def")) == 0) uiParamDef = param;
    return nullptr;
}

CErrorTrace* CReadOut::onUIParamActivated(CUIParam* param) {
    // Errors only go to the log, since a notification has no caller to fail to.
    if (param == uiParam)
        if (CErrorTrace* error = updateActivity()) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    return nullptr;
}

// Deactivation needs the same recomputation of the enabled state.
CErrorTrace* CReadOut::onUIParamDeactivated(CUIParam* param) { return onUIParamActivated(param); }

CString CReadOut::valueText(CUIParam* param) {
    CString text;
    // Element -1 gives empty text, which showValue then fills from its fallbacks.
    if (param != nullptr && element != -1) param->getValueText(element, text, 0, -1, 0);
    return text;
}

CErrorTrace* CReadOut::showValue() {
    CString text = valueText(uiParam);
    // Fallback order: the value's text, then "default-value", then the definition parameter's
    // text.
    if (text.isEmpty()) text = getAttrString("default-value");
    if (text.isEmpty() && element != -1 && uiParamDef != nullptr) text = valueText(uiParamDef);
    return passErrorContext(setAttrString(CString("title"), text, true), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CReadOut::onUIParamChanged(CUIParam* param, int32_t first, int32_t count) {
    (void)param;
    (void)first;
    (void)count;
    return showValue();
}

CErrorTrace* CReadOut::notifyTextChanged() {
    CString typed;
    if (wrapper != nullptr && wrapper->getParagraphCount() > 0) typed = wrapper->getParagraph(0)->text;
    if (uiParam != nullptr) {
        const CString shown = valueText(uiParam);
        // An emptied box is read as "default-value".
        if (typed.isEmpty()) typed = getAttrString("default-value");
        // The title is first reset to the parameter's own text, or the definition's when that is
        // empty, so the view shows the stored value and not the raw typing.
        const CString title = uiParamDef == nullptr || !shown.isEmpty() ? shown : valueText(uiParamDef);
        if (CErrorTrace* error = setAttrString(CString("title"), title, true)) return QEL_PASS_IN(error, this);
        // Only a different text is a change: retyping what is shown makes no undo record, and neither does
        // a text the converter cannot read (it would leave an empty step in the undo history).
        bool readable = true;
        // Without a bridge the text counts as readable.
        if (CParamBridge* bridge = uiParam->getBridge()) (void)bridge->textToValue(typed, 0, &readable);
        if (typed.compare(shown) != 0 && readable) {
            uiParam->beginChange(false, -1, nullptr, false);
            uiParam->setValueText(element, typed, 0);
            uiParam->endChange(false);
        }
    } else if (!isSharedAttributeMode) {
        if (CErrorTrace* error = setAttrString(CString("title"), typed, true)) return QEL_PASS_IN(error, this);
    }
    return passErrorContext(CTextView::notifyTextChanged(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Drag and wheel ---

CErrorTrace* CReadOut::onMousePress(CEventParams* params) {
    if (controller != nullptr && !isDragDisabled) {
        // The text at the press is kept so onMouseMove can tell a drag that changed the value from
        // a plain click.
        pressedValueText = valueText(uiParam);
        controller->onPress(CUIParamController::kShift, element, 1, nullptr, false, false);
    }
    return passErrorContext(CTextView::onMousePress(params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CReadOut::onMouseMove(CEventParams* params) {
    if (controller != nullptr && !isDragDisabled) {
        controller->onMove(readoutFlag(params, "is-shift"), false, true);
        // A press that has become a drag is no click: the edit box the press opened would cover the value
        // being dragged with the old one, and store that old one when it closed.
        if (isPointerDown && valueText(uiParam).compare(pressedValueText) != 0)
            if (CErrorTrace* error = cancelEditBox()) return QEL_PASS_IN(error, this);
    }
    return passErrorContext(CTextView::onMouseMove(params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CReadOut::onMouseRelease(CEventParams* params) {
    if (controller != nullptr && !isDragDisabled) controller->onRelease();
    return passErrorContext(CTextView::onMouseRelease(params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CReadOut::onMouseWheel(CEventParams* params) {
    // The wheel ignores "is-ui-param-controller-drag-disabled" and always goes to the controller
    // for the current element.
    if (controller != nullptr)
        controller->onWheel(element, 1, readoutFlag(params, "is-shift"), readoutNumber(params, "delta"));
    return passErrorContext(CTextView::onMouseWheel(params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
