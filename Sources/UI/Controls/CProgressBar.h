// CProgressBar: the window of a long operation that runs synchronously on the UI thread. It shows a
// "current" bar with a caption and optionally an "overall" bar and a pause button (the run-time template
// "ui:progress-bar" supplies the look; "path-current-bar-fill" and "path-overall-bar-fill" name the fill views,
// whose "width" takes the fraction as a percentage). Every current-bar update pumps up to ten pending window
// events so the window repaints and its buttons work; while the user holds the operation paused the update
// waits for events until the pause is lifted or the operation is cancelled. The operation reads
// isCancelled() between its steps and calls close() at its end.
//
// Calling order: open, then per step isCancelled / work / setCurrentProgress (and setOverallProgress,
// setCurrentCaption), then close. An update made from inside an event that the pump dispatches does not
// pump (it returns at once); an update during which the window is torn down returns without touching it.
// The owner may set `releasedFlag` to learn when the window object is gone.
//
// The window is draggable (CWinDrag) like the editor's other small windows.
//
// Threads: UI thread only.
#pragma once
#include "Core/CTarget.h"
#include "UI/Controls/CWinDrag.h"

namespace qel {

class CProgressBar : public CWinDrag {
public:
    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void unlistenAll() override;
    QEL_EVENT_HANDLER(CProgressBar, onCancel)
    QEL_EVENT_HANDLER(CProgressBar, onTogglePause)

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    // Creates the window from "ui:progress-bar" under the opener view, at the opener window's position.
    [[nodiscard]] static CErrorTrace* open(CView* opener, CProgressBar*& out, const CString& title, bool showPauseButton,
                                           bool showOverallProgress);
    [[nodiscard]] CErrorTrace* setCurrentProgress(double fraction);
    [[nodiscard]] CErrorTrace* setOverallProgress(double fraction);
    [[nodiscard]] CErrorTrace* setCurrentCaption(const CString& text);
    [[nodiscard]] CErrorTrace* close();
    bool isCancelled() const { return cancelled; }

    // A fraction as the bars show it: four decimals and "%" ("50.0000%"); a non-finite fraction reads 0.
    static CString percentText(double fraction);

    CTarget<CView*> currentBarFill;
    bool* releasedFlag = nullptr;
    bool cancelled = false;
    bool paused = false;
    CTarget<CView*> overallBarFill;

private:
    // Sets a fill view's width; a missing view is skipped.
    [[nodiscard]] CErrorTrace* setFill(CTarget<CView*>& fill, double fraction);
    // Set while an update pumps: teardown writes true through it, so the update knows not to touch this.
    bool* tornDownDuringPump = nullptr;
};

}  // namespace qel
