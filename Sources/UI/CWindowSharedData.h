// CWindowSharedData ("ui:window-shared-data", found at "ui.window-shared-data"): the data that all windows
// of one editor share and every view looks up when it initialises: the frame clock (seconds, stamped once
// per frame so that every view of a frame sees one time), the pop-up counter from which pop-up window names
// are made, the input state (pointer, buttons, modifiers, pointer hiding), the hovered view, the pool of
// render items that views take while preparing a frame, the queue of window-open requests, and the groups
// of update timers.
//
// View framework's part of the window layer's shared data. The window layer keeps these names and adds the
// window registry and modal blocking, key focus, hint, press and drag state, the UI timers and the prepare
// workers; openWindow then hands its requests to the window opener instead of only queueing them, and
// findViewAtPointer hit-tests the sector map instead of reading `pointerViewName`. UI thread only, except
// that the render-item pool is touched only while a frame is prepared.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "UI/CInputState.h"
#include "UI/CLinearBitmap.h"
#include "UI/CPixelRect.h"

namespace qel {

class CColor;
class CImageLayer;
class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowRenderer;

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

class CWindowSharedData : public CObject {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    // Queues a request with the window opener.
    [[nodiscard]] CErrorTrace* openWindow(const CString& opener, const CString& tag, const CString& windowName,
                                          const CEventParams& params, const CString& closedWindow,
                                          bool showError);
    // Makes `view` the hovered view (null: none): "mouse-exit" on the views of the old chain that are not
    // in the new one, innermost first, then "mouse-enter" on those of the new chain, outermost first.
    [[nodiscard]] CErrorTrace* setHoverView(CView* view);
    // The view under the pointer in the renderer's window, or null.
    CView* findViewAtPointer(CWindowRenderer* renderer, int32_t flags);
    // The pointer's hide/show balance (the input state's hide count); an unbalanced show is logged.
    void showCursor(bool show);
    // Fills a render item for one image layer: the layer's copy at the given scale, in the colour.
    void prepareRenderItem(CRenderItem* item, CImageLayer* layer, const CColor* color, bool ignoreColorOpacity,
                           double opacity, double scale);

    // --- Update-timer groups (UI thread) ---
    // Joins the group of the timer's interval, creating it ("ui:update-timer-group" named "group-timer")
    // when missing. A failed creation leaves the timer in no group.
    [[nodiscard]] CErrorTrace* addUpdateTimer(CUpdateTimer* timer);
    // Leaves the group of the timer's interval; destroys the group when it becomes empty.
    void removeUpdateTimer(CUpdateTimer* timer);
    CUpdateTimerGroup* findUpdateTimerGroup(int32_t milliseconds) const;

    std::map<int32_t, CUpdateTimerGroup*> updateTimerGroups;
    double frameClock = 0.0;
    int32_t popupCounter = 0;
    CInputState inputState;
    CRenderItemPool renderItems;
    std::vector<CWindowOpenRequest> openRequests;
    CString hoverViewName;
    CString pointerViewName;
};

}  // namespace qel
