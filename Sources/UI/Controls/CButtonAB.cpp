/*
 * Implements the A/B slot button. setABState is the one place the slot is stored and shown. Three
 * paths reach it: a click, which toggles and notifies; a parameter change from elsewhere, which
 * does not notify, so nothing is echoed back; and the late arrival of the copy button, which only
 * refreshes the look. initChilds applies the starting look once the label children are found, and
 * the push hook restyles the same labels while the button is held. isStateA is the only slot
 * state, and the parameter and the plug-in control are written only when it actually changes.
 */
#include "UI/Controls/CButtonAB.h"

#include "Core/CClassMeta.h"
#include "Core/CErrorTrace.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamValue.h"

#define QEL_BUTTONAB_PASS(expr)                                                              \
    do {                                                                                     \
        if (CErrorTrace* abError_ = (expr))                                                  \
            return passErrorContext(abError_, QEL_SOURCE_PATH, __LINE__, getFullName());     \
    } while (false)

namespace qel {

void CButtonAB::registerEvents(CClassMeta* meta) {
    // The base registration runs first, so every attribute and event of a plain button stays
    // handled; this class only adds the copy button's handler.
    CButton::registerEvents(meta);
    meta->addEventHandler(CString("copy-button-ready"), &onCopyButtonReadyThunk);
}

CErrorTrace* CButtonAB::init() {
    QEL_BUTTONAB_PASS(CButton::init());
    isAbsentAllowed = true;
    abStateParamIndex = registerUIParam(CString(".ui-param-ab-state"), true);
    // The copy button is named by the "copy-button-path" attribute. When it does not resolve yet,
    // the listener below calls onCopyButtonReady on its "view-ready". An empty path sets no
    // listener.
    copyButton.bind(this, gEmptyString, gEmptyString, nullptr, CString("copy-button-path"));
    if (copyButton.resolve() == nullptr) {
        const CString& path = getAttrString("copy-button-path");
        if (!path.isEmpty()) listenObject(resolveFullName(path), CString("view-ready"), CString("copy-button-ready"));
    }
    QEL_BUTTONAB_PASS(findObjectChecked(pluginControl, CString("ui.plugin-control")));
    return nullptr;
}

CErrorTrace* CButtonAB::initChilds() {
    QEL_BUTTONAB_PASS(CView::initChilds());
    QEL_BUTTONAB_PASS(findObjectChecked(labels, CString(".labels")));
    QEL_BUTTONAB_PASS(findObjectChecked(labelA, CString(".labels.a")));
    QEL_BUTTONAB_PASS(findObjectChecked(labelB, CString(".labels.b")));
    // Here isA equals isStateA, so nothing is written or sent. The call only applies the starting
    // look to the button, its copy and the labels now that they are found.
    QEL_BUTTONAB_PASS(setABState(isStateA, false));
    return nullptr;
}

CErrorTrace* CButtonAB::setABState(bool isA, bool notify) {
    // Only a real change is stored and notified. The look below is applied on every call, so
    // callers can refresh it with the current slot.
    if (isA != isStateA) {
        isStateA = isA;
        if (notify) {
            if (CUIParam* param = boundParam(abStateParamIndex)) {
                CUIParamValue v;
                // Slot A is written as 0 and B as 1, the same mapping handleUIParamChange reads
                // back.
                v[0] = isA ? 0.0 : 1.0;
                param->setValue(0, -1, v);
            }
            if (pluginControl != nullptr) QEL_BUTTONAB_PASS(pluginControl->runEvent(CString("on-ab")));
        }
    }
    const CString bState("b-state");
    QEL_BUTTONAB_PASS(isStateA ? unsetStates(bState, false) : setStates(bState, false));
    if (CButton* copy = copyButton.resolve())
        QEL_BUTTONAB_PASS(isStateA ? copy->unsetStates(bState, false) : copy->setStates(bState, false));
    if (labelA != nullptr && labelB != nullptr) {
        const CString selection("Selection"), other("ButtonAB");
        // The current slot's label takes "Selection". In slot B, label A gets "ButtonAB" and label
        // B gets "Selection".
        QEL_BUTTONAB_PASS(labelA->setAttrString(CString("color"), isStateA ? selection : other, true));
        QEL_BUTTONAB_PASS(labelB->setAttrString(CString("color"), isStateA ? other : selection, true));
    }
    return nullptr;
}

CErrorTrace* CButtonAB::onMouseRelease(CEventParams* params) {
    // The slot flips before the base release runs, so anything that release triggers already sees
    // the new slot.
    QEL_BUTTONAB_PASS(setABState(!isStateA, true));
    QEL_BUTTONAB_PASS(CButton::onMouseRelease(params));
    return nullptr;
}

CErrorTrace* CButtonAB::handleUIParamChange(const CUIParamUpdateInfo& info) {
    QEL_BUTTONAB_PASS(CButton::handleUIParamChange(info));
    if (info.index != abStateParamIndex || info.param == nullptr) return nullptr;
    // Rounding picks the slot: 0.4 reads as A, and 0.6 or any value rounding to a non-zero integer
    // reads as B. notify is false, so the parameter is not written back and "on-ab" is not sent.
    const bool isA = roundToInt32(info.param->getValue(0, -1)[0]) == 0;
    QEL_BUTTONAB_PASS(setABState(isA, false));
    return nullptr;
}

CErrorTrace* CButtonAB::onPushStateChanged(bool isPushed) {
    if (labels == nullptr || labelA == nullptr || labelB == nullptr) return nullptr;
    // While pushed, both labels get the same border shift; the empty value clears it on release.
    const CString border(isPushed ? "LT1 BR-1" : "");
    QEL_BUTTONAB_PASS(labelA->setAttrString(CString("outer-border"), border, true));
    QEL_BUTTONAB_PASS(labelB->setAttrString(CString("outer-border"), border, true));
    return nullptr;
}

// Re-applies the look for the unchanged slot, which now also reaches the copy button since it
// resolves.
CErrorTrace* CButtonAB::onCopyButtonReady() { return setABState(isStateA, false); }

}  // namespace qel
