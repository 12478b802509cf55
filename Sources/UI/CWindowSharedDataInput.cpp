// The input half of the window shared data: hover, key focus with the process-wide key-window record, the
// hint, pointer hiding, the view under the pointer, closing a window with its children and the nested
// event loop.
#include <algorithm>

#include "Core/CAttrValue.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "Platform/CPlatformInput.h"
#include "UI/CKeyWindowRecord.h"
#include "UI/CSectorMap.h"
#include "UI/CView.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {


// Index of the path in the list by string comparison, or -1 when it is absent.
int32_t indexIn(const CStringArray& list, const CString& path)
{
    for (int32_t i = 0; i < list.count(); ++i)
        if (list[i].compare(path) == 0) return i;
    return -1;
}

// Linear search by string comparison; used to test whether a window path is still registered.
bool holds(const std::vector<CString>& list, const CString& path)
{
    for (const CString& entry : list)
        if (entry.compare(path) == 0) return true;
    return false;
}

// A null object maps to the empty path, which viewAt and windowAt read back as null.
CString pathOf(CObject* object) { return object != nullptr ? object->getFullName() : CString(); }

}  // namespace

// Walks up the placement parents; any disabled ancestor disables the view, and a null view counts
// as not enabled.
bool isViewEnabled(CViewBasePlacement* view)
{
    for (CViewBasePlacement* v = view; v != nullptr; v = v->parentView)
        if (v->isDisabled) return false;
    return view != nullptr;
}

CView* CWindowSharedData::viewAt(const CString& path)
{
    return path.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(path));
}

CWindowRenderer* CWindowSharedData::windowAt(const CString& path)
{
    return path.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(path));
}


void CWindowSharedData::setPressWindow(CWindowRenderer* renderer) { pressWindow = pathOf(renderer); }
void CWindowSharedData::setPressedView(CView* view) { pressedView = pathOf(view); }
void CWindowSharedData::setInterceptingView(CView* view) { interceptingView = pathOf(view); }
CWindowRenderer* CWindowSharedData::getPressWindow() { return windowAt(pressWindow); }



void CWindowSharedData::bindWindowTargets()
{
    // A non-empty bound closer name marks both targets as already bound, so the binding runs only
    // once.
    if (!windowCloser.getBoundName().isEmpty()) return;
    windowCloser.bind(this, CString(".window-closer"), CString(), this, CString());
    windowCloser.isRequired = true;
    windowOpener.bind(this, CString(".window-opener"), CString(), this, CString());
    windowOpener.isRequired = true;
}

// --- View under the pointer ---

CView* CWindowSharedData::findViewAtPointer(CWindowRenderer* renderer, bool hintMode, bool skipClickThrough)
{
    // The pointer is in screen coordinates. The open pop-up is tried first, and only when the
    // pointer lies within its window rect.
    const double px = inputState.x;
    const double py = inputState.y;
    platform::CPointRect r;
    CWindowRenderer* window = getPopupWindow();
    if (window != nullptr) {
        r = window->getWindowRect();
        // Half-open test: a point exactly on the right or bottom edge is outside the pop-up.
        if (!(px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height)) window = nullptr;
    }
    if (window == nullptr) {
        // When the pointer is not over the pop-up, a blocked window yields no view at all.
        if (renderer == nullptr || renderer->getAttrBool("is-blocked")) return nullptr;
        window = renderer;
        r = window->getWindowRect();
    }
    CView* root = window->rootView;
    // Without an area or a sector map, no view of this root can be hit.
    if (root == nullptr || root->area == nullptr || root->sectorMap == nullptr) return nullptr;
    const CViewArea* area = root->area;
    // k turns backing pixels into screen units for the inner margins. s turns the window-relative
    // point into backing pixels for the sector map.
    const double k = area->scaleRecord->invBacking;
    const double s = area->scaleRecord->backing;
    // Strict inequalities mean a pointer exactly on an inner-margin boundary hits nothing. E.g.
    // window x=100, innerLeft 8 backing pixels and backing 2 (k=0.5): px must exceed 104.
    if (!(px > r.x + area->value(CViewArea::innerLeft) * k && py > r.y + area->value(CViewArea::innerTop) * k &&
          px < r.x + r.width - area->value(CViewArea::innerRight) * k &&
          py < r.y + r.height - area->value(CViewArea::innerBottom) * k))
        return nullptr;
    // E.g. px=150, r.x=100, s=2: the sector map is queried at x=100.
    return dynamic_cast<CView*>(root->sectorMap->findViewAt(hintMode, skipClickThrough, (px - r.x) * s, (py - r.y) * s));
}

// --- Hover ---

CErrorTrace* CWindowSharedData::setHoverView(CView* view)
{
    // A call from inside an event handler of the running update is deferred. Only the last
    // requested view is kept, and it is served after the current pass ends.
    if (isHoverBusy) {
        isHoverPending = true;
        pendingHoverView = pathOf(view);
        return nullptr;
    }
    // Nothing is done when nothing was hovered and nothing is asked for, or when the innermost
    // view is unchanged.
    if (view == nullptr && hoverChain.count() == 0) return nullptr;
    if (hoverChain.count() > 0 && viewAt(hoverChain[0]) == view) return nullptr;
    isHoverBusy = true;
    CView* oldTop = hoverChain.count() > 0 ? viewAt(hoverChain[0]) : nullptr;

    CStringArray chain;
    std::vector<CObject*> enter;
    std::vector<CObject*> exit;
    // Builds the new chain innermost first. A view already in the old chain is removed from it and
    // gets no event. A new view goes to the enter list only if it is enabled.
    for (CView* a = view; a != nullptr; a = a->parentViewAsView()) {
        const CString& path = a->getFullName();
        chain.add(path);
        const int32_t at = indexIn(hoverChain, path);
        if (at >= 0)
            hoverChain.removeAt(at);
        else if (isViewEnabled(a))
            enter.push_back(a);
    }
    // What remains of the old chain are views that left. A resolved object that is also in the
    // enter list is dropped from both; the rest get "mouse-exit".
    for (int32_t i = 0; i < hoverChain.count(); ++i) {
        CObject* o = findObject(hoverChain[i]);
        if (o == nullptr) continue;
        auto it = std::find(enter.begin(), enter.end(), o);
        if (it != enter.end())
            enter.erase(it);
        else
            exit.push_back(o);
    }
    // Stored before any event runs, so handlers already see the new chain.
    hoverChain = chain;

    // Each error return clears the busy flag. A request queued during delivery is then not served
    // by this call.
    auto finish = [this](CErrorTrace* error) {
        isHoverBusy = false;
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    };
    for (CObject* o : exit)
        if (CErrorTrace* error = o->runEvent(CString("mouse-exit"))) return finish(error);
    for (CObject* o : enter)
        if (CErrorTrace* error = o->runEvent(CString("mouse-enter"))) return finish(error);
    // Every view of the new chain except the innermost gets "mouse-top-exit", including views that
    // were already hovered.
    for (int32_t i = 0; i < hoverChain.count(); ++i) {
        CObject* o = findObject(hoverChain[i]);
        if (o != nullptr && o != view)
            if (CErrorTrace* error = o->runEvent(CString("mouse-top-exit"))) return finish(error);
    }
    // E.g. moving from button B to its sibling C under panel P: B gets "mouse-exit" and C
    // "mouse-enter". P and its ancestors get "mouse-top-exit". Then B gets "mouse-exit-top" and C
    // "mouse-enter-top".
    if (oldTop != view) {
        if (oldTop != nullptr)
            if (CErrorTrace* error = oldTop->runEvent(CString("mouse-exit-top"))) return finish(error);
        if (view != nullptr)
            if (CErrorTrace* error = view->runEvent(CString("mouse-enter-top"))) return finish(error);
    }
    isHoverBusy = false;
    // A request made during delivery is served by one recursive call, which may itself queue and
    // serve another.
    if (isHoverPending) {
        isHoverPending = false;
        CView* pending = viewAt(pendingHoverView);
        pendingHoverView = CString();
        return passErrorContext(setHoverView(pending), QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

// --- Key focus ---

CErrorTrace* CWindowSharedData::setKeyFocus(CView* view, bool isTab)
{
    // A destroyed old focus view reads as null here.
    CView* old = viewAt(keyFocusView);
    if (old == view) return nullptr;
    bool oldEnabled = false;
    // The old view's key-window claim is released only while its focus window is still registered.
    // "blur" is owed only if, in addition, the old view is enabled at this moment.
    if (!keyFocusWindow.isEmpty() && holds(windowRegistry, keyFocusWindow) && old != nullptr) {
        oldEnabled = isViewEnabled(old);
        releaseKeyWindow(old->getWindowRenderer());
    }
    bool accepted = false;
    // A view that cannot take focus clears the focus, but keyFocusWindow still names that view's
    // window.
    if (view != nullptr && view->isFocusable && isViewEnabled(view)) {
        keyFocusView = view->getFullName();
        CWindowRenderer* renderer = view->getWindowRenderer();
        if (renderer != nullptr) takeKeyWindow(renderer);
        keyFocusWindow = pathOf(renderer);
        accepted = true;
    } else {
        keyFocusView = CString();
        keyFocusWindow = view != nullptr ? pathOf(view->getWindowRenderer()) : CString();
    }
    // Both focus fields are updated before either event runs, so "blur" and "focus" handlers see
    // the new focus.
    if (oldEnabled)
        if (CErrorTrace* error = old->runEvent(CString("blur")))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (accepted) {
        CEventParams params;
        params.getOrAdd(CString("is-tab"))->value.setInt(isTab ? 1 : 0);
        if (CErrorTrace* error = view->runEvent(CString("focus"), params))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

// --- Hint ---

CErrorTrace* CWindowSharedData::changeHintView(CView* view, CWindowRenderer* window)
{
    CView* current = viewAt(hintView);
    // Asking for the same view again changes nothing and does not rewrite the status text.
    if (current == view) return nullptr;
    hintView = pathOf(view);
    // The target is the given window, else the view's window, else the last hint window. With none
    // of these, the new hint path is still stored but nothing is shown.
    CWindowRenderer* target = window;
    if (target == nullptr && view != nullptr) target = view->getWindowRenderer();
    if (target == nullptr) target = windowAt(hintWindow);
    if (target == nullptr) return nullptr;
    hintWindow = target->getFullName();
    return passErrorContext(setHintView(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowSharedData::setHintView()
{
    CWindowRenderer* window = windowAt(hintWindow);
    if (window == nullptr || window->rootView == nullptr) return nullptr;
    CObject* root = window->rootView;
    // The status object is looked up relative to the root, at the path held in the root's
    // "window-status-path" attribute.
    CObject* status = root->findObject(CString(".") + root->getAttrString("window-status-path"));
    if (status == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CWindowSharedData_setHintView_NoStatus Unable to find window "
                                       "status object."));
    CString text;
    // The nearest view up the parent chain with a non-empty "hint" supplies the text. With none,
    // the title is set empty, which clears the hint.
    for (CView* v = viewAt(hintView); v != nullptr; v = v->parentViewAsView())
        if (!v->getAttrString("hint").isEmpty()) {
            text = v->getAttrString("hint");
            break;
        }
    return passErrorContext(status->setAttrString(CString("title"), text, true), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

// --- Pointer hiding ---

void CWindowSharedData::showCursor(bool show)
{
    // E.g. hide, hide, show leaves a count of 1, so the pointer stays hidden until one more show.
    int& count = inputState.hideCount;
    if (!show) {
        ++count;
    } else if (count <= 0) {
        // A negative balance would swallow as many later hides: the count stays at 0.
        const CString& name = getFullName();
        writeLogLinef("ERROR: Number of cursor hide/show calls mismatch%s%s", name.isEmpty() ? "" : " // ",
                      name.narrowed().narrowText());
        count = 0;
    } else {
        --count;
    }
    // The platform is called only when the hidden state actually changes.
    if (count > 0 && !inputState.isPointerHidden) {
        platform::pointerServices().setPointerHidden(true);
        inputState.isPointerHidden = true;
    } else if (count == 0 && inputState.isPointerHidden) {
        platform::pointerServices().setPointerHidden(false);
        inputState.isPointerHidden = false;
    }
}

void CWindowSharedData::showCursorForced()
{
    // Nothing is done when the pointer is not hidden by this balance.
    if (inputState.hideCount <= 0) return;
    const CString& name = getFullName();
    writeLogLinef("Cursor is hidden in showCursorForced()%s%s", name.isEmpty() ? "" : " // ",
                  name.narrowed().narrowText());
    platform::pointerServices().setPointerHidden(false);
    inputState.hideCount = 0;
    inputState.isPointerHidden = false;
}

// --- Closing and the nested loop ---

CErrorTrace* CWindowSharedData::closeWindow(CWindowRenderer* renderer)
{
    CObject* root = renderer->rootView;
    bindWindowTargets();
    CWindowCloser* closer = windowCloser.getChecked();
    // Nothing is closed when no closer child binds or the renderer has no root view.
    if (closer == nullptr || root == nullptr) return nullptr;
    const int32_t queue = closer->newQueue(renderer->getFullName());
    const CString& rootPath = root->getFullName();
    // Makes two passes over the registry, newest first: modal roots on the first pass, the rest on
    // the second. Each window is added only if its root is the closing root or lies inside it.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t i = int32_t(windowRegistry.size()) - 1; i >= 0; --i) {
            CWindowRenderer* w = nullptr;
            // A registry path that no longer resolves aborts the whole close and discards the
            // queue.
            if (CErrorTrace* error = findObjectChecked(w, windowRegistry[i])) {
                closer->eraseQueue(queue);
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            }
            CObject* wr = w->rootView;
            if (wr == nullptr || !(wr == root || wr->isStrictlyInside(rootPath))) continue;
            // The modal flag is compared with pass == 0: true picks modal windows on pass 0, false
            // picks non-modal ones on pass 1.
            if (wr->getAttrBool("is-modal-window") == (pass == 0)) closer->addWindow(queue, wr->getFullName());
        }
    return passErrorContext(closer->startQueue(queue), QEL_SOURCE_PATH, __LINE__, getFullName());
}

bool CWindowSharedData::processEvents(bool wait, int32_t n)
{
    // A call re-entered from inside a dispatch reports "still running" without pumping.
    if (isDispatchingEvents) return true;
    if (n > 0) {
        // The host's own loop is stopped meanwhile, so the wait is short.
        isDispatchingEvents = true;
        // While this runs, isDispatchingEvents makes a window asked to close only flag itself and
        // defer the close to a later turn.
        platform::eventPump().dispatchPending(wait, n, 100);
        isDispatchingEvents = false;
    }
    // A wait that saw no event is no sign of a closed window: the registry decides.
    for (const CString& path : windowRegistry) {
        // False only when every registry entry either fails to resolve or has a close requested;
        // an empty registry also gives false.
        CWindowRenderer* w = windowAt(path);
        if (w != nullptr && !w->closeRequested) return true;
    }
    return false;
}

}  // namespace qel
