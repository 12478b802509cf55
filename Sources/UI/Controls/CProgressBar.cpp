/*
 * Shows a progress window opened as a child of a given view. The window is placed using the
 * opener's window position, and its pause button and overall bar are shown or hidden on request.
 * After its children exist, two fill views are bound; each progress value sets one fill's width as
 * percentage text. Each current-progress update also pumps window events briefly, and keeps
 * pumping while the window is paused, so the cancel and pause events registered here take effect
 * during long work. If the window is torn down during that pump, unlistenAll sets a flag on the
 * updating call's stack, and that call then returns without touching the object again.
 */
#include "UI/Controls/CProgressBar.h"

#include <cmath>

#include "Core/CClassRegistry.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CNumberText.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

CObject* CProgressBar::create() { return createObject<CProgressBar>(); }

// The base class's events are registered first, then the two button events.
void CProgressBar::registerEvents(CClassMeta* meta) {
    CFrame::registerEvents(meta);
    meta->addEventHandler(CString("progress-cancel"), &onCancelThunk);
    meta->addEventHandler(CString("progress-toggle-pause"), &onTogglePauseThunk);
}

CErrorTrace* CProgressBar::open(CView* opener, CProgressBar*& out, const CString& title, bool showPauseButton,
                                bool showOverallProgress) {
    CAttrMap attrs;
    attrs.getOrAdd("title")->value.setFromString(title);
    attrs.getOrAdd("opener")->value.setFromString(opener->getFullName());
    // The opener's root view, or the opener itself when it has none, is searched for the object
    // carrying the "window" attribute. A failed search is returned with added context.
    CObject* rootView = opener->rootView != nullptr ? static_cast<CObject*>(opener->rootView) : opener;
    CWindowRenderer* window = nullptr;
    if (CErrorTrace* error = rootView->findObjectByAttr(window, CString("window"), true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    // The new window receives the opener window's current position. Both show flags are passed as
    // the ints 1 or 0.
    attrs.getOrAdd("window-x")->value.setDouble(window->getAttrDouble("actual-x"));
    attrs.getOrAdd("window-y")->value.setDouble(window->getAttrDouble("actual-y"));
    attrs.getOrAdd("do-show-overall-progress")->value.setInt(showOverallProgress ? 1 : 0);
    attrs.getOrAdd("do-show-pause-button")->value.setInt(showPauseButton ? 1 : 0);
    return passErrorContext(opener->createChild(out, CString("ui:progress-bar"), CString("progress-bar"), true, &attrs),
                            QEL_SOURCE_PATH, __LINE__, gEmptyString);
}

CErrorTrace* CProgressBar::init() {
    if (CErrorTrace* error = CWinDrag::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // No one has registered a released flag yet, and the bar starts neither cancelled nor paused.
    releasedFlag = nullptr;
    cancelled = false;
    paused = false;
    return nullptr;
}

CErrorTrace* CProgressBar::initChilds() {
    if (CErrorTrace* error = CView::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Both fill bindings are required, so binding needs their paths to resolve. They are set up in
    // initChilds, after the child views exist.
    currentBarFill.bind(this, gEmptyString, gEmptyString, this, CString("path-current-bar-fill"));
    currentBarFill.isRequired = true;
    overallBarFill.bind(this, gEmptyString, gEmptyString, this, CString("path-overall-bar-fill"));
    overallBarFill.isRequired = true;
    return nullptr;
}

void CProgressBar::unlistenAll() {
    // These pointers lead to flags owned by callers' frames. Setting them tells those callers the
    // bar is being torn down.
    if (releasedFlag != nullptr) *releasedFlag = true;
    if (tornDownDuringPump != nullptr) *tornDownDuringPump = true;
    CObject::unlistenAll();
}

CString CProgressBar::percentText(double fraction) {
    // The fraction is turned into a percent scaled by 10000, then rounded half away from zero. For
    // example, 0.123456 becomes 12.3456 percent, held as 123456 and written with 4 decimal places.
    // NaN and infinite fractions count as 0.
    double scaled = std::isfinite(fraction) ? fraction * 100.0 * 10000.0 : 0.0;
    scaled = scaled < 0.0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5);
    // Beyond the 64-bit range the text is held at its ends.
    long long n = 0;
    if (scaled >= 9.2e18) n = 9200000000000000000LL;
    else if (scaled <= -9.2e18) n = -9200000000000000000LL;
    else n = static_cast<long long>(scaled);
    CString text;
    formatFixedPoint(text, n, 4);
    text.appendChar('%');
    return text;
}

CErrorTrace* CProgressBar::setFill(CTarget<CView*>& fill, double fraction) {
    CView* view = fill.resolve();
    // When the fill view cannot be resolved, the update is skipped without an error.
    if (view == nullptr) return nullptr;
    return passErrorContext(view->setAttrString(CString("width"), percentText(fraction), true), QEL_SOURCE_PATH,
                            __LINE__, getFullName());
}

CErrorTrace* CProgressBar::setCurrentProgress(double fraction) {
    if (CErrorTrace* error = setFill(currentBarFill, fraction))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    CWindowSharedData* shared = windowSharedData;
    // Inside an event that the pump dispatches no pump can run, and a paused wait would never end.
    if (shared == nullptr || shared->isDispatchingEvents) return nullptr;
    bool tornDown = false;
    // The flag lives on this call's stack. unlistenAll sets it through this pointer if the bar is
    // torn down while events are pumped.
    tornDownDuringPump = &tornDown;
    // While paused, the loop keeps pumping and waiting so pause and cancel clicks are still seen.
    // A false result from processEvents is taken as cancellation and ends the pause.
    while (paused) {
        const bool open = shared->processEvents(true, 10);
        // When the bar was torn down, the method returns at once without touching any member.
        if (tornDown) return nullptr;
        if (!open) {
            cancelled = true;
            paused = false;
            tornDownDuringPump = nullptr;
            return nullptr;
        }
    }
    // One non-waiting pump is made per update, and a false result again marks the bar cancelled.
    const bool open = shared->processEvents(false, 10);
    if (tornDown) return nullptr;
    tornDownDuringPump = nullptr;
    if (!open) {
        cancelled = true;
        paused = false;
    }
    return nullptr;
}

CErrorTrace* CProgressBar::setOverallProgress(double fraction) {
    return passErrorContext(setFill(overallBarFill, fraction), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CProgressBar::setCurrentCaption(const CString& text) {
    return passErrorContext(setAttrString(CString("current-caption"), text, true), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CProgressBar::close() {
    // Closing goes through the window's "close-window" event.
    return passErrorContext(runEvent(CString("close-window")), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CProgressBar::onCancel() {
    cancelled = true;
    // Clearing paused lets a waiting loop in setCurrentProgress end, so the cancel is seen.
    paused = false;
    return nullptr;
}

CErrorTrace* CProgressBar::onTogglePause() {
    // Each click flips the state. setCurrentProgress keeps looping for as long as paused is true.
    paused = !paused;
    return nullptr;
}

}  // namespace qel
