// The renderer's input handlers: pointer routing (capture by the pressed view, intercepting views, the
// drop-down rules of an open pop-up, hover and hint), keys and key focus, auto-click, dropped files and
// placing the pointer. The routing state lives in the window shared data, because one press can start in
// one window and end in another; views are remembered by path, so a destroyed view simply stops resolving.
#include <cmath>

#include "Core/CAttrValue.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "Platform/CPlatformInput.h"
#include "UI/CKeyTranslation.h"
#include "UI/CTextView.h"
#include "UI/CWindowContent.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

// Reads a boolean attribute from the event's parameters.
bool flag(CEventParams* params, const char* name) { return readAttrBool(findAttrValue(*params, name)); }

double number(CEventParams* params, const char* name)
{
    // A non-finite value (NaN or infinity) reads as 0, so a bad parameter never reaches the
    // pointer position.
    const double d = readAttrDouble(findAttrValue(*params, name));
    return std::isfinite(d) ? d : 0.0;
}

// a is b or lies inside it.
bool within(CObject* a, CObject* b)
{
    // "Inside" is decided by full path. A null on either side gives false.
    return a != nullptr && b != nullptr && (a == b || a->isStrictlyInside(b->getFullName()));
}

// The renderer's "is-blocked" follows its root view's through the scheme; a renderer whose binding is not
// there yet reads the root view's.
bool isBlocked(CWindowRenderer* window)
{
    // A null window is never blocked.
    return window != nullptr && (window->getAttrBool("is-blocked") ||
                                 (window->rootView != nullptr && window->rootView->getAttrBool("is-blocked")));
}

bool isTextView(CView* view) { return dynamic_cast<CTextView*>(view) != nullptr; }

// Walks up past decorative views to the first one that is not. It returns null if every view up
// the chain is decorative.
CView* firstNotDecorative(CView* view)
{
    while (view != nullptr && view->isDecorative) view = view->parentViewAsView();
    return view;
}

// Where a wheel step over target goes. An overlay that lets clicks through (a knob's ring of scale values, a
// button's caption) lets the wheel through as well, to the view a press at the pointer would reach: the
// control beneath, the one that can take the step. An intercepting view keeps its steps, as it keeps the
// moves.
CView* wheelTarget(CWindowSharedData* sd, CWindowRenderer* window, CView* target, CView* intercepting)
{
    // The step stays on the target unless the target lets clicks through and is not the
    // intercepting view itself.
    if (target == nullptr || !target->isClickThrough || target == intercepting) return target;
    CView* beneath = firstNotDecorative(sd->findViewAtPointer(window, false, true));
    // With an intercepting view, the view beneath must lie inside it; otherwise the step stays on
    // the target.
    if (beneath == nullptr || (intercepting != nullptr && !within(beneath, intercepting))) return target;
    return beneath;
}

// "x", "y" in the view's pixels: through its window's content origin and device scale.
void addViewPosition(CEventParams& out, CView* view, CWindowRenderer* window, const CInputState& input)
{
    // Worked example: pointer (110, 70), origin (100, 50), s = 2 and the view's area at (4, 8)
    // give x = 10 * 2 - 4 = 16 and y = 20 * 2 - 8 = 32. A view without an area is measured from
    // the content's top-left.
    const CPoint origin = window->getWindowOrigin();
    const double s = window->devicePixelScale();
    const CRect a = view->area != nullptr ? view->area->totalRect : CRect{};
    out.setDouble("x", (input.x - origin.x) * s - a.x);
    out.setDouble("y", (input.y - origin.y) * s - a.y);
}

void copyFlags(CEventParams& out, CEventParams* in, std::initializer_list<const char*> names)
{
    // Each named flag is copied as the integer 0 or 1.
    for (const char* name : names) out.setInt(name, flag(in, name) ? 1 : 0);
}

}  // namespace

CWindowSharedData* CWindowRenderer::getSharedData()
{
    // A renderer outside a window tree (view tests) finds the shared data by its path.
    if (sharedData != nullptr) return sharedData;
    return dynamic_cast<CWindowSharedData*>(findObject(CString("ui.window-shared-data")));
}

CPoint CWindowRenderer::getWindowOrigin()
{
    // Refreshes actualPos without setting attributes. On failure the error is logged and freed,
    // and the last actualPos is returned.
    if (CErrorTrace* error = updateActualPos(true)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    return actualPos;
}

void CWindowRenderer::connectInput()
{
    if (contentView == nullptr) return;
    // A new connection replaces the previous content object, which is destroyed.
    inputContent = std::make_unique<CWindowContent>(this);
    // Closes the platform reports through onCloseRequest; the content's end says nothing of its own.
    inputContent->setDontNeedDestroyQelWindow();
    // The platform keeps a plain pointer to inputContent. disconnectInput clears the sink before
    // resetting it, so the platform never holds a destroyed object.
    platform::setWindowInputSink(contentView, inputContent.get());
}

void CWindowRenderer::disconnectInput()
{
    if (contentView != nullptr) platform::setWindowInputSink(contentView, nullptr);
    inputContent.reset();
}

// --- Presses and releases ---

CErrorTrace* CWindowRenderer::onMouseButton(CEventParams* params)
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    auto fail = [this](CErrorTrace* error) { return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName()); };
    // The pointer position and buttons come from the event before anything is routed.
    sd->inputState.setFromEventParams(*params, false);
    int32_t button = params->getInt("button");
    const bool down = flag(params, "is-button-down");
    if (down) {
        // Whether the right click was simulated is stored at the press, so the matching release
        // can be recognised.
        sd->isRightClickSimulated = flag(params, "is-right-click-simulated");
        if (CErrorTrace* error = updateActualPos(false)) return fail(error);
        // 63 marks "no button held". A repeat press of the recorded button clears the record so
        // this press goes through; a different held button makes this press be ignored.
        if (sd->pressedButton == button) sd->pressedButton = 63;
        if (sd->pressedButton != 63) return nullptr;  // another button is held
        sd->pressedButton = button;
    } else {
        // After a simulated right-click press, a release of button 76 counts as button 82, so it
        // matches a press that was recorded as 82.
        if (button == 76 && sd->isRightClickSimulated) button = 82;
        if (CErrorTrace* error = updateActualPos(false)) return fail(error);
        // A release that does not match the held button is dropped; if no button was held, any
        // interception also ends.
        if (sd->pressedButton != button) {
            if (sd->pressedButton == 63) sd->interceptingView = CString();
            return nullptr;
        }
        sd->pressedButton = 63;
    }

    CView* U = sd->findViewAtPointer(this, false, true);
    CView* I = sd->viewAt(sd->interceptingView);
    CView* P = sd->viewAt(sd->pressedView);
    CObject* O = sd->popupOpenerView.isEmpty() ? nullptr : findObject(sd->popupOpenerView);
    CView* R = sd->getPopupRootView();
    const bool popupOpen = sd->getPopupWindow() != nullptr;

    CView* T = nullptr;
    // An intercepting view takes the event. If it allows children, the view under the pointer
    // takes it when that view lies inside, and nothing does when no view is under the pointer. A
    // release ends the interception.
    if (I != nullptr) {
        T = I;
        if (I->isInterceptingAllowChilds) T = U == nullptr ? nullptr : (within(U, I) ? U : I);
        if (!down) sd->interceptingView = CString();
    } else {
        // A double-click on a view whose "is-screenshot-on-double-click" names an object (found
        // from that view) runs "take-screenshot" on it, before normal routing.
        if (down && flag(params, "is-double-click")) {
            CView* V = sd->findViewAtPointer(this, false, false);
            const CString shot = V != nullptr ? V->getAttrString("is-screenshot-on-double-click") : CString();
            if (!shot.isEmpty())
                if (CObject* target = V->findObject(shot))
                    if (CErrorTrace* error = target->runEvent(CString("take-screenshot"))) return fail(error);
        }
        T = U;
        // A press on no view while a pop-up is open closes the pop-up, and the press goes no
        // further.
        if (U == nullptr && down && popupOpen && R != nullptr) {
            if (CErrorTrace* error = R->runEvent(CString("close-window"))) return fail(error);
            return nullptr;
        }
    }
    if (!down) {
        // A release away from the pressed view cancels the press on it. The exception is a press
        // on the opener that is released inside the pop-up. A disabled pressed view gets no
        // cancel.
        if (P != nullptr && T != P && !(P == O && within(T, R)) && isViewEnabled(P))
            if (CErrorTrace* error = P->runEvent(CString(button == 76 ? "mouse-cancel" : "mouse-cancel-r")))
                return fail(error);
        if (P != nullptr) sd->pressedView = CString();
        // A release on the opener while its pop-up is open leaves the pop-up open and stops here,
        // unless the opener has drop-down behaviour disabled.
        if (popupOpen && O != nullptr && T == O) {
            if (!O->getAttrBool("is-drop-down-behavior-disabled")) return nullptr;  // the pop-up stays open
        }
    }
    if (T == nullptr) return nullptr;
    // With no pop-up open, a release on a descendant of the pressed view in the same window goes
    // to the pressed view.
    if (!down && !popupOpen && P != nullptr && T != P && T->isStrictlyInside(P->getFullName()) &&
        T->getWindowRenderer() == P->getWindowRenderer())
        T = P;
    // A press outside the pop-up's root closes the pop-up, and the press is still delivered to its
    // target.
    if (down && popupOpen && O != nullptr && R != nullptr && !within(T, R))
        if (CErrorTrace* error = R->runEvent(CString("close-window"))) return fail(error);
    // A release reaches only the pressed view, or a view inside the pop-up when the press started
    // inside the opener.
    if (!down && T != P && !(popupOpen && P != nullptr && within(P, O) && within(T, R))) return nullptr;

    CWindowRenderer* W = T->getWindowRenderer();
    if (W == nullptr || isBlocked(W)) return nullptr;
    CEventParams vp;
    addViewPosition(vp, T, W, sd->inputState);
    copyFlags(vp, params, {"is-alt", "is-ctrl", "is-shift"});
    const char* name = nullptr;
    if (down) {
        // The press is remembered. Button 76, or button 82 on a view that is not a text view, also
        // moves key focus (unless the root view is a helper window) and records this window as the
        // press window.
        sd->setPressedView(T);
        if (button == 76 || (button == 82 && !isTextView(T))) {
            if (rootView == nullptr || !rootView->getAttrBool("is-helper-window"))
                if (CErrorTrace* error = sd->setKeyFocus(T, false)) return fail(error);
            sd->setPressWindow(this);
        }
        // An intercepting target captures the moves and the release that follow.
        if (T->isIntercepting) sd->setInterceptingView(T);
        copyFlags(vp, params, {"is-double-click"});
        name = button == 76 ? "mouse-press" : "mouse-press-r";
    } else {
        name = button == 76 ? "mouse-release" : "mouse-release-r";
    }
    // A positive "xbutton" switches to the x-button event names and adds which x-button it was.
    if (const int32_t xbutton = params->getInt("xbutton"); xbutton > 0) {
        vp.setInt("xbutton", xbutton);
        copyFlags(vp, params, {"is-xbutton1", "is-xbutton2"});
        name = down ? "mouse-xbutton-press" : "mouse-xbutton-release";
    }
    // The disabled check comes after the press bookkeeping above, so the press state is already
    // recorded.
    if (!isViewEnabled(T)) return nullptr;
    if (CErrorTrace* error = T->runEvent(CString(name), vp)) return fail(error);
    // The layout is brought up to date before the hit tests below, so they see what the event
    // changed.
    if (CErrorTrace* error = T->updateLayout()) return fail(error);
    CView* V = sd->findViewAtPointer(this, false, false);
    // Hover moves to the view now under the pointer when that is not the target. A hint change
    // also clears the hover flag of the target's window.
    if (V != T)
        if (CErrorTrace* error = sd->setHoverView(V)) return fail(error);
    CView* H = sd->findViewAtPointer(this, true, false);
    if (H != T) {
        if (CErrorTrace* error = sd->changeHintView(H, nullptr)) return fail(error);
        W->isHoverActive = false;
    }
    return nullptr;
}

CErrorTrace* CWindowRenderer::onMouseXbutton(CEventParams* params) { return onMouseButton(params); }

// --- Moves, wheel and leaving ---

CErrorTrace* CWindowRenderer::onMouseMove(CEventParams* params)
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    auto fail = [this](CErrorTrace* error) { return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName()); };
    // isPointerMoved records that the pointer has moved; it is never cleared in this file.
    isPointerMoved = true;
    sd->inputState.setFromEventParams(*params, false);
    if (CErrorTrace* error = updateActualPos(false)) return fail(error);
    CView* I = sd->viewAt(sd->interceptingView);
    CView* P = sd->findViewAtPointer(this, false, false);
    CView* H = sd->findViewAtPointer(this, true, false);
    // An interceptor with isInterceptingHoverOther lets the first non-decorative view under the
    // pointer (Q) also get hover and moves.
    CView* Q = I != nullptr && I->isInterceptingHoverOther && P != nullptr ? firstNotDecorative(P) : nullptr;
    CView* T = nullptr;
    // With no interceptor, or one that allows children, a pointer over no view is handled as
    // leaving the window.
    if (I == nullptr || I->isInterceptingAllowChilds) {
        if (P == nullptr) return passErrorContext(onMouseExit(), QEL_SOURCE_PATH, __LINE__, getFullName());
        T = P;
    }
    // The interceptor takes the move unless it allows children and the view under the pointer lies
    // inside it. While the pointer is hidden, the hint goes to the interceptor.
    if (I != nullptr && !(I->isInterceptingAllowChilds && within(P, I))) {
        T = I;
        if (sd->inputState.isPointerHidden) H = I;
    }
    T = firstNotDecorative(T);
    if (T == nullptr) return nullptr;
    CWindowRenderer* W = T->getWindowRenderer();
    if (isBlocked(W)) return nullptr;
    CWindowRenderer* popup = sd->getPopupWindow();
    CView* O = sd->viewAt(sd->popupOpenerView);
    // While a pop-up from another window is open, hover and hint are set here for a move outside
    // the opener, even when an interceptor would skip the hover below.
    if (popup != nullptr && popup != W && !within(T, O)) {
        if (CErrorTrace* error = sd->setHoverView(Q != nullptr ? Q : T)) return fail(error);
        if (CErrorTrace* error = sd->changeHintView(H, nullptr)) return fail(error);
    }
    if (W == nullptr) return nullptr;
    W->isHoverActive = true;
    if (isViewEnabled(T)) {
        CEventParams vp;
        addViewPosition(vp, T, W, sd->inputState);
        vp.setInt("button", sd->pressedButton);
        copyFlags(vp, params, {"is-button-l", "is-button-r", "is-alt", "is-ctrl", "is-shift"});
        // A non-zero delta makes this a wheel step, normalised to ±1: a delta of -120 gives -1.
        if (const int32_t delta = params->getInt("delta"); delta != 0) {
            vp.setInt("delta", delta < 0 ? -1 : 1);
            // The wheel target is never null because the target is not null, but it may lie in
            // another window, so its position is measured again there.
            CView* S = wheelTarget(sd, this, T, I);
            CWindowRenderer* SW = S->getWindowRenderer();
            if (S != T && SW != nullptr) addViewPosition(vp, S, SW, sd->inputState);
            if (SW != nullptr && !isBlocked(SW) && isViewEnabled(S))
                if (CErrorTrace* error = S->runEvent(CString("mouse-wheel"), vp)) return fail(error);
        } else {
            if (CErrorTrace* error = T->runEvent(CString("mouse-move"), vp)) return fail(error);
            if (Q != nullptr && Q != T)
                if (CErrorTrace* error = Q->runEvent(CString("mouse-move"), vp)) return fail(error);
        }
    }
    // While an interceptor holds the pointer, hover is not moved to the target.
    if (I == nullptr)
        if (CErrorTrace* error = sd->setHoverView(T)) return fail(error);
    return passErrorContext(sd->changeHintView(H, nullptr), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::onMouseWheel(CEventParams* params) { return onMouseMove(params); }

CErrorTrace* CWindowRenderer::onMouseExit()
{
    CWindowSharedData* sd = getSharedData();
    // Leaving is ignored when this window holds no hover, is blocked, or an interception is live.
    if (sd == nullptr || !isHoverActive || isBlocked(this)) return nullptr;
    if (sd->viewAt(sd->interceptingView) != nullptr) return nullptr;
    isHoverActive = false;
    if (CErrorTrace* error = sd->setHoverView(nullptr))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Clearing the hint passes this window to changeHintView.
    return passErrorContext(sd->changeHintView(nullptr, this), QEL_SOURCE_PATH, __LINE__, getFullName());
}

bool CWindowRenderer::runMouseWheelEvent(bool negative)
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return true;
    CInputState& input = sd->inputState;
    // The host's callback brings no event data, so position, buttons and modifiers are read from
    // the system.
    input.updateFromSystem(false, false);
    CEventParams p;
    p.setInt("delta", negative ? -1 : 1);
    p.setDouble("x", input.x);
    p.setDouble("y", input.y);
    p.setInt("is-button-l", input.isButtonL);
    p.setInt("is-button-r", input.isButtonR);
    p.setInt("is-alt", input.isAlt);
    p.setInt("is-ctrl", input.isCtrl);
    p.setInt("is-shift", input.isShift);
    // The step is raised as "mouse-wheel" on this renderer. Errors are logged here because the
    // host callback takes only a bool.
    if (CErrorTrace* error = runEvent(CString("mouse-wheel"), p)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    return true;
}

// --- Keys and key focus ---

CErrorTrace* CWindowRenderer::onKeyPress(CEventParams* params)
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    // Modifiers are updated even when the window is blocked, so their state stays current.
    sd->inputState.setModifiersFromEventParams(*params);
    if (isBlocked(this)) return nullptr;
    return passErrorContext(runKeyEvent(params, true), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::onKeyRelease(CEventParams* params)
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    sd->inputState.setModifiersFromEventParams(*params);
    if (isBlocked(this)) return nullptr;
    return passErrorContext(runKeyEvent(params, false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::runKeyEvent(CEventParams* params, bool isPress)
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    const bool alt = flag(params, "is-alt");
    const bool ctrl = flag(params, "is-ctrl");
    const bool shift = flag(params, "is-shift");
    // translateKeyCode uses ctrl and shift; a result of 0 means the key is not delivered. Alt is
    // passed on unchanged.
    const int32_t code = translateKeyCode(params->getInt("keycode"), ctrl, shift);
    if (code == 0) return nullptr;
    CView* focus = sd->viewAt(sd->keyFocusView);
    // Without a key-focus view, or with a disabled one, the key is dropped.
    if (focus == nullptr || !isViewEnabled(focus)) return nullptr;
    CEventParams vp;
    vp.setInt("is-alt", alt);
    vp.setInt("is-ctrl", ctrl);
    vp.setInt("is-shift", shift);
    vp.setInt("keycode", code);
    return focus->runEvent(CString(isPress ? "key-press" : "key-release"), vp);
}

CErrorTrace* CWindowRenderer::onChangeKeyFocus(CEventParams* params)
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    const CString& path = params->getString("key-focus-view");
    // An empty path clears the key focus, and so does a path that resolves to no view.
    CView* view = path.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(path));
    return passErrorContext(sd->setKeyFocus(view, flag(params, "is-tab")), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CWindowRenderer::onFocusLost()
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    // A view that is opening something of its own (an on-screen keyboard) keeps the focus a moment.
    if (sd->uiClock < focusKeepDeadline) return nullptr;
    // Otherwise losing focus clears the key-focus view.
    return passErrorContext(sd->setKeyFocus(nullptr, false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Dropped files and auto-click ---

CErrorTrace* CWindowRenderer::onDropFiles(CEventParams* params)
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    sd->inputState.setFromEventParams(*params, true);
    if (CErrorTrace* error = updateActualPos(false))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    CView* view = sd->findViewAtPointer(this, false, false);
    while (view != nullptr && !view->getAttrBool("is-drop-files-enabled")) view = view->parentViewAsView();
    if (view == nullptr) return nullptr;
    return passErrorContext(view->runEvent(CString("drop-files"), *params), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CWindowRenderer::onAutoClickTimer()
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr || rootView == nullptr) return nullptr;
    const double clock = sd->uiClock;
    const double timeout = rootView->getAttrDouble("auto-click-timeout");
    // A value below 1 arms the timer without clicking. With clock 12.0 and timeout 0.5, the first
    // click comes at 12.5 and the next at 13.0.
    if (nextAutoClickTime < 1.0) {
        nextAutoClickTime = clock + timeout;
        return nullptr;
    }
    if (clock < nextAutoClickTime) return nullptr;
    // The next time is rearmed before the checks below, so a tick that finds nothing to click
    // still waits a full timeout.
    nextAutoClickTime = clock + timeout;
    CView* view = sd->findViewAtPointer(this, false, false);
    while (view != nullptr && view->isClickThrough) view = view->parentViewAsView();
    // Only an enabled text view in this same window gets the auto-click, and only while the window
    // is not blocked.
    if (view == nullptr || !isTextView(view) || !isViewEnabled(view) || view->getWindowRenderer() != this ||
        isBlocked(this))
        return nullptr;
    CEventParams vp;
    addViewPosition(vp, view, this, sd->inputState);
    return passErrorContext(view->runEvent(CString("auto-click"), vp), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::onResetAutoClick()
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr || rootView == nullptr) return nullptr;
    // Pushes the next auto-click a full timeout past the current UI clock.
    nextAutoClickTime = sd->uiClock + rootView->getAttrDouble("auto-click-timeout");
    return nullptr;
}

// --- Closing ---

CErrorTrace* CWindowRenderer::onCloseWindow()
{
    // The request is recorded before the shared-data check, so tests see it even without shared
    // data.
    recordRequest("close-window");
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    return passErrorContext(sd->closeWindow(this), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Placing the pointer ---

CErrorTrace* CWindowRenderer::onMoveMouseCursor(CEventParams* params)
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    CInputState& input = sd->inputState;
    // Current and reference positions are set alike, and the handlers are told before the system
    // pointer is moved.
    input.x = input.refX = number(params, "x");
    input.y = input.refY = number(params, "y");
    input.notifyHIDUpdateHandlers();
    platform::pointerServices().warpPointer(input.x, input.y);
    return nullptr;
}

CErrorTrace* CWindowRenderer::onWrapAroundMouseCursor()
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    const double x = sd->inputState.x;
    const double y = sd->inputState.y;
    CRect S;
    // Without a monitor under the pointer, nothing moves.
    if (!getMonitorRect(x, y, S, false)) return nullptr;
    constexpr double kMargin = 70.0;
    double nx = x;
    double ny = y;
    // The pointer jumps across, leaving the 70-point margin. On a monitor at x 0 and 1920 wide, x
    // = 1860 becomes 1860 - 1780 = 80, and x = 60 becomes 1840.
    if (x > S.x + S.width - kMargin)
        nx = x - (S.width - 2 * kMargin);
    else if (x < S.x + kMargin)
        nx = x + (S.width - 2 * kMargin);
    // A jump up from the bottom margin is made only when it lands at or below the top margin. On a
    // 1080-high monitor at y 0, y = 1020 becomes 80.
    if (y > S.y + S.height - kMargin) {
        if (y - (S.height - 2 * kMargin) >= S.y + kMargin) ny = y - (S.height - 2 * kMargin);
    } else if (y < S.y + kMargin) {
        ny = y + (S.height - 2 * kMargin);
    }
    const bool inMarginX = x > S.x + S.width - kMargin || x < S.x + kMargin;
    const bool inMarginY = y > S.y + S.height - kMargin || y < S.y + kMargin;
    // A pointer in neither margin stays where it is.
    if (!inMarginX && !inMarginY) return nullptr;
    CEventParams p;
    p.setDouble("x", nx);
    p.setDouble("y", ny);
    // The new position goes through "move-mouse-cursor", so onMoveMouseCursor sets the input state
    // and moves the system pointer.
    return passErrorContext(runEvent(CString("move-mouse-cursor"), p), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
