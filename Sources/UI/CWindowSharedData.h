// CWindowSharedData ("ui:window-shared-data", found at "ui.window-shared-data"): the data that all windows
// of one editor share and every view looks up when it initialises: the UI clock (seconds, stamped once per
// frame so that every view of a frame sees one time), the window registry with the main window and the open
// pop-up, modal blocking, the pop-up counter from which pop-up window names are made, the input state
// (pointer, buttons, modifiers, pointer hiding), the hovered view, the queue of window-open requests, the
// groups of update timers, and the render-item cache with its prepare workers.
//
// Windows and views are remembered by their full names and resolved at each use, so a destroyed one simply
// stops resolving. The pointer routing adds key focus, hint, press and drag state next to the hover; the
// window opener takes the queued requests (recorded here only in trees without an opener). UI thread only, except prepareScaledLayers, whose workers share
// the queues of one scale record under renderCacheLock.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/CInputState.h"
#include "UI/CLinearBitmap.h"
#include "Platform/CUnfairLock.h"
#include "UI/CPixelRect.h"

namespace qel {

class CColor;
class CImageLayer;
class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowRenderer;
class CWindowCloser;
class CWindowOpener;
class CViewBasePlacement;

// A view is enabled when neither it nor a view on its placement-parent chain is disabled.
bool isViewEnabled(CViewBasePlacement* view);

// Blocks of 2048 render items, a free list and the frame's used list (returned after each frame). The
// lists keep their capacity, so a frame allocates only when the pool grows.
class CRenderItemPool {
public:
    static constexpr int32_t kBlockItems = 2048;
    ~CRenderItemPool();

    // Enough blocks for `count` items: missing blocks are allocated and their items pushed onto the free
    // list in index order. Blocks are never given back while the pool lives.
    void reserve(int32_t count);
    // An item from the free list (growing by one block when empty), recorded in the frame's used list.
    CRenderItem* take();
    // Returns the frame's used items to the free list.
    void releaseFrame();

    int32_t capacity() const { return int32_t(blocks.size()) * kBlockItems; }
    std::vector<CRenderItem*> blocks;
    std::vector<CRenderItem*> freeItems;
    std::vector<CRenderItem*> usedItems;
};

// One queued request to open a window.
struct CWindowOpenRequest {
    std::string opener;
    std::string tag;
    std::string windowName;
    std::string closedWindow;
    bool showError = false;
    CEventParams params;
};

// The cache of one display scale: layers already scaled for it, and the layers that wait to be scaled with
// the items that wait for each, ordered by address (the prepare step takes the lowest first).
struct CScaleRecord {
    double scale = 1.0;
    std::map<CImageLayer*, CImageLayer*> scaled;
    std::map<CImageLayer*, std::vector<CRenderItem*>> queue;
    int64_t pixelCost = 0;
    int64_t scalingCost = 0;
};

class CWindowSharedData : public CObject {
public:
    ~CWindowSharedData() override;
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* initChilds() override;

    // Stamps and returns uiClock: seconds on the raw monotonic clock since the module was loaded. The
    // source of those nanoseconds is clockNanos, which tests point at a virtual clock.
    double updateClock();
    static uint64_t (*clockNanos)();

    // --- Window registry (paths of window renderers, in registration order) ---
    [[nodiscard]] CErrorTrace* registerWindow(CWindowRenderer* renderer);
    [[nodiscard]] CErrorTrace* unregisterWindow(CWindowRenderer* renderer);
    // "is-blocked" of every registered window's root view: only the newest modal window and the windows
    // inside it stay usable. Entries that no longer resolve to a renderer are dropped.
    [[nodiscard]] CErrorTrace* updateBlockedWindows();
    void setMainWindow(CWindowRenderer* renderer);
    void setPopup(CObject* openerView, CWindowRenderer* popup);
    CWindowRenderer* getMainWindow();
    CWindowRenderer* getPopupWindow();
    CView* getPopupRootView();
    CWindowRenderer* findWindowByUniqueName(const CString& name);

    // Queues a request with the window opener.
    [[nodiscard]] CErrorTrace* openWindow(const CString& opener, const CString& tag, const CString& windowName,
                                          const CEventParams& params, const CString& closedWindow,
                                          bool showError);
    // --- Input half (CWindowSharedDataInput.cpp) ---
    // The hover is one chain for all windows: the hovered view and its parent views, innermost first.
    // Views that stay in the chain get nothing; the others get "mouse-exit"/"mouse-enter" (innermost
    // first), the rest of the new chain "mouse-top-exit", and the old and new hovered views "mouse-exit-top"
    // and "mouse-enter-top". A change asked for while one is delivered is served right after it.
    [[nodiscard]] CErrorTrace* setHoverView(CView* view);
    // The topmost view under the input state's pointer: in the open pop-up when the pointer is over it,
    // else in the given window unless that is blocked; decorative views (and click-through ones when
    // asked) are skipped; in hint mode the nearest view with a "hint".
    CView* findViewAtPointer(CWindowRenderer* renderer, bool hintMode, bool skipClickThrough);
    // Moves the key focus: "blur" to the old view (while its window is registered and it is enabled),
    // "focus" with "is-tab" to the new one when it is focusable and enabled.
    [[nodiscard]] CErrorTrace* setKeyFocus(CView* view, bool isTab);
    // Records the hint view and its window and shows the hint in that window's status object.
    [[nodiscard]] CErrorTrace* changeHintView(CView* view, CWindowRenderer* window);
    [[nodiscard]] CErrorTrace* setHintView();
    // The pointer's hide/show balance: hidden exactly while the count is above 0. An unbalanced show is
    // logged and leaves the count at 0, so it cannot swallow later hides.
    void showCursor(bool show);
    // Shows a hidden pointer at once and resets the balance (a window closing in the middle of a drag).
    void showCursorForced();
    // Closes the window with every window inside it through one close queue of the window closer: modal
    // windows first, newest first.
    [[nodiscard]] CErrorTrace* closeWindow(CWindowRenderer* renderer);
    // Serves pending platform events (at most n; with wait, waits up to 100 ms for the first). True when
    // re-entered or while some registered window has no close requested.
    bool processEvents(bool wait, int32_t n);
    void setPressWindow(CWindowRenderer* renderer);
    void setPressedView(CView* view);
    void setInterceptingView(CView* view);
    CWindowRenderer* getPressWindow();
    // The view (or window) at a stored path, or null when the path is empty or no longer resolves.
    CView* viewAt(const CString& path);
    CWindowRenderer* windowAt(const CString& path);
    // --- Render-item cache (CWindowSharedDataPrepare.cpp) ---
    // Fills the item at once when its layer needs no scaling or is already scaled for `scale`; otherwise
    // queues it with its layer in the scale's record and adds the request's work estimate. UI thread.
    void prepareRenderItem(CRenderItem* item, CImageLayer* layer, const CColor* color, bool ignoreColorOpacity,
                           double opacity, double scale);
    // Scales every queued layer (on this thread and, when the estimate is large enough, up to maxHelpers
    // prepare workers), fills every waiting item, then returns the frame's items to the pool. The items
    // keep their contents until the pool hands them out again.
    void prepareScaledLayers(int32_t maxHelpers);
    // Scales the record's lowest queued layer and fills its items; true when more layers were queued at
    // the moment it took its layer. Any thread of the prepare step.
    bool prepareNextLayer(CScaleRecord* record);
    CScaleRecord* findScaleRecord(double scale);

    // --- Update-timer groups (UI thread) ---
    // Joins the group of the timer's interval, creating it ("ui:update-timer-group" named "group-timer")
    // when missing. A failed creation leaves the timer in no group.
    [[nodiscard]] CErrorTrace* addUpdateTimer(CUpdateTimer* timer);
    // Leaves the group of the timer's interval; destroys the group when it becomes empty.
    void removeUpdateTimer(CUpdateTimer* timer);
    CUpdateTimerGroup* findUpdateTimerGroup(int32_t milliseconds) const;

    std::map<int32_t, CUpdateTimerGroup*> updateTimerGroups;
    double uiClock = 0.0;
    std::vector<CString> windowRegistry;
    CString mainWindow;
    CString popupWindow;
    CString popupOpenerView;
    int32_t popupCounter = 0;
    CInputState inputState;
    CRenderItemPool renderItems;
    std::vector<CWindowOpenRequest> openRequests;

    // Routing state; paths resolved at each use, so a destroyed object simply stops resolving.
    CString pressedView;
    CString keyFocusView;
    CString keyFocusWindow;
    CString hintView;
    CString hintWindow;
    CStringArray hoverChain;
    CString interceptingView;
    bool isHoverBusy = false;
    bool isHoverPending = false;
    bool isDispatchingEvents = false;
    bool isRightClickSimulated = false;
    int32_t pressedButton = 63;
    CString pendingHoverView;
    CString pressWindow;
    CTarget<CWindowCloser*> windowCloser;
    CTarget<CWindowOpener*> windowOpener;

    platform::CUnfairLock renderCacheLock;
    std::vector<CScaleRecord*> scaleRecords;
    // Prepare workers of the next steps: -1 follows the work estimate, otherwise that many (tests compare
    // the pixels of 0 and N workers on machines of any size).
    int32_t forcedPrepareWorkers = -1;

private:
    // Binds the closer and opener children once they are needed.
    void bindWindowTargets();
};

}  // namespace qel
