// CButton ("ui:button-base"): the clickable framed view every button of the editor is made of. Its kind
// (push button, toggle, check box, selector, pop-up opener, settings switch, picture button) comes from
// its attributes and the command children the scheme attaches; the class adds:
//   - the push feedback: view states "pushed", "hover", "temp-pushed", "active", the shadow switch
//     "is-shadow-hidden" and a push hook for subclasses;
//   - "is-active", mirrored into the view state "active" (inverted with "is-inverse") and bound to an
//     optional UI parameter ".ui-param-activity" that the button writes as one undoable change and follows
//     without echoing it back;
//   - the disabled state (activity parameter inactive, "is-disabled", empty item list);
//   - the right button ("is-right-click-allowed"), the extra buttons and the wheel (as extra buttons);
//   - stepping through an item list and the selector's pop-up checks (CButtonItems.cpp);
//   - pop-up tracking (active while the pop-up it opened is open), "shared-attr-toggle", picture mode.
//
// Threads: UI thread; paint (render workers) only reads what preparePaint prepared.
#pragma once
#include <cstdint>
#include <vector>

#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/Controls/CFrame.h"

namespace qel {

class CDynListObject;
class CGlobalSettings;
class CSharedAttribute;
class CUIParam;

// One entry of a button's item list as the button reads it.
struct CButtonItem {
    CString title;
    bool isDisabled = false;
};

class CButton : public CFrame, public CUIParamUpdateHandler {
public:
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;

    QEL_ATTR_HANDLER(CButton, attrImageSetIndex)
    QEL_ATTR_HANDLER(CButton, attrIsItemListEmpty)
    QEL_ATTR_HANDLER(CButton, attrIsActive)
    QEL_ATTR_HANDLER(CButton, attrIsTempPushed)
    QEL_ATTR_HANDLER(CButton, attrSelectedItem)
    QEL_ATTR_HANDLER(CButton, attrTitle)
    QEL_ATTR_HANDLER(CButton, attrUiStyleShadowHidden)
    QEL_EVENT_HANDLER(CButton, onItemListUpdated)
    QEL_EVENT_PARAM_HANDLER(CButton, onPopupToggleCheckPress)
    QEL_EVENT_HANDLER(CButton, onPopupToggleCheckRelease)
    QEL_EVENT_HANDLER(CButton, onSharedAttrToggle)
    [[nodiscard]] CErrorTrace* handleUIParamChange(const CUIParamUpdateInfo& info) override;
    [[nodiscard]] CErrorTrace* updateCompactSize() override;
    // Steps the selection by `step` to the next usable item, wrapping; the choice leaves as "popup-result".
    [[nodiscard]] virtual CErrorTrace* selectItem(int32_t step, bool combineChanges);
    // The push hook: called whenever the pushed look turns on or off.
    [[nodiscard]] virtual CErrorTrace* onPushStateChanged(bool isPushed);
    // The bound item list's items (list id 0); false when "item-list" names no list (the operations that
    // need one then do nothing).
    virtual bool readItemList(std::vector<CButtonItem>& items);

    [[nodiscard]] CErrorTrace* attrIsDisabled(CAttrValue* value) override;
    // Every way of disabling the view (the update handler's check included) keeps the button's own
    // conditions: an inactive activity parameter and an empty item list.
    [[nodiscard]] CErrorTrace* setDisabled(bool disabled) override;
    [[nodiscard]] CErrorTrace* onMouseCancel() override;
    [[nodiscard]] CErrorTrace* onMouseCancelR() override;
    [[nodiscard]] CErrorTrace* onMouseEnterTop() override;
    [[nodiscard]] CErrorTrace* onMouseExitTop() override;
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePressR(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseReleaseR(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseWheel(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseXbuttonRelease(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onPopupClosed() override;
    [[nodiscard]] CErrorTrace* onPopupToggle(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    bool preparePaint() override;
    void paint(CRenderTile* tile) override;

    [[nodiscard]] CErrorTrace* setActive(bool value, bool writeParameter);
    [[nodiscard]] CErrorTrace* updateShadow(bool isPushedNow);
    [[nodiscard]] CErrorTrace* updateDisabled(bool isDisabledValue);
    [[nodiscard]] CErrorTrace* updateItemListState();
    // The bound UI parameter of a registration, when the handler is usable; null otherwise.
    CUIParam* boundParam(int32_t index);

    CTarget<CGlobalSettings*> globalSettings;
    CPreparedImage pictureImage;
    int32_t pictureAlignH = -1;
    int32_t pictureAlignV = -1;
    int32_t imageSetIndex = 0;
    bool isActive = false;
    bool isInverse = false;
    bool isCheckbox = false;
    bool isMouseWheelDisabled = false;
    bool isPicture = false;
    bool isPressed = false;
    bool isRightClickAllowed = false;
    bool isTempPushed = false;
    bool isXButtonAllowed = false;
    int32_t picturePosX = 0;
    int32_t picturePosY = 0;
    CTarget<CSharedAttribute*> sharedAttribute;
    // The list named by "item-list": a dynamic list, or a value list served through a wrapper child.
    CTarget<CDynListObject*> itemList;
    int32_t activityParamIndex = -1;

private:
    // The press and release of either button: pushed look on or off around the commands.
    [[nodiscard]] CErrorTrace* press(const char* commandEvent, CEventParams* params);
    [[nodiscard]] CErrorTrace* release(const char* commandEvent, CEventParams* params);
    [[nodiscard]] CErrorTrace* pushedLook(bool on, const char* states);
    bool isDisabledInChain() const;
};

// The next usable item from `start` in steps of `step`, wrapping at both ends, with at most one round over
// the list; -1 when none is usable.
int32_t nextUsableItem(const std::vector<CButtonItem>& items, int32_t start, int32_t step);

}  // namespace qel
