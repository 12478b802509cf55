// CViewBaseCtlEvents: the input layer of every view. Five flags tell the window's input routing how to
// treat the view (click-through, focusable, intercepting and its two variants), and nineteen input events
// have their base behaviour here: pointer presses, releases, moves and cancels run the view's commands,
// entering and leaving also switch the state "hover" (only after the commands succeeded), and key, wheel,
// focus, blur, extra-button and "-top" events do nothing until a control overrides them. CViewBase joins
// the layers under CView and adds nothing. UI thread only.
#pragma once
#include "UI/CViewBaseState.h"

namespace qel {

class CViewBaseCtlEvents : public CViewBaseState {
public:
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;

    QEL_ATTR_HANDLER(CViewBaseCtlEvents, attrIsClickThrough)
    QEL_EVENT_HANDLER(CViewBaseCtlEvents, onBlur)
    QEL_EVENT_PARAM_HANDLER(CViewBaseCtlEvents, onFocus)
    QEL_EVENT_PARAM_HANDLER(CViewBaseCtlEvents, onKeyPress)
    QEL_EVENT_PARAM_HANDLER(CViewBaseCtlEvents, onKeyRelease)
    QEL_EVENT_HANDLER(CViewBaseCtlEvents, onMouseCancel)
    QEL_EVENT_HANDLER(CViewBaseCtlEvents, onMouseCancelR)
    QEL_EVENT_HANDLER(CViewBaseCtlEvents, onMouseEnter)
    QEL_EVENT_HANDLER(CViewBaseCtlEvents, onMouseEnterTop)
    QEL_EVENT_HANDLER(CViewBaseCtlEvents, onMouseExit)
    QEL_EVENT_HANDLER(CViewBaseCtlEvents, onMouseExitTop)
    QEL_EVENT_HANDLER(CViewBaseCtlEvents, onMouseTopExit)
    QEL_EVENT_PARAM_HANDLER(CViewBaseCtlEvents, onMouseMove)
    QEL_EVENT_PARAM_HANDLER(CViewBaseCtlEvents, onMousePress)
    QEL_EVENT_PARAM_HANDLER(CViewBaseCtlEvents, onMousePressR)
    QEL_EVENT_PARAM_HANDLER(CViewBaseCtlEvents, onMouseRelease)
    QEL_EVENT_PARAM_HANDLER(CViewBaseCtlEvents, onMouseReleaseR)
    QEL_EVENT_PARAM_HANDLER(CViewBaseCtlEvents, onMouseWheel)
    QEL_EVENT_PARAM_HANDLER(CViewBaseCtlEvents, onMouseXbuttonPress)
    QEL_EVENT_PARAM_HANDLER(CViewBaseCtlEvents, onMouseXbuttonRelease)

    // Takes the key focus away from whatever view of this view's window holds it ("focus-lost" on the
    // window renderer named by the root view's "window"); a window that cannot be found is no failure.
    [[nodiscard]] CErrorTrace* dropKeyFocus();

    bool isClickThrough = false;
    bool isFocusable = false;
    bool isIntercepting = false;
    bool isInterceptingAllowChilds = false;
    bool isInterceptingHoverOther = false;

private:
    [[nodiscard]] CErrorTrace* commands(const char* eventName, CEventParams* params);
};

class CViewBase : public CViewBaseCtlEvents {};

}  // namespace qel
