// The neutral window interface of the window layer. Coordinates are top-down screen points (origin at the
// top-left of the main screen, y down); a window's content is backing-scale device pixels per point, origin
// at its top-left. The window layer draws everything into its own tile bitmaps: a platform window only has
// to show the pixels it is handed, tell its client when to paint, and report frames, scales and screens.
//
// Backends: the off-screen one (COffscreenWindowSystem, for tests and headless runs) and, later, X11.
// Which one serves the process is chosen once (setWindowSystem); without a choice it is the off-screen one.
//
// Threads: the UI thread only. A client's callbacks run from the loop turn that serves them, never from
// inside the call that caused them (invalidate is served later by one paint).
#pragma once
#include <algorithm>
#include <cstdint>

namespace qel::platform {

// A rectangle in top-down points (frames, screens, invalidated parts).
struct CPointRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool isEmpty() const { return width < 0.00001 || height < 0.00001; }
    // The smallest rectangle holding both; an empty one adds nothing.
    CPointRect united(const CPointRect& other) const {
        if (other.isEmpty()) return *this;
        if (isEmpty()) return other;
        const double x0 = std::min(x, other.x), y0 = std::min(y, other.y);
        const double x1 = std::max(x + width, other.x + other.width), y1 = std::max(y + height, other.y + other.height);
        return {x0, y0, x1 - x0, y1 - y0};
    }
    bool operator==(const CPointRect&) const = default;
};

enum class EWindowKind : int32_t { main = 0, popup = 1, helper = 2, modal = 3 };

// One screen: its whole area, the part not taken by panels (work area) and its backing scale.
struct CScreenInfo {
    CPointRect frame;
    CPointRect workArea;
    double backingScale = 1.0;
};

// What a window tells the window layer.
class CPlatformWindowClient {
public:
    virtual ~CPlatformWindowClient() = default;
    // Draw now: the part of the content (points) that needs showing; present tiles from inside this call.
    virtual void onPaint(const CPointRect& dirty) = 0;
    // The content area changed size (points) or backing scale.
    virtual void onContentResized(double width, double height, double backingScale) = 0;
    // The user asked to close the window.
    virtual void onCloseRequest() = 0;
    // The host's window (that this embedded window lives in) lost the keyboard to a window that is not ours.
    virtual void onHostDeactivated() {}
};

class CPlatformWindow {
public:
    virtual ~CPlatformWindow() = default;

    // The outer frame and the content area, top-down screen points. setFrame places the content area.
    virtual CPointRect getContentFrame() const = 0;
    virtual void setContentFrame(const CPointRect& frame) = 0;
    virtual double getBackingScale() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setTitle(const char* utf8) = 0;
    // Marks a part of the content (points) for the next paint; many calls before it make one paint.
    virtual void invalidate(const CPointRect& rect) = 0;
    // Shows pixels (R, G, B, X rows of `stride` bytes, top-down) of the source rectangle (pixels, relative to
    // `pixels`) at the content position destX, destY (pixels). Only valid inside onPaint.
    virtual void presentPixels(const uint8_t* pixels, int32_t stride, int32_t sourceWidth, int32_t sourceHeight,
                               int32_t destX, int32_t destY) = 0;
    // The handle a host or child window embeds into (opaque; 0 for none).
    virtual uintptr_t nativeHandle() const = 0;
    // Gives this window the keyboard, when it is shown on the screen (a hidden window cannot take it).
    virtual void takeKeyboard() {}
    // Gives the keyboard back to the window that had it before takeKeyboard, unless the user has moved it
    // elsewhere since; keys then go past this window to the host.
    virtual void releaseKeyboard() {}
    // Minimises a window of its own (the desktop's iconify); an embedded window stays as it is.
    virtual void minimize() {}
    // Takes files dragged from other programs (they reach the window's input sink) or refuses them.
    virtual void setAcceptsDrops(bool) {}
};

class CPlatformWindowSystem {
public:
    virtual ~CPlatformWindowSystem() = default;

    // A window of its own at the given content frame; null when the system refuses.
    virtual CPlatformWindow* createWindow(EWindowKind kind, const CPointRect& contentFrame,
                                          CPlatformWindowClient* client) = 0;
    // A child view inside a host's parent window ("ParentWindow"); position relative to the parent.
    virtual CPlatformWindow* embedWindow(uintptr_t parent, const CPointRect& contentFrame,
                                         CPlatformWindowClient* client) = 0;
    virtual void destroyWindow(CPlatformWindow* window) = 0;
    // Screens, the main screen first.
    virtual int32_t getScreenCount() const = 0;
    virtual CScreenInfo getScreen(int32_t index) const = 0;
};

// The system in use; setWindowSystem(null) returns to the off-screen one.
CPlatformWindowSystem& windowSystem();
void setWindowSystem(CPlatformWindowSystem* system);

}  // namespace qel::platform
