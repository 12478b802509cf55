// The X11 backend of the window layer: windows, screens, the pointer and the event pump on a Display
// connection of our own (never the host's). An embedded window is a child of the host's window id; pop-ups
// are override-redirect, helper and modal windows are managed, undecorated and transient for the host's
// top level, and the window manager's close button raises onCloseRequest. A window of its own declares the
// place it is given as its content's (the manager frames it there) and reports the place it asked for or
// the manager last announced, never the frame's passing state. The keyboard goes only to
// viewable windows; when it leaves the host's top level for a window not ours, the windows embedded there
// hear onHostDeactivated. A window listens for keys only while it holds the keyboard (takeKeyboard); keys
// it gets but no view of ours wants are sent on to the host's window, and releaseKeyboard (or the window's
// end) gives the keyboard back to the window that had it. Pixels go out by XShmPutImage when the server shares memory with us, else by
// XPutImage, converted to the visual's channel masks.
//
// The host's run loop watches connectionFd(); when it is readable (and after anything else the UI thread
// did) dispatchPending serves every queued event and then one merged paint per window that was exposed or
// invalidated. Failing calls never install a process-wide error handler: a window whose X window went away
// (its host parent was destroyed) reports onCloseRequest once and is never touched again, and on our own
// connection alone the errors that another program's windows can cause by vanishing between our look and
// our request (BadWindow; BadMatch of a focus change to a window just hidden) are dropped, where Xlib's
// default handler would end the host. Files dragged from other programs arrive by XDND (CX11DropTarget) on
// the windows that take drops (setAcceptsDrops); the others refuse them.
//
// UI thread only. Cost: one round trip per present with XShm (XSync for the shared segment), none for
// events that are already queued.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/CPlatformInput.h"
#include "Platform/CPlatformWindow.h"

namespace qel::platform {

class CX11Clipboard;
class CX11DropTarget;
class CX11Window;

class CX11WindowSystem final : public CPlatformWindowSystem, public CPlatformPointer, public CPlatformEventPump {
public:
    // Opens its own connection (null: $DISPLAY). Check isOpen(): false without a server, and without the X
    // libraries (CX11Library), which the first window system loads. Without shared memory when useShm is off.
    explicit CX11WindowSystem(const char* displayName = nullptr, bool useShm = true);
    ~CX11WindowSystem() override;
    CX11WindowSystem(const CX11WindowSystem&) = delete;
    CX11WindowSystem& operator=(const CX11WindowSystem&) = delete;

    bool isOpen() const { return display != nullptr; }
    bool usesShm() const { return shmAvailable; }
    int connectionFd() const;

    // --- Windows ---
    CPlatformWindow* createWindow(EWindowKind kind, const CPointRect& contentFrame,
                                  CPlatformWindowClient* client) override;
    CPlatformWindow* embedWindow(uintptr_t parent, const CPointRect& contentFrame,
                                 CPlatformWindowClient* client) override;
    void destroyWindow(CPlatformWindow* window) override;
    int32_t getScreenCount() const override { return int32_t(screens.size()); }
    CScreenInfo getScreen(int32_t index) const override;
    // Reads the monitors and work area again.
    void refreshScreens();

    // --- Pointer ---
    CPointerState queryPointer() override;
    void warpPointer(double x, double y) override;
    void setPointerHidden(bool hidden) override;

    // --- Clipboard ---
    // The CLIPBOARD selection on this connection, made on first use; its requests are served by the pump.
    CX11Clipboard* clipboard();

    // --- Events ---
    int32_t dispatchPending(bool wait, int32_t maxCount, int32_t maxWaitMillis) override;
    // Serves every queued event, then the merged paints; returns the number of events.
    int32_t dispatchAll() { return dispatchPending(false, 1 << 30, 0); }

    void* display = nullptr;  // Display*
    void* inputMethod = nullptr;  // XIM of the locale, or null (keysyms are mapped then)
    bool shmAvailable = false;

private:
    friend class CX11Window;
    CX11Window* findWindow(unsigned long xid) const;
    // The top-level window of the host that holds our first embedded window; 0 when none is embedded.
    unsigned long hostTopLevel() const;
    // The top-level window above `window` (0 when it is one itself).
    unsigned long findTopLevel(unsigned long window) const;
    // A FocusOut on a host's top level: tells the windows embedded in it when the keyboard left for good.
    void serveHostFocusOut(unsigned long window, int mode, int detail);
    void handleEvent(void* event);
    void servePaints();
    // Our event mask on a host's window we watch (focus changes of a top level, the end of the window the
    // keyboard goes back to).
    long hostWindowMask(unsigned long window) const;
    // The window the keyboard returns to when our key window lets it go; watched for its end.
    void rememberFocusReturn(unsigned long window);
    // Gives the keyboard back to the remembered window, or to `fallback` (0: the pointer's window) when
    // none was remembered or it is gone.
    void returnFocus(unsigned long fallback);
    // Hands a key event (XEvent*) the window does not use on to the host's window.
    void forwardKey(CX11Window* window, void* event);

    std::vector<std::unique_ptr<CX11Window>> windows;
    std::unique_ptr<CX11Clipboard> selection;
    std::unique_ptr<CX11DropTarget> drops;
    std::vector<CScreenInfo> screens;
    unsigned long wmDeleteWindow = 0;
    unsigned long wmProtocols = 0;
    bool pointerHidden = false;
    CX11Window* keyHolder = nullptr;  // the window that listens for keys, at most one
    unsigned long focusReturn = 0;
    bool focusReturnKnown = false;
    std::vector<unsigned> forwardedKeys;  // key codes pressed and handed to the host, until released
    // Pointer motion older than the last warp is stale: its position predates the move.
    unsigned long lastWarpSerial = 0;
    unsigned long lastClickTime = 0;
    int32_t lastClickButton = 0;
    int32_t clickCount = 0;
    int lastClickX = 0;
    int lastClickY = 0;
};

}  // namespace qel::platform
