// CWindowRenderer ("ui:window-renderer", named "window-renderer" under every root view): the window. It
// owns the window's platform side (a view embedded in the host's "ParentWindow", or a platform window of
// its own), the window scale record, the screen position, the timers that drive it, and it receives every
// window-level event. A root view names it in its attribute "window".
//
// Files: CWindowRenderer.cpp (life cycle, events, scale, activation), CWindowRendererPlacement.cpp (platform
// side, alignment, screens, stored positions), CWindowRendererFrame.cpp (render timer, paint pass,
// display requests, native resizing, teardown), CWindowRendererInput.cpp (pointer, key, focus, drop and
// auto-click handlers), CWindowRendererPopups.cpp (pop-up record, closing, opener watch).
//
// Frames: each tick of the render timer stamps the UI clock, raises "render" (morphs and interval timers
// advance), brings the layout up to date, moves queued repaints into the sector map and asks the platform
// window to show the dirty part; the platform's paint runs "paint", which draws the dirty sectors (on
// render workers when the work is large) and presents the tiles. A size change waits for the next tick.
//
// Input (CWindowRendererInput.cpp) routes pointer and key events to views through the routing state of the
// window shared data; pop-ups and closing are in CWindowRendererPopups.cpp. A few handlers still append
// what they received to `requests` ("close-window", "popup-close" ...) so tests see what views asked for.
//
// UI thread only (the thread of the event bridge found at init); render workers only draw sectors.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/CObject.h"
#include "Platform/CPlatformWindow.h"
#include "UI/CPixelRect.h"
#include "UI/CRect.h"

namespace qel {

class CIntervalTimer;
class CRenderPass;
class CSectorMap;
class CUpdateTimer;
class CView;
class CWindowRendererPainter;
class CWindowSharedData;
class CWindowContent;
class CEventParams;

// A window rectangle in whole top-down screen points.
struct CWindowRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const CWindowRect&) const = default;
};

class CWindowRenderer : public CObject {
public:
    CWindowRenderer();
    ~CWindowRenderer() override;
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* buildChilds() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void detach() override;

    QEL_ATTR_HANDLER(CWindowRenderer, attrIsRetinaMode)
    QEL_ATTR_HANDLER(CWindowRenderer, attrXY)
    QEL_EVENT_HANDLER(CWindowRenderer, onActivateWindow)
    QEL_EVENT_HANDLER(CWindowRenderer, onAutoClickTimer)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onChangeKeyFocus)
    QEL_EVENT_HANDLER(CWindowRenderer, onCloseApp)
    QEL_EVENT_HANDLER(CWindowRenderer, onCloseWindow)
    QEL_EVENT_HANDLER(CWindowRenderer, onConstrainWindow)
    QEL_EVENT_HANDLER(CWindowRenderer, onContentReady)
    QEL_EVENT_HANDLER(CWindowRenderer, onDeactivateTimer)
    QEL_EVENT_HANDLER(CWindowRenderer, onDeactivateWindow)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onDropFiles)
    QEL_EVENT_HANDLER(CWindowRenderer, onFocusLost)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onKeyPress)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onKeyRelease)
    QEL_EVENT_HANDLER(CWindowRenderer, onMinimizeWindow)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onMouseButton)
    QEL_EVENT_HANDLER(CWindowRenderer, onMouseExit)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onMouseMove)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onMouseWheel)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onMouseXbutton)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onMoveMouseCursor)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onPaint)
    QEL_EVENT_HANDLER(CWindowRenderer, onPerformCloseWindow)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onPopupChanged)
    QEL_EVENT_HANDLER(CWindowRenderer, onPopupClose)
    QEL_EVENT_HANDLER(CWindowRenderer, onPopupPositionTimer)
    QEL_EVENT_HANDLER(CWindowRenderer, onRenderTimer)
    QEL_EVENT_HANDLER(CWindowRenderer, onResetAutoClick)
    QEL_EVENT_HANDLER(CWindowRenderer, onUpdateActualPosTimer)
    QEL_EVENT_HANDLER(CWindowRenderer, onUpdatePixelSize)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onUpdateWindowBounds)
    QEL_EVENT_HANDLER(CWindowRenderer, onUpdateWindowOrigin)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onUpdateWindowScale)
    QEL_EVENT_HANDLER(CWindowRenderer, onWrapAroundMouseCursor)

    // --- Scale and position (CWindowRenderer.cpp) ---
    // Measures the content's top-left on the screen into actualPos (and windowPos); unless skipAttrs, sets
    // "actual-x", "actual-y", "x", "y" with handlers deferred.
    [[nodiscard]] CErrorTrace* updateActualPos(bool skipAttrs);
    // Visual scale ("VisualScale" of the tree root, else the user's "ui-scale") times the device pixel scale
    // (2 in retina mode, else the backing scale) into the scale record; a change re-lays the window out.
    [[nodiscard]] CErrorTrace* updateScale(bool initial);
    // The window at the end of the opener chain (this one without an opener); null for null.
    static CWindowRenderer* getTopWindow(CWindowRenderer* renderer);
    // The renderer of the window whose view holds this window's root view, or null.
    CWindowRenderer* getOpenerWindow();
    double getSystemScale() const { return 1.0; }
    // Raises "render" to the listeners (morphs and interval timers advance).
    [[nodiscard]] CErrorTrace* renderFrame();
    // The content area in screen points.
    platform::CPointRect getWindowRect() const;

    // --- Platform side and placement (CWindowRendererPlacement.cpp) ---
    [[nodiscard]] CErrorTrace* openNativeWindow();
    [[nodiscard]] CErrorTrace* createNativeWindow();
    CWindowRect computeWindowRect() const;
    [[nodiscard]] CErrorTrace* createWindow();
    [[nodiscard]] CErrorTrace* placePopupAboveOpener();
    [[nodiscard]] CErrorTrace* updatePlacement();
    [[nodiscard]] CErrorTrace* constrainWindow();
    // A window of its own that the layer places (not the main window, not one the user has moved since it
    // was first drawn) opens whole inside the work area of its opener's screen; a drop-down's height stays
    // where the flip above its opener put it.
    [[nodiscard]] CErrorTrace* keepInsideScreen();
    // A window of its own sized by its content (a message that grows with its text) fits the work area of its
    // screen: where it would be wider or taller, its first scrollable view sized by its content gives way
    // (across, only a text that wraps) and scrolls what it no longer shows; the rest of the window (its
    // buttons) keeps its size. A view that gave way takes its own limit back as the room allows. True when a
    // limit changed: the layout is to run again.
    bool fitToScreen();
    // The work area a window of w x h points is placed in: its opener's screen's, else that of the screen
    // under the window's centre, else the main screen's.
    void getPlacementWorkArea(double w, double h, CRect& workArea);
    bool getScreenRects(CRect& workArea, CRect& content) const;
    bool getMonitorRect(double x, double y, CRect& out, bool fullMonitor);
    void getMainScreenRect(CRect& out) const;
    void storeWindowPosition();
    [[nodiscard]] CErrorTrace* restoreWindowPosition();

    // --- Input (CWindowRendererInput.cpp) ---
    // The key translation and delivery to the key-focus view.
    [[nodiscard]] CErrorTrace* runKeyEvent(CEventParams* params, bool isPress);
    // The host's wheel callback: one step with the system's buttons and modifiers; always true.
    bool runMouseWheelEvent(bool negative);
    // Content origin (top-down screen points), refreshed from the platform window.
    CPoint getWindowOrigin();
    CWindowSharedData* getSharedData();
    // Routes the platform window's pointer and key events to this renderer (after the window is made),
    // and stops that before the platform window goes.
    void connectInput();
    void disconnectInput();

    // --- Frames (CWindowRendererFrame.cpp) ---
    [[nodiscard]] CErrorTrace* flushRedraws();
    void requestDisplay(const CPixelRect& rect);
    void fitNativeView();
    // Hides a hidden pointer, optionally stops listening to the timers, and closes the platform side.
    void destroyNativeWindow(bool stopListening);

    // --- The record ---
    // The window scale record lives in the root area (backing, 1/backing, total, 1/total).
    double devicePixelScale() const;
    double pointsPerPixel() const;
    double windowScaleValue() const;
    // The root area in device pixels.
    CRect rootArea() const;

    platform::CPlatformWindow* contentView = nullptr;  // the surface drawn into (own or embedded)
    // What the platform window tells this renderer (handed to the window when it is made).
    platform::CPlatformWindowClient* platformClient() { return &client; }
    void* nativeWindow = nullptr;                      // contentView when the window is its own, else null
    uintptr_t parentView = 0;                          // the host's handle an embedded window lives in
    CView* rootView = nullptr;
    CSectorMap* sectorMap = nullptr;
    CWindowSharedData* sharedData = nullptr;
    CUpdateTimer* autoClickTimer = nullptr;
    CUpdateTimer* deactivateTimer = nullptr;
    CUpdateTimer* renderTimer = nullptr;
    CIntervalTimer* updateActualPosTimer = nullptr;
    CWindowRect windowRect;
    CPoint requestedPos;
    CPoint windowPos;
    CPoint actualPos;
    CPoint popupPositionReference;
    double nextAutoClickTime = 0.0;
    int32_t paintCount = 0;
    CString uniqueName;
    bool isPixelSizeChanged = true;
    bool isResizePending = false;
    bool isPointerMoved = false;
    bool isHelperWindow = false;
    bool isPopupWindow = false;
    bool isMainWindow = false;
    bool isEmbedded = false;
    bool isWindowCreated = false;
    bool isPositionStored = false;
    bool isPositionStoredGlobally = false;
    bool closeRequested = false;
    bool isPointerInside = false;
    // Hover is held for this window (a move reached one of its views).
    bool isHoverActive = false;
    // "focus-lost" is ignored while the UI clock is before this (a view opening something of its own).
    double focusKeepDeadline = 0.0;
    // The pop-up watch has taken popupPositionReference (an opener at (0, 0) is watched too).
    bool isPopupReferenceTaken = false;
    // Render workers of the next passes: -1 follows the work estimate, otherwise that many.
    int32_t forcedRenderWorkers = -1;
    std::vector<std::string> requests;

private:
    friend class CWindowRendererPainter;
    // Forwards the platform window's callbacks to the renderer's events; failures are logged there.
    class CClient : public platform::CPlatformWindowClient {
    public:
        explicit CClient(CWindowRenderer* owner) : owner(owner) {}
        void onPaint(const platform::CPointRect& dirty) override;
        void onContentResized(double width, double height, double backingScale) override;
        void onCloseRequest() override;
        void onHostDeactivated() override;

    private:
        CWindowRenderer* owner;
    };
    [[nodiscard]] CErrorTrace* setPosAttrs(bool runYNow);
    void recordRequest(const char* text) { requests.emplace_back(text); }

    CClient client{this};
    std::unique_ptr<CWindowContent> inputContent;
    std::unique_ptr<CWindowRendererPainter> painter;
    std::unique_ptr<CRenderPass> renderPass;
    uint64_t openStartNanos = 0;
};

// Seconds since the module was loaded, on the raw monotonic clock.
double secondsSinceModuleLoad();

}  // namespace qel
