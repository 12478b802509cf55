// The renderer's pop-up and closing handlers: the shared data's record of the open pop-up, closing it on
// request or when its opener window moves, and the teardown once every view confirmed the close.
#include "Core/CAttrValue.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

// Closing runs in one of two ways. Inside the nested event dispatch it only sets closeRequested
// and bridges the same event to a later turn. Otherwise it hides the native content and, for a
// pop-up, tells the opener its pop-up closed and clears the shared pop-up record. It then destroys
// the native window and asks the root view to release itself.
CErrorTrace* CWindowRenderer::onPerformCloseWindow()
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    if (sd->isDispatchingEvents) {
        // Inside the nested loop's dispatch: close on a later turn, marked as closing meanwhile.
        closeRequested = true;
        CEventParams params;
        runEventBridged(getFullName(), CString("perform-close-window"), params);
        return nullptr;
    }
    if (isWindowCreated && !isEmbedded && contentView != nullptr) contentView->setVisible(false);
    if (isPopupWindow) {
        // The opener is resolved from its stored path. If its "popup-closed" handler fails, the
        // error returns before the record is cleared or the native window is destroyed.
        if (CView* opener = sd->viewAt(sd->popupOpenerView))
            if (CErrorTrace* error = opener->runEvent(CString("popup-closed")))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        sd->setPopup(nullptr, nullptr);
    }
    destroyNativeWindow(true);
    if (rootView != nullptr) rootView->requestRelease();
    return nullptr;
}

// Rebuilds the shared pop-up record from the "opener" and "popup" path params. The pop-up window
// is the object named by the "window" attribute of the object at "popup". Both must resolve, or
// the record is cleared, so a half-known pair is never recorded.
CErrorTrace* CWindowRenderer::onPopupChanged(CEventParams* params)
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    const CString& openerPath = params->getString("opener");
    const CString& popupPath = params->getString("popup");
    CView* opener = openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(openerPath));
    CWindowRenderer* popup = nullptr;
    if (!popupPath.isEmpty())
        if (CObject* object = findObject(popupPath)) {
            const CString& window = object->getAttrString("window");
            popup = window.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(object->findObject(window));
        }
    if (opener != nullptr && popup != nullptr)
        sd->setPopup(opener, popup);
    else
        sd->setPopup(nullptr, nullptr);
    return nullptr;
}

CErrorTrace* CWindowRenderer::onPopupClose()
{
    // The request is recorded even when there is no open pop-up to close.
    requests.emplace_back("popup-close");
    CWindowSharedData* sd = getSharedData();
    CWindowRenderer* popup = sd != nullptr ? sd->getPopupWindow() : nullptr;
    if (popup == nullptr) return nullptr;
    return passErrorContext(popup->runEvent(CString("close-window")), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// Polled by a timer. The first tick stores the opener window's content origin, and later ticks
// close this window once that origin moves. For a pop-up the opener is the recorded pop-up opener;
// for a helper window it is the root view's parent.
CErrorTrace* CWindowRenderer::onPopupPositionTimer()
{
    CWindowSharedData* sd = getSharedData();
    if (sd == nullptr) return nullptr;
    CView* opener = nullptr;
    if (isPopupWindow)
        opener = sd->viewAt(sd->popupOpenerView);
    else if (isHelperWindow && rootView != nullptr)
        opener = dynamic_cast<CView*>(rootView->parent);
    CWindowRenderer* openerWindow = opener != nullptr ? opener->getWindowRenderer() : nullptr;
    if (openerWindow == nullptr || !openerWindow->isWindowCreated || openerWindow->contentView == nullptr)
        return nullptr;
    const platform::CPointRect frame = openerWindow->contentView->getContentFrame();
    // The flag, not a zero position, says whether the reference was taken: an opener at (0, 0) is watched.
    if (!isPopupReferenceTaken) {
        popupPositionReference = CPoint{frame.x, frame.y};
        isPopupReferenceTaken = true;
        return nullptr;
    }
    // E.g. reference (100, 40) and a frame now at (100, 52): the opener moved, so the window
    // closes.
    if (frame.x == popupPositionReference.x && frame.y == popupPositionReference.y) return nullptr;
    // A helper window first sends "focus-lost" to its opener's window; a failure there stops the
    // close.
    if (isHelperWindow)
        if (CErrorTrace* error = openerWindow->runEvent(CString("focus-lost")))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(runEvent(CString("close-window")), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
