/*
 * Every mouse hook of this view goes through forward with its EMouseEvent. forward first replays
 * the event on the parent under the fixed name from kEventNames, then runs the scheme's configured
 * name on the target view. init must run first: it fills sendToParent, eventNames and the
 * targetView binding, which forward reads.
 */
#include "UI/Controls/CMouseMoveNotifier.h"

#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"

namespace qel {

// Indexed by EMouseEvent, so this order must match the enum entry for entry. For example, kMove is
// 6 and is "mouse-move", and its attribute is "mouse-move-event".
const char* const CMouseMoveNotifier::kEventNames[kEventCount] = {
    "mouse-cancel", "mouse-cancel-r", "mouse-enter", "mouse-enter-top", "mouse-exit",
    "mouse-exit-top", "mouse-move", "mouse-press", "mouse-press-r", "mouse-release",
    "mouse-release-r", "mouse-top-exit", "mouse-wheel", "mouse-xbutton-press", "mouse-xbutton-release",
};

CErrorTrace* CMouseMoveNotifier::init() {
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Read once at init. Later changes to the attribute do not change where events go.
    sendToParent = getAttrBool("is-send-to-parent") ? parentView : nullptr;
    // An empty attribute leaves that event without a target event, and forward stops before
    // resolving the target.
    for (int32_t i = 0; i < kEventCount; ++i) eventNames[i] = getAttrString(CString(kEventNames[i]) + "-event");
    targetView.bind(this, gEmptyString, gEmptyString, nullptr, CString("target-view"));
    return nullptr;
}

CErrorTrace* CMouseMoveNotifier::forward(EMouseEvent event, CEventParams* params) {
    if (sendToParent != nullptr) {
        const CString name(kEventNames[event]);
        // The parent always gets the fixed table name, never the configured one. If the parent
        // reports an error, the target is not run for this event.
        CErrorTrace* error = params != nullptr ? sendToParent->runEvent(name, *params) : sendToParent->runEvent(name);
        if (error != nullptr) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    const CString& name = eventNames[event];
    // Checked before resolving the target, so unconfigured events cost no lookup.
    if (name.isEmpty()) return nullptr;
    CView* target = targetView.resolve();
    if (target == nullptr) return nullptr;
    // A target naming the notifier itself would run these handlers again for ever.
    if (target == this) {
        writeLogLinef("Mouse-move notifier '%s' is its own target; ignored", getFullName().narrowed().narrowText());
        return nullptr;
    }
    CErrorTrace* error = params != nullptr ? target->runEvent(name, *params) : target->runEvent(name);
    return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
