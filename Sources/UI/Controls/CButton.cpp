/*
 * Event registration, initialisation and handlers of a button frame. The button holds an active
 * value that is mirrored to an optional activity UI parameter. It also has a pressed state driven
 * by left, right and cancel mouse events, hover and temp-pushed looks, pop-up tracking, wheel and
 * extra-button item stepping, a shared-attribute toggle, and a picture mode that draws one image
 * set in place of the frame. Active changes from the attribute run setActive with a parameter
 * write. Parameter changes store the attribute without its handler and run setActive without a
 * write, so the two never loop. Each fallible step goes through QEL_BUTTON_PASS, which returns the
 * first error with added context.
 */
#include "UI/Controls/CButton.h"

#include "Core/CClassMeta.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "Core/CSharedAttribute.h"
#include "UI/CStoredItemFault.h"
#include "UI/CDynListValueList.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamValue.h"
#include "UI/Controls/CPicture.h"

// Evaluates the expression once; a non-null error returns from the enclosing method with the
// source path, line and full name attached. The do/while lets the macro stand as one statement
// under if/else.
#define QEL_BUTTON_PASS(expr)                                                                \
    do {                                                                                     \
        if (CErrorTrace* buttonError_ = (expr))                                              \
            return passErrorContext(buttonError_, QEL_SOURCE_PATH, __LINE__, getFullName()); \
    } while (false)

namespace qel {

void CButton::registerEvents(CClassMeta* meta) {
    // Base-class handlers are registered first, then the button's attribute and event names.
    CFrame::registerEvents(meta);
    meta->addAttrHandler(CString("image-set-index"), &attrImageSetIndexThunk);
    meta->addAttrHandler(CString("is-active"), &attrIsActiveThunk);
    meta->addAttrHandler(CString("is-item-list-empty"), &attrIsItemListEmptyThunk);
    meta->addAttrHandler(CString("is-temp-pushed"), &attrIsTempPushedThunk);
    meta->addAttrHandler(CString("selected-item"), &attrSelectedItemThunk);
    meta->addAttrHandler(CString("title"), &attrTitleThunk);
    meta->addAttrHandler(CString("ui-style-shadow-hidden"), &attrUiStyleShadowHiddenThunk);
    meta->addEventHandler(CString("item-list-updated"), &onItemListUpdatedThunk);
    meta->addEventParamHandler(CString("popup-toggle-check-press"), &onPopupToggleCheckPressThunk);
    meta->addEventHandler(CString("popup-toggle-check-release"), &onPopupToggleCheckReleaseThunk);
    meta->addEventHandler(CString("shared-attr-toggle"), &onSharedAttrToggleThunk);
}

CErrorTrace* CButton::init() {
    QEL_BUTTON_PASS(CFrame::init());
    sharedAttribute.bind(this, gEmptyString, gEmptyString, nullptr, CString("shared-attribute"));
    globalSettings.bind(this, CString("ui.global-settings"), gEmptyString, nullptr, gEmptyString);
    globalSettings.isRequired = true;
    // The stored index is what boundParam and handleUIParamChange use to recognise the activity
    // parameter.
    activityParamIndex = registerUIParam(CString(".ui-param-activity"), false);
    isMouseWheelDisabled = getAttrBool("is-mouse-wheel-disabled");
    isPicture = getAttrBool("is-picture");
    isXButtonAllowed = getAttrBool("is-x-button-allowed");
    // The alignments are read only in picture mode; otherwise the fields keep their initial
    // values.
    if (isPicture) {
        pictureAlignH = CPicture::alignmentOf(getAttrString("pic-alignment-h"), "right");
        pictureAlignV = CPicture::alignmentOf(getAttrString("pic-alignment-v"), "bottom");
    }
    isInverse = getAttrBool("is-inverse");
    isCheckbox = getAttrBool("is-checkbox");
    isRightClickAllowed = getAttrBool("is-right-click-allowed");
    // The look of the starting value: an inverted switch that starts inactive shows "active" although its
    // value never changes.
    const CString active("active");
    QEL_BUTTON_PASS(isActive != isInverse ? setStates(active, false) : unsetStates(active, false));
    // Binds the item list so that updates fire item-list-updated, the event registered for
    // onItemListUpdated.
    QEL_BUTTON_PASS(CDynListValueList::bindDynList(this, itemList, CString("item-list"), CString("item-list-updated"),
                                                   false));
    QEL_BUTTON_PASS(updateItemListState());
    return nullptr;
}

CUIParam* CButton::boundParam(int32_t index) {
    // Gives null unless registrations exist, all are active and the index is in range, so a
    // negative index always means no parameter.
    if (!hasRegistrations || !isAllActive || index < 0 || size_t(index) >= getRegistrations().size()) return nullptr;
    return getRegistrations()[size_t(index)].param;
}

// --- Disabled state and shadow ---

CErrorTrace* CButton::updateDisabled(bool isDisabledValue) {
    QEL_BUTTON_PASS(setDisabled(isDisabledValue));
    return nullptr;
}

CErrorTrace* CButton::setDisabled(bool disabled) {
    CUIParam* activity = boundParam(activityParamIndex);
    // The button also disables itself when its activity parameter is inactive or its item list is
    // empty, whatever the requested value.
    const bool own = (activity != nullptr && !activity->isActive()) || getAttrBool("is-item-list-empty");
    return CFrame::setDisabled(disabled || own);
}

CErrorTrace* CButton::attrIsDisabled(CAttrValue* value) { return updateDisabled(readAttrBool(value)); }

// A change in list emptiness re-runs the disabled check with the stored is-disabled value.
CErrorTrace* CButton::attrIsItemListEmpty(CAttrValue*) { return updateDisabled(getAttrBool("is-disabled")); }

CErrorTrace* CButton::updateShadow(bool isPushedNow) {
    // A pushed or active button loses its shadow; a check box keeps it while checked.
    const bool hidden = getAttrBool("ui-style-shadow-hidden") || isPushedNow || (isActive && !isCheckbox);
    QEL_BUTTON_PASS(setAttrInt(CString("is-shadow-hidden"), hidden ? 1 : 0, true));
    return nullptr;
}

CErrorTrace* CButton::attrUiStyleShadowHidden(CAttrValue*) { return updateShadow(isPressed); }

// --- The active value ---

CErrorTrace* CButton::setActive(bool value, bool writeParameter) {
    // An unchanged value returns early, which skips the parameter write and the state-changed
    // event.
    if (value == isActive) return nullptr;
    isActive = value;
    QEL_BUTTON_PASS(updateShadow(isPressed));
    CUIParam* activity = boundParam(activityParamIndex);
    // handleUIParamChange passes false here, because the parameter already holds the value.
    if (activity != nullptr && writeParameter) {
        // One change of its own, never merged with another, with its undo record.
        activity->beginChange(false, -1, nullptr, false);
        CUIParamValue v;
        v[0] = isActive ? 1.0 : 0.0;
        activity->setValue(0, -1, v);
        activity->endChange(false);
    }
    const CString active("active");
    // The event fires last, so listeners see the updated states and shadow.
    QEL_BUTTON_PASS(isActive != isInverse ? setStates(active, false) : unsetStates(active, false));
    QEL_BUTTON_PASS(fireEvent(CString("state-changed"), false));
    return nullptr;
}

CErrorTrace* CButton::attrIsActive(CAttrValue* value) { return setActive(readAttrBool(value), true); }

CErrorTrace* CButton::handleUIParamChange(const CUIParamUpdateInfo& info) {
    if (info.index != activityParamIndex || info.param == nullptr) return nullptr;
    // The parameter value is rounded: 0.4 reads as inactive, 0.6 as active.
    const bool value = roundToInt32(info.param->getValue(0, -1)[0]) != 0;
    if (value == isActive) return nullptr;
    // Stored without its handler, so that the change is not written back to the parameter.
    QEL_BUTTON_PASS(setAttrInt(CString("is-active"), value ? 1 : 0, false));
    QEL_BUTTON_PASS(setActive(value, false));
    return nullptr;
}

CErrorTrace* CButton::attrIsTempPushed(CAttrValue* value) {
    const bool on = readAttrBool(value);
    // A repeated value is ignored, so states are not set twice.
    if (on == isTempPushed) return nullptr;
    isTempPushed = on;
    const CString state("temp-pushed");
    QEL_BUTTON_PASS(on ? setStates(state, false) : unsetStates(state, false));
    return nullptr;
}

// No-op hook run whenever the pushed look changes.
CErrorTrace* CButton::onPushStateChanged(bool) { return nullptr; }

// --- Pop-up tracking ---

CErrorTrace* CButton::onPopupToggle(CEventParams* params) {
    QEL_BUTTON_PASS(CView::onPopupToggle(params));
    if (!hasLocalPopup) return nullptr;
    // Goes through the is-active handler, so the parameter is written too. Clearing isPressed is
    // what makes press skip its pushed look.
    QEL_BUTTON_PASS(setAttrInt(CString("is-active"), 1, true));
    isPressed = false;
    QEL_BUTTON_PASS(unsetStates(CString("pushed"), false));
    QEL_BUTTON_PASS(onPushStateChanged(false));
    QEL_BUTTON_PASS(updateShadow(false));
    return nullptr;
}

CErrorTrace* CButton::onPopupClosed() {
    QEL_BUTTON_PASS(CView::onPopupClosed());
    // Closing the pop-up clears the active value through the same handler.
    QEL_BUTTON_PASS(setAttrInt(CString("is-active"), 0, true));
    return nullptr;
}

// --- Input ---

CErrorTrace* CButton::pushedLook(bool on, const char* states) {
    QEL_BUTTON_PASS(on ? setStates(CString(states), false) : unsetStates(CString(states), false));
    QEL_BUTTON_PASS(onPushStateChanged(on));
    QEL_BUTTON_PASS(updateShadow(on));
    return nullptr;
}

CErrorTrace* CButton::press(const char* commandEvent, CEventParams* params) {
    // Set before the command runs, so that a command opening a pop-up can clear it.
    isPressed = true;
    QEL_BUTTON_PASS(runCommand(CString(commandEvent), params));
    // A command may have opened a pop-up, which ends the press.
    if (isPressed) QEL_BUTTON_PASS(pushedLook(true, "pushed"));
    return nullptr;
}

CErrorTrace* CButton::release(const char* commandEvent, CEventParams* params) {
    isPressed = false;
    QEL_BUTTON_PASS(runCommand(CString(commandEvent), params));
    // Release always removes the pushed look, even when press never set it.
    QEL_BUTTON_PASS(pushedLook(false, "pushed"));
    return nullptr;
}

CErrorTrace* CButton::onMousePress(CEventParams* params) { return press("mouse-press", params); }
CErrorTrace* CButton::onMouseRelease(CEventParams* params) { return release("mouse-release", params); }
CErrorTrace* CButton::onMouseCancel() { return release("mouse-cancel", nullptr); }

CErrorTrace* CButton::onMousePressR(CEventParams* params) {
    // Right-button events do nothing unless the button allows right clicks.
    return isRightClickAllowed ? press("mouse-press-r", params) : nullptr;
}

CErrorTrace* CButton::onMouseReleaseR(CEventParams* params) {
    return isRightClickAllowed ? release("mouse-release-r", params) : nullptr;
}

CErrorTrace* CButton::onMouseCancelR() { return isRightClickAllowed ? release("mouse-cancel-r", nullptr) : nullptr; }

bool CButton::isDisabledInChain() const {
    // The button and each of its parents are checked; any disabled one suppresses hover handling.
    for (const CView* v = this; v != nullptr; v = v->parentView)
        if (v->isDisabled) return true;
    return false;
}

CErrorTrace* CButton::onMouseEnterTop() {
    if (isDisabledInChain()) return nullptr;
    // Re-entering while pressed brings back the pushed look together with hover.
    if (isPressed) QEL_BUTTON_PASS(pushedLook(true, "hover pushed"));
    else QEL_BUTTON_PASS(setStates(CString("hover"), false));
    QEL_BUTTON_PASS(runCommand(CString("mouse-enter"), nullptr));
    return nullptr;
}

CErrorTrace* CButton::onMouseExitTop() {
    if (isDisabledInChain()) return nullptr;
    // Leaving while pressed drops the look, but isPressed stays set, so a later release still runs
    // its command.
    if (isPressed) QEL_BUTTON_PASS(pushedLook(false, "hover pushed"));
    else QEL_BUTTON_PASS(unsetStates(CString("hover"), false));
    QEL_BUTTON_PASS(runCommand(CString("mouse-exit"), nullptr));
    return nullptr;
}

CErrorTrace* CButton::onMouseWheel(CEventParams* params) {
    if (isMouseWheelDisabled) return nullptr;
    CGlobalSettings* settings = globalSettings.resolve();
    // Wheel stepping needs the global settings and their list-wheel option.
    if (settings == nullptr || !settings->isMouseWheelOnLists) return nullptr;
    // A step down (negative delta) is extra button 1, anything else extra button 2.
    const double delta = params != nullptr ? readAttrDouble(findAttrValue(*params, "delta")) : 0.0;
    CEventParams xbutton;
    xbutton.getOrAdd(CString("xbutton"))->value.setInt(delta < 0.0 ? 1 : 2);
    QEL_BUTTON_PASS(onMouseXbuttonRelease(&xbutton));
    return nullptr;
}

CErrorTrace* CButton::onMouseXbuttonRelease(CEventParams* params) {
    if (isMouseWheelDisabled) return nullptr;
    QEL_BUTTON_PASS(runCommand(CString("mouse-xbutton-release"), params));
    // The command runs even when stepping is not allowed.
    if (!isXButtonAllowed || params == nullptr) return nullptr;
    const int32_t xbutton = params->getInt("xbutton");
    // Button 2 steps back one item and button 1 forward one; other values are ignored.
    if (xbutton == 2) QEL_BUTTON_PASS(selectItem(-1, true));
    else if (xbutton == 1) QEL_BUTTON_PASS(selectItem(1, true));
    return nullptr;
}

// --- Shared attribute ---

CErrorTrace* CButton::onSharedAttrToggle() {
    CSharedAttribute* shared = sharedAttribute.resolve();
    if (shared == nullptr) return nullptr;
    // The attribute whose name the shared object holds is read, and its opposite is stored as the
    // text "true" or "false".
    const bool value = shared->getAttrBool(shared->getAttrString("attribute"));
    QEL_BUTTON_PASS(CStoredItemFault::storeSetting(this, shared, CString(value ? "false" : "true")));
    return nullptr;
}

// --- Picture mode ---

CErrorTrace* CButton::attrImageSetIndex(CAttrValue* value) {
    imageSetIndex = readAttrInt(value);
    // The index is always stored; only picture mode redraws. The position is recomputed at the
    // next area update.
    if (isPicture) invalidate();
    return nullptr;
}

CErrorTrace* CButton::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    QEL_BUTTON_PASS(CFrame::handleViewAreaUpdate(total, clip));
    // The picture position follows the base layout, using the current image index and alignments.
    if (isPicture) getAlignedImageCoords(imageSetIndex, true, pictureAlignH, pictureAlignV, 1, picturePosX, picturePosY);
    return nullptr;
}

CErrorTrace* CButton::updateCompactSize() {
    if (!isPicture) return nullptr;
    double width = 0.0, height = 0.0;
    getImageSize(imageSetIndex, true, width, height, false);
    QEL_BUTTON_PASS(setAttrDouble(CString("compact-width"), width, true));
    QEL_BUTTON_PASS(setAttrDouble(CString("compact-height"), height, true));
    return nullptr;
}

bool CButton::preparePaint() {
    if (!isPicture) return CFrame::preparePaint();
    // In picture mode, painting is always reported as needed.
    prepareImage(pictureImage, imageSetIndex, true, false, nullptr, 1.0);
    return true;
}

void CButton::paint(CRenderTile* tile) {
    if (!isPicture) {
        CFrame::paint(tile);
        return;
    }
    // Draws at the position computed in handleViewAreaUpdate.
    drawImage(tile, pictureImage, picturePosX, picturePosY, 1, false, false);
}

}  // namespace qel
