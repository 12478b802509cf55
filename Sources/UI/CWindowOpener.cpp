/*
 * Opens windows from templates under an opener view, through a queue of requests. The queue is
 * worked at once and again on each tick of an interval timer child. openWindow merges a request
 * into the queue by opener and tag, then runs onUpdateTimer. onUpdateTimer creates each request
 * whose wait-for object is unnamed or gone, and keeps the others until their wait-timeout passes.
 * createWindow builds the child, tells the opener's renderer about a pop-up and raises
 * "popup-created" on the opener. updateIntervalTimer creates the timer when requests wait and
 * destroys it when none do, so it follows every change of the queue.
 */
#include "UI/CWindowOpener.h"

#include "Core/CAttrValue.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CSchemeData.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qel {

CObject* CWindowOpener::create() { return createObject<CWindowOpener>(); }

void CWindowOpener::registerEvents(CClassMeta* meta)
{
    CObject::registerEvents(meta);
    meta->addEventHandler(CString("update-timer"), &onUpdateTimerThunk);
}

CWindowOpener::~CWindowOpener() = default;

// The clock difference is in nanoseconds and is scaled to seconds. queuedTime and the timeout test
// both use this one origin.
double CWindowOpener::now() { return double(CIntervalTimer::clockNanos() - getModuleStartNanos()) * 1e-9; }

CErrorTrace* CWindowOpener::openWindow(const CString& openerName, const CString& tag, const CString& windowName,
                                       const CEventParams& params, const CString& waitForName, bool showError)
{
    // Linear search by opener and tag. A match is overwritten in place and keeps its queue
    // position; otherwise a new entry goes to the end.
    CWindowOpenerRequest* request = nullptr;
    for (CWindowOpenerRequest& r : requests)
        if (r.openerName.compare(openerName) == 0 && r.tag.compare(tag) == 0) {
            request = &r;
            break;
        }
    if (request == nullptr) request = &requests.emplace_back();
    request->openerName = openerName;
    request->tag = tag;
    request->windowName = windowName;
    request->params = params;
    request->isShowError = showError;
    request->waitForName = waitForName;
    // Re-queuing the same opener and tag restarts its wait, because queuedTime is reset on every
    // call.
    request->queuedTime = now();
    // The timeout is read from this object's attribute when the request is queued, so a later
    // change affects only later requests.
    request->waitTimeout = getAttrDouble("wait-timeout");
    // A request with nothing to wait for opens during this call.
    return passErrorContext(onUpdateTimer(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowOpener::onUpdateTimer()
{
    // The pass works on a snapshot and rebuilds the queue from kept, so created requests and
    // expired ones both leave the queue. Example: with wait-timeout 2, a request queued at t =
    // 10.0 and still waiting at t = 12.5 has 2.5 > 2 and is dropped without being created.
    const std::vector<CWindowOpenerRequest> pass = requests;
    std::vector<CWindowOpenerRequest> kept;
    const double t = now();
    for (const CWindowOpenerRequest& r : pass) {
        if (r.waitForName.isEmpty() || findObject(r.waitForName) == nullptr) {
            // An error leaves the queue as it was: the request is tried again at the next tick.
            if (CErrorTrace* error = createWindow(r))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        } else if (t - r.queuedTime <= r.waitTimeout) {
            kept.push_back(r);
        }
    }
    requests = kept;
    // This runs after the queue is replaced, so the timer exists exactly while something is left
    // waiting.
    return passErrorContext(updateIntervalTimer(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowOpener::createWindow(const CWindowOpenerRequest& r)
{
    // An opener that is missing or is not a view makes the request end without an error.
    auto* opener = dynamic_cast<CView*>(findObject(r.openerName));
    if (opener == nullptr) return nullptr;
    CObject* window = nullptr;
    CAttrMap attrs = r.params;
    CErrorTrace* error = opener->createChild(window, r.tag, r.windowName, false, &attrs);
    if (error != nullptr) {
        // A partly built window is destroyed before the error is handled.
        if (window != nullptr) window->destroy();
        // Without showError, the error goes to the caller, and in onUpdateTimer that keeps the
        // queue for the next tick. With showError, the opener shows and frees the error, and the
        // request counts as handled.
        if (!r.isShowError) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        opener->showError(error, CString(), false);
        freeErrorTrace(error);
        return nullptr;
    }
    // A window flagged is-popup-window is always reported with is-local-popup 1. First, the
    // opener's renderer, if any, gets popup-changed with the opener and pop-up names.
    bool isLocalPopup = window->getAttrBool("is-local-popup");
    if (window->getAttrBool("is-popup-window")) {
        if (CWindowRenderer* renderer = opener->getWindowRenderer()) {
            CEventParams p;
            p.getOrAdd(CString("opener"))->value.setString(opener->getFullName());
            p.getOrAdd(CString("popup"))->value.setString(window->getFullName());
            if (CErrorTrace* e = renderer->runEvent(CString("popup-changed"), p))
                return addErrorContext(e, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
        isLocalPopup = true;
    }
    CEventParams created;
    created.getOrAdd(CString("is-local-popup"))->value.setInt(isLocalPopup ? 1 : 0);
    created.getOrAdd(CString("window"))->value.setString(window->getAttrString("window"));
    created.getOrAdd(CString("window-tag"))->value.setString(r.tag);
    return passErrorContext(opener->runEvent(CString("popup-created"), created), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

// Creates the timer child, tagged interval-timer-tag, with update-interval as its interval. Its
// tick is listened to as update-timer, which leads back to onUpdateTimer. When the timer state
// already matches the queue, nothing happens.
CErrorTrace* CWindowOpener::updateIntervalTimer()
{
    if (!requests.empty() && intervalTimer == nullptr) {
        CAttrMap attrs;
        attrs.getOrAdd(CString("interval"))->value.setInt(getAttrInt("update-interval"));
        CObject* timer = nullptr;
        if (CErrorTrace* error = createChild(timer, getAttrString("interval-timer-tag"), CString("update-timer"),
                                             false, &attrs))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        intervalTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    } else if (requests.empty() && intervalTimer != nullptr) {
        // Stops listening before destroying the timer, and clears the pointer so the next
        // non-empty queue creates a new one.
        unlistenObject(intervalTimer->getFullName(), CString("tick"));
        intervalTimer->destroy();
        intervalTimer = nullptr;
    }
    return nullptr;
}

}  // namespace qel
