/*
 * Holds the state that all windows of one tree share: a clock in seconds, a registry of window
 * paths that drives modal blocking, the main window and the open pop-up, queued window-open
 * requests and update-timer groups keyed by interval. Windows and views are stored by full name
 * and resolved through findObject at each use, so a destroyed object reads back as null.
 * Registering or unregistering a window recomputes "is-blocked" on every registered root.
 * openWindow hands off to the opener child when one binds and records the request otherwise.
 */
#include "UI/CWindowSharedData.h"

#include "Core/CAttrValue.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Other/CImageLayer.h"
#include "UI/CUpdateTimer.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CView.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"

namespace qel {

// --- Shared data ---

namespace {

// Taken at static initialisation, so uiClock counts from module load.
const uint64_t gLoadNanos = platform::monotonicNanos();

uint64_t nanosSinceLoad() { return platform::monotonicNanos() - gLoadNanos; }

}  // namespace

// A replaceable function pointer that updateClock reads on each call.
uint64_t (*CWindowSharedData::clockNanos)() = &nanosSinceLoad;

CObject* CWindowSharedData::create() { return createObject<CWindowSharedData>(); }

void CWindowSharedData::registerEvents(CClassMeta* meta) { CObject::registerEvents(meta); }

CErrorTrace* CWindowSharedData::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Stamped once here so uiClock holds a value before the first frame stamps it.
    updateClock();
    return nullptr;
}

double CWindowSharedData::updateClock() {
    // E.g. 2,500,000,000 ns gives 2.5 seconds.
    uiClock = double(clockNanos()) * 1e-9;
    return uiClock;
}

// --- Window registry ---

CErrorTrace* CWindowSharedData::registerWindow(CWindowRenderer* renderer) {
    // Duplicates are not checked; registering the same window twice leaves two entries.
    windowRegistry.push_back(renderer->getFullName());
    return passErrorContext(updateBlockedWindows(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowSharedData::unregisterWindow(CWindowRenderer* renderer) {
    const CString& name = renderer->getFullName();
    // Only the first entry with this name is removed.
    for (size_t i = 0; i < windowRegistry.size(); ++i)
        if (windowRegistry[i].compare(name) == 0) {
            windowRegistry.erase(windowRegistry.begin() + std::ptrdiff_t(i));
            break;
        }
    if (CErrorTrace* error = updateBlockedWindows())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Losing the main window forgets it; the process belongs to the host and goes on.
    if (getMainWindow() == renderer) mainWindow = CString();
    return nullptr;
}

// Works in two passes. The first drops entries that no longer resolve to a renderer with a root
// view and finds the modal window; the second writes "is-blocked" to each remaining root.
CErrorTrace* CWindowSharedData::updateBlockedWindows() {
    std::vector<CWindowRenderer*> windows;
    int32_t modal = -1;
    for (size_t i = 0; i < windowRegistry.size();) {
        auto* w = dynamic_cast<CWindowRenderer*>(findObject(windowRegistry[i]));
        if (w == nullptr || w->rootView == nullptr) {
            // A window that is gone must not make every later window fail.
            windowRegistry.erase(windowRegistry.begin() + std::ptrdiff_t(i));
            continue;
        }
        // A later modal entry overrides an earlier one, so the last modal in registry order wins.
        if (w->rootView->getAttrBool("is-modal-window")) modal = int32_t(windows.size());
        windows.push_back(w);
        ++i;
    }
    const CString modalRoot = modal >= 0 ? windows[size_t(modal)]->rootView->getFullName() : CString();
    for (size_t i = 0; i < windows.size(); ++i) {
        CView* r = windows[i]->rootView;
        // E.g. registry A, M (modal), B, where B's root lies inside M's root: A is blocked, while
        // M and B stay usable.
        const bool blocked = modal >= 0 && int32_t(i) != modal && !r->isStrictlyInside(modalRoot);
        if (CErrorTrace* error = r->setAttrInt(CString("is-blocked"), blocked ? 1 : 0, true))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    // While a modal window is present, the shared hover is cleared, which sends exit events to the
    // hovered views.
    if (modal < 0) return nullptr;
    return passErrorContext(setHoverView(nullptr), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CWindowSharedData::setMainWindow(CWindowRenderer* renderer) {
    mainWindow = renderer != nullptr ? renderer->getFullName() : CString();
}

void CWindowSharedData::setPopup(CObject* openerView, CWindowRenderer* popup) {
    // A null side stores an empty path, which reads back as no pop-up.
    popupOpenerView = openerView != nullptr ? openerView->getFullName() : CString();
    popupWindow = popup != nullptr ? popup->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getMainWindow() {
    return mainWindow.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(mainWindow));
}

CWindowRenderer* CWindowSharedData::getPopupWindow() {
    return popupWindow.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(popupWindow));
}

CView* CWindowSharedData::getPopupRootView() {
    CWindowRenderer* popup = getPopupWindow();
    return popup != nullptr ? popup->rootView : nullptr;
}

// Walks the registry in order, so the first registered window with that unique name wins;
// unresolved paths are skipped.
CWindowRenderer* CWindowSharedData::findWindowByUniqueName(const CString& name) {
    for (const CString& path : windowRegistry)
        if (auto* w = dynamic_cast<CWindowRenderer*>(findObject(path)))
            if (w->uniqueName.compare(name) == 0) return w;
    return nullptr;
}

CErrorTrace* CWindowSharedData::openWindow(const CString& opener, const CString& tag, const CString& windowName,
                                           const CEventParams& params, const CString& closedWindow,
                                           bool showError) {
    // Binding comes before resolving so the opener child can be found on first use.
    bindWindowTargets();
    // A tree without an opener child only records the request (the view framework's own trees and tests).
    if (CWindowOpener* opener_ = windowOpener.resolve())
        return passErrorContext(opener_->openWindow(opener, tag, windowName, params, closedWindow, showError),
                                QEL_SOURCE_PATH, __LINE__, getFullName());
    // The strings are stored narrowed to std::string, and the params are assigned into the
    // request.
    CWindowOpenRequest& request = openRequests.emplace_back();
    request.opener = opener.narrowed().narrowText();
    request.tag = tag.narrowed().narrowText();
    request.windowName = windowName.narrowed().narrowText();
    request.closedWindow = closedWindow.narrowed().narrowText();
    request.showError = showError;
    request.params = params;
    return nullptr;
}

// --- Update-timer groups ---

CUpdateTimerGroup* CWindowSharedData::findUpdateTimerGroup(int32_t milliseconds) const
{
    // One group exists per distinct interval in milliseconds.
    auto it = updateTimerGroups.find(milliseconds);
    return it == updateTimerGroups.end() ? nullptr : it->second;
}

CErrorTrace* CWindowSharedData::addUpdateTimer(CUpdateTimer* timer)
{
    CUpdateTimerGroup* group = findUpdateTimerGroup(timer->interval);
    if (!group) {
        CAttrMap attrs;
        attrs.getOrAdd("interval")->value.setInt(timer->interval);
        // The group is created as a child of this object. On failure, any partly created group is
        // destroyed and the map is left unchanged.
        CErrorTrace* e = createChild(group, CString("ui:update-timer-group"), CString("group-timer"), false, &attrs);
        if (e) {
            if (group)
                group->destroy();
            return addErrorContext(e, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
        updateTimerGroups[timer->interval] = group;
    }
    // Reached with a group that was either found or just created and recorded.
    group->addTimer(timer);
    return nullptr;
}

void CWindowSharedData::removeUpdateTimer(CUpdateTimer* timer)
{
    // The group is looked up by the timer's interval, so that interval must still be the one it
    // had when added.
    CUpdateTimerGroup* group = findUpdateTimerGroup(timer->interval);
    if (!group)
        return;
    group->removeTimer(timer);
    if (group->getMemberCount() == 0) {
        // The map entry goes at once, so a new timer with this interval gets a fresh group even
        // while the old one waits for release.
        updateTimerGroups.erase(timer->interval);
        // A listener of this group's own tick pass may remove its last timer: the group goes later then.
        if (group->isTicking())
            group->requestRelease();
        else
            group->destroy();
    }
}

}  // namespace qel
