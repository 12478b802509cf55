// X11 backend: Xlib windows, XShm or XPutImage presentation, XRandR screens, XFixes pointer hiding.
#include "Platform/CX11WindowSystem.h"

#include "Platform/CLatin1Text.h"
#include "Platform/CX11Clipboard.h"
#include "Platform/CX11DropTarget.h"
#include "Platform/CX11KeyInput.h"
#include "Platform/CX11Library.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xproto.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qel::platform {

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// An error Xlib hands to this hook before any handler: False drops it (the hook is per connection).
Bool keepWindowError(Display*, XErrorEvent*, xError* wire)
{
    if (wire->errorCode == BadWindow) return False;
    return wire->errorCode == BadMatch && wire->majorCode == X_SetInputFocus ? False : True;
}

int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

CPointRect intersect(const CPointRect& a, const CPointRect& b)
{
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return x1 > x0 && y1 > y0 ? CPointRect{x0, y0, x1 - x0, y1 - y0} : CPointRect{};
}

// What every window of ours listens to; key events only while it holds the keyboard, so that keys typed
// over an idle editor go on to the host's window under it.
constexpr long kWindowEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                  EnterWindowMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask;
constexpr long kKeyEventMask = KeyPressMask | KeyReleaseMask;

void fillModifiers(CPointerState& state, unsigned int mask)
{
    state.isButtonL = (mask & Button1Mask) != 0;
    state.isButtonR = (mask & Button3Mask) != 0;
    state.isCtrl = (mask & ControlMask) != 0;
    state.isAlt = (mask & Mod1Mask) != 0;
    state.isShift = (mask & ShiftMask) != 0;
}

}  // namespace

// --- One window ---

class CX11Window final : public CPlatformWindow {
public:
    CX11Window(CX11WindowSystem* system, EWindowKind kind, Window parent, bool embedded, const CPointRect& frame,
               CPlatformWindowClient* client);
    ~CX11Window() override;

    CPointRect getContentFrame() const override;
    void setContentFrame(const CPointRect& frame) override;
    double getBackingScale() const override { return 1.0; }
    void setVisible(bool visible) override;
    bool isVisible() const override { return visible; }
    void setTitle(const char* utf8) override;
    void invalidate(const CPointRect& rect) override { pending = pending.united(rect); }
    void presentPixels(const uint8_t* pixels, int32_t stride, int32_t sourceWidth, int32_t sourceHeight,
                       int32_t destX, int32_t destY) override;
    uintptr_t nativeHandle() const override { return uintptr_t(xid); }
    void takeKeyboard() override;
    void releaseKeyboard() override;
    void minimize() override;
    void setAcceptsDrops(bool accepts) override;
    // What the window manager and task bars are told about a window of its own (before it is mapped).
    void describeToWindowManager();
    // Tells the window manager where the window's content goes: the place we chose, kept as it is.
    void declarePlacement(const CPointRect& frame);

    void releaseImage();
    bool ensureImage(int32_t width, int32_t height);

    CX11WindowSystem* sys;
    EWindowKind kind;
    Window xid = 0;
    Window parentXid = 0;  // the host's window for an embedded one
    bool embedded;
    bool visible = false;
    bool isGone = false;  // the X window was destroyed under us (its parent went away)
    bool acceptsDrops = false;
    unsigned long hostTopLevel = 0;  // embedded: the host's top-level window, watched for focus changes
    CPlatformWindowClient* client;
    void* inputContext = nullptr;  // XIC, made when the window first takes the keyboard
    long inputMethodMask = 0;      // events the input method needs on the window
    CPointRect pending;
    double width;
    double height;
    // A window of its own: its content's place on the screen as we asked for it or the window manager last
    // reported it. Read back from the server instead, it would pass through the manager's half-made frame
    // (at the screen's corner) while the window is being framed.
    double placedX;
    double placedY;
    bool framed = false;  // a window manager has put it into a frame of its own
    Visual* visual = nullptr;
    int depth = 24;
    Colormap colormap = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool imageIsShm = false;
};

CX11Window::CX11Window(CX11WindowSystem* system, EWindowKind kind, Window parent, bool embedded,
                       const CPointRect& frame, CPlatformWindowClient* client)
    : sys(system), kind(kind), parentXid(parent), embedded(embedded), client(client), width(frame.width),
      height(frame.height), placedX(frame.x), placedY(frame.y)
{
    Display* d = dpy(sys->display);
    XWindowAttributes pa{};
    x11().XGetWindowAttributes(d, parent, &pa);
    visual = pa.visual != nullptr ? pa.visual : DefaultVisual(d, DefaultScreen(d));
    depth = pa.depth > 0 ? pa.depth : DefaultDepth(d, DefaultScreen(d));
    XSetWindowAttributes a{};
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask | CWColormap;
    a.background_pixmap = None;  // no flash of a background before the first paint
    a.border_pixel = 0;
    colormap = x11().XCreateColormap(d, RootWindow(d, DefaultScreen(d)), visual, AllocNone);
    a.colormap = colormap;
    a.event_mask = kWindowEventMask;
    if (kind == EWindowKind::popup && !embedded) {
        a.override_redirect = True;
        mask |= CWOverrideRedirect;
    }
    xid =
        x11().XCreateWindow(d, parent, int(std::lround(frame.x)), int(std::lround(frame.y)),
                            unsigned(std::max(1L, std::lround(frame.width))),
                            unsigned(std::max(1L, std::lround(frame.height))), 0, depth, InputOutput, visual, mask, &a);
    // A class of our own, so that tools (and a host's tests) can tell our windows from the host's.
    XClassHint classHint;
    char className[] = "QelWindow";
    char instanceName[] = "qel-window";
    classHint.res_name = instanceName;
    classHint.res_class = className;
    x11().XSetClassHint(d, xid, &classHint);
    if (!embedded) {
        describeToWindowManager();
        if (kind != EWindowKind::popup) declarePlacement(frame);
    }
    gc = x11().XCreateGC(d, xid, 0, nullptr);
    if (embedded) setVisible(true);
}

CX11Window::~CX11Window()
{
    Display* d = dpy(sys->display);
    releaseKeyboard();
    if (inputContext != nullptr) x11().XDestroyIC(static_cast<XIC>(inputContext));
    releaseImage();
    if (gc != nullptr) x11().XFreeGC(d, gc);
    if (!isGone && xid != 0) x11().XDestroyWindow(d, xid);
    if (colormap != 0) x11().XFreeColormap(d, colormap);
    // A round trip, not a flush: a host that looks at its window right after closing the editor must find our
    // window gone, and the server may not yet have read a flushed request when the host's own query arrives.
    x11().XSync(d, False);
}

CPointRect CX11Window::getContentFrame() const
{
    if (isGone) return {0, 0, width, height};
    if (!embedded) return {placedX, placedY, width, height};
    Display* d = dpy(sys->display);
    int x = 0, y = 0;
    Window child = 0;
    x11().XTranslateCoordinates(d, xid, RootWindow(d, DefaultScreen(d)), 0, 0, &x, &y, &child);
    return {double(x), double(y), width, height};
}

void CX11Window::setContentFrame(const CPointRect& frame)
{
    if (isGone) return;
    width = frame.width;
    height = frame.height;
    placedX = frame.x;
    placedY = frame.y;
    if (!embedded && kind != EWindowKind::popup) declarePlacement(frame);
    x11().XMoveResizeWindow(dpy(sys->display), xid, int(std::lround(frame.x)), int(std::lround(frame.y)),
                            unsigned(std::max(1L, std::lround(frame.width))),
                            unsigned(std::max(1L, std::lround(frame.height))));
}

void CX11Window::setVisible(bool show)
{
    if (isGone) return;
    visible = show;
    if (show)
        x11().XMapWindow(dpy(sys->display), xid);
    else
        x11().XUnmapWindow(dpy(sys->display), xid);
    x11().XFlush(dpy(sys->display));
}

void CX11Window::takeKeyboard()
{
    if (isGone) return;
    // The server refuses the focus to a window that is not viewable (itself or an ancestor unmapped) with an
    // error, and Xlib's default handler would end the host.
    Display* d = dpy(sys->display);
    XWindowAttributes a{};
    if (!x11().XGetWindowAttributes(d, xid, &a) || a.map_state != IsViewable) return;
    // Where the keyboard goes back to: the window that has it now, unless that is one of ours (the key
    // window moves between our windows, and the first one's origin stays).
    Window focus = 0;
    int revert = 0;
    x11().XGetInputFocus(d, &focus, &revert);
    if (sys->findWindow(focus) == nullptr) sys->rememberFocusReturn(focus);
    if (sys->keyHolder != nullptr && sys->keyHolder != this && !sys->keyHolder->isGone) {
        x11().XSelectInput(d, sys->keyHolder->xid, kWindowEventMask);
        if (sys->keyHolder->inputContext != nullptr)
            x11().XUnsetICFocus(static_cast<XIC>(sys->keyHolder->inputContext));
    }
    sys->keyHolder = this;
    if (inputContext == nullptr && sys->inputMethod != nullptr) {
        // Composed text and dead keys: an input context without a pre-edit or status area of its own.
        inputContext =
            x11().XCreateIC(static_cast<XIM>(sys->inputMethod), XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                            XNClientWindow, xid, XNFocusWindow, xid, nullptr);
        unsigned long filter = 0;
        if (inputContext != nullptr &&
            x11().XGetICValues(static_cast<XIC>(inputContext), XNFilterEvents, &filter, nullptr) == nullptr)
            inputMethodMask = long(filter);
    }
    x11().XSelectInput(d, xid, kWindowEventMask | kKeyEventMask | inputMethodMask);
    if (inputContext != nullptr) x11().XSetICFocus(static_cast<XIC>(inputContext));
    x11().XSetInputFocus(d, xid, RevertToParent, CurrentTime);
    x11().XFlush(d);
}

void CX11Window::releaseKeyboard()
{
    if (sys->keyHolder != this) return;
    sys->keyHolder = nullptr;
    sys->forwardedKeys.clear();
    if (isGone) return;
    Display* d = dpy(sys->display);
    x11().XSelectInput(d, xid, kWindowEventMask);
    if (inputContext != nullptr) x11().XUnsetICFocus(static_cast<XIC>(inputContext));
    Window focus = 0;
    int revert = 0;
    x11().XGetInputFocus(d, &focus, &revert);
    // The user gave the keyboard to another window meanwhile (a click in the host): it stays there.
    if (focus == xid) sys->returnFocus(embedded ? parentXid : 0);
    sys->focusReturnKnown = false;
    x11().XFlush(d);
}

void CX11Window::describeToWindowManager()
{
    Display* d = dpy(sys->display);
    Atom protocols[] = {Atom(sys->wmDeleteWindow)};
    x11().XSetWMProtocols(d, xid, protocols, 1);
    const auto atom = [d](const char* name) { return x11().XInternAtom(d, name, False); };
    // Its role: a menu or list (override-redirect, but compositors read the type too), a floating helper,
    // a dialog, or a program's own main window.
    const char* type = kind == EWindowKind::popup    ? "_NET_WM_WINDOW_TYPE_POPUP_MENU"
                       : kind == EWindowKind::helper ? "_NET_WM_WINDOW_TYPE_UTILITY"
                       : kind == EWindowKind::modal  ? "_NET_WM_WINDOW_TYPE_DIALOG"
                                                     : "_NET_WM_WINDOW_TYPE_NORMAL";
    const Atom typeAtom = atom(type);
    x11().XChangeProperty(d, xid, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&typeAtom), 1);
    // A dialog blocks its host; helpers and dialogs have no task-bar entry of their own.
    std::vector<Atom> states;
    if (kind == EWindowKind::modal) states.push_back(atom("_NET_WM_STATE_MODAL"));
    if (kind != EWindowKind::main) {
        states.push_back(atom("_NET_WM_STATE_SKIP_TASKBAR"));
        states.push_back(atom("_NET_WM_STATE_SKIP_PAGER"));
    }
    if (!states.empty())
        x11().XChangeProperty(d, xid, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
    // Managed windows are given the keyboard by the window manager when the user asks (input hint);
    // pop-ups never take it from the window manager.
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = kind == EWindowKind::popup ? False : True;
    hints.initial_state = NormalState;
    x11().XSetWMHints(d, xid, &hints);
    const long pid = long(getpid());
    x11().XChangeProperty(d, xid, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&pid), 1);
    if (kind != EWindowKind::main) {
        // Undecorated: the window draws its own frame.
        const long motifHints[5] = {2, 0, 0, 0, 0};
        const Atom motif = atom("_MOTIF_WM_HINTS");
        x11().XChangeProperty(d, xid, motif, motif, 32, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(motifHints), 5);
    }
}

void CX11Window::declarePlacement(const CPointRect& frame)
{
    // Without these a window manager places a new window by its own rules (a corner, under the pointer)
    // instead of beside the window that opened it. The position is a specific one, chosen for the user
    // beside what they clicked or where they last left the window, so it is declared both as the program's
    // and the user's; static gravity makes it the content's own place, the manager's frame going around it.
    // Moves while mapped reach the manager as configure requests and are read by the same gravity.
    XSizeHints* hints = x11().XAllocSizeHints();
    if (hints == nullptr) return;
    hints->flags = USPosition | PPosition | PSize | PWinGravity;
    hints->x = int(std::lround(frame.x));
    hints->y = int(std::lround(frame.y));
    hints->width = int(std::max(1L, std::lround(frame.width)));
    hints->height = int(std::max(1L, std::lround(frame.height)));
    hints->win_gravity = StaticGravity;
    x11().XSetWMNormalHints(dpy(sys->display), xid, hints);
    x11().XFree(hints);
}

void CX11Window::setTitle(const char* utf8)
{
    if (isGone) return;
    Display* d = dpy(sys->display);
    x11().XChangeProperty(d, xid, x11().XInternAtom(d, "_NET_WM_NAME", False),
                          x11().XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(utf8), int(std::strlen(utf8)));
    // The ICCCM name too, for window managers and tools that read only WM_NAME (Latin-1, '?' for the rest).
    const std::string latin1 = utf8ToLatin1(utf8);
    x11().XChangeProperty(d, xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
}

void CX11Window::minimize()
{
    if (isGone || embedded) return;
    Display* d = dpy(sys->display);
    x11().XIconifyWindow(d, xid, DefaultScreen(d));
    x11().XFlush(d);
}

void CX11Window::setAcceptsDrops(bool accepts)
{
    acceptsDrops = accepts;
    if (!isGone && sys->drops != nullptr) sys->drops->setAware(xid, accepts);
}

void CX11Window::releaseImage()
{
    if (image == nullptr) return;
    Display* d = dpy(sys->display);
    if (imageIsShm) {
        x11().XShmDetach(d, &shm);
        x11().XSync(d, False);
        XDestroyImage(image);
        shmdt(shm.shmaddr);
        shm = XShmSegmentInfo{};
    } else {
        XDestroyImage(image);  // frees the data it was given
    }
    image = nullptr;
}

bool CX11Window::ensureImage(int32_t w, int32_t h)
{
    if (image != nullptr && image->width >= w && image->height >= h) return true;
    releaseImage();
    Display* d = dpy(sys->display);
    if (sys->shmAvailable) {
        image = x11().XShmCreateImage(d, visual, unsigned(depth), ZPixmap, nullptr, &shm, unsigned(w), unsigned(h));
        if (image != nullptr) {
            shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
            shm.shmaddr = shm.shmid >= 0 ? static_cast<char*>(shmat(shm.shmid, nullptr, 0)) : reinterpret_cast<char*>(-1);
            if (shm.shmid >= 0 && shm.shmaddr != reinterpret_cast<char*>(-1)) {
                image->data = shm.shmaddr;
                shm.readOnly = False;
                x11().XShmAttach(d, &shm);
                x11().XSync(d, False);
                shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
                imageIsShm = true;
                return true;
            }
            if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
            image->data = nullptr;
            XDestroyImage(image);
            image = nullptr;
        }
    }
    const int bpp = depth > 16 ? 32 : 16;
    char* data = static_cast<char*>(std::calloc(size_t(w) * size_t(h), size_t(bpp / 8)));
    if (data == nullptr) return false;
    image = x11().XCreateImage(d, visual, unsigned(depth), ZPixmap, 0, data, unsigned(w), unsigned(h), bpp, 0);
    imageIsShm = false;
    if (image == nullptr) std::free(data);
    return image != nullptr;
}

void CX11Window::presentPixels(const uint8_t* pixels, int32_t stride, int32_t sourceWidth, int32_t sourceHeight,
                               int32_t destX, int32_t destY)
{
    if (isGone || sourceWidth <= 0 || sourceHeight <= 0 || !ensureImage(sourceWidth, sourceHeight)) return;
    const int rs = shiftOf(visual->red_mask), gs = shiftOf(visual->green_mask), bs = shiftOf(visual->blue_mask);
    // Channels wider or narrower than 8 bits are scaled by their mask width.
    const int rb = 8 - __builtin_popcountl(visual->red_mask), gb = 8 - __builtin_popcountl(visual->green_mask);
    const int bb = 8 - __builtin_popcountl(visual->blue_mask);
    for (int32_t y = 0; y < sourceHeight; ++y) {
        const uint8_t* src = pixels + size_t(y) * size_t(stride);
        if (image->bits_per_pixel == 32 && rb == 0 && gb == 0 && bb == 0 && image->byte_order == LSBFirst) {
            uint32_t* out = reinterpret_cast<uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
            for (int32_t x = 0; x < sourceWidth; ++x, src += 4)
                out[x] = uint32_t(src[0]) << rs | uint32_t(src[1]) << gs | uint32_t(src[2]) << bs;
        } else {
            for (int32_t x = 0; x < sourceWidth; ++x, src += 4) {
                const unsigned long p = (unsigned long)(src[0] >> std::max(rb, 0)) << rs |
                                        (unsigned long)(src[1] >> std::max(gb, 0)) << gs |
                                        (unsigned long)(src[2] >> std::max(bb, 0)) << bs;
                XPutPixel(image, x, y, p);
            }
        }
    }
    Display* d = dpy(sys->display);
    if (imageIsShm) {
        x11().XShmPutImage(d, xid, gc, image, 0, 0, destX, destY, unsigned(sourceWidth), unsigned(sourceHeight), False);
        x11().XSync(d, False);  // the segment is reused at the next present
    } else {
        x11().XPutImage(d, xid, gc, image, 0, 0, destX, destY, unsigned(sourceWidth), unsigned(sourceHeight));
    }
}

// --- The system ---

CX11WindowSystem::CX11WindowSystem(const char* displayName, bool useShm)
{
    // Xlib is loaded only now, for the first editor: without it (or a function of it) there is no display.
    const CX11Library* xlib = CX11Library::get();
    Display* d = xlib != nullptr ? xlib->XOpenDisplay(displayName) : nullptr;
    if (d == nullptr) return;
    display = d;
    x11().XESetWireToError(d, BadWindow, &keepWindowError);
    x11().XESetWireToError(d, BadMatch, &keepWindowError);
    // The locale's input method, as the host set the locale (no process-wide modifiers are changed).
    if (x11().XSupportsLocale()) inputMethod = x11().XOpenIM(d, nullptr, nullptr, nullptr);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    // A remote server cannot share our memory even when it has the extension.
    const char* name = DisplayString(d);
    const bool local = name != nullptr && name[0] == ':';
    shmAvailable = useShm && local && x11().XShmQueryVersion(d, &major, &minor, &pixmaps);
    wmDeleteWindow = x11().XInternAtom(d, "WM_DELETE_WINDOW", False);
    wmProtocols = x11().XInternAtom(d, "WM_PROTOCOLS", False);
    drops = std::make_unique<CX11DropTarget>(display, [this](unsigned long xid) {
        CX11DropTarget::CTargetWindow target;
        const CX11Window* w = findWindow(xid);
        target.isOurs = w != nullptr && !w->isGone;
        if (target.isOurs && w->acceptsDrops) target.acceptingSink = findWindowInputSink(w);
        return target;
    });
    refreshScreens();
}

CX11WindowSystem::~CX11WindowSystem()
{
    selection.reset();
    drops.reset();
    windows.clear();
    if (inputMethod != nullptr) x11().XCloseIM(static_cast<XIM>(inputMethod));
    if (display != nullptr) x11().XCloseDisplay(dpy(display));
}

CX11Clipboard* CX11WindowSystem::clipboard()
{
    if (display == nullptr) return nullptr;
    if (selection == nullptr) selection = std::make_unique<CX11Clipboard>(display);
    return selection.get();
}

int CX11WindowSystem::connectionFd() const { return display != nullptr ? ConnectionNumber(dpy(display)) : -1; }

CPlatformWindow* CX11WindowSystem::createWindow(EWindowKind kind, const CPointRect& contentFrame,
                                                CPlatformWindowClient* client)
{
    if (display == nullptr) return nullptr;
    Display* d = dpy(display);
    windows.push_back(std::make_unique<CX11Window>(this, kind, RootWindow(d, DefaultScreen(d)), false, contentFrame,
                                                   client));
    // Helper and modal windows stay above the host's window and go with it (minimised, moved to another
    // desktop); pop-ups are override-redirect and outside the window manager's care.
    if (kind == EWindowKind::helper || kind == EWindowKind::modal)
        if (const unsigned long host = hostTopLevel(); host != 0)
            x11().XSetTransientForHint(d, windows.back()->xid, Window(host));
    return windows.back().get();
}

unsigned long CX11WindowSystem::hostTopLevel() const
{
    for (const auto& w : windows)
        if (w->embedded && !w->isGone && w->hostTopLevel != 0) return w->hostTopLevel;
    return 0;
}

unsigned long CX11WindowSystem::findTopLevel(unsigned long window) const
{
    Display* d = dpy(display);
    const Window root = RootWindow(d, DefaultScreen(d));
    const Atom wmState = x11().XInternAtom(d, "WM_STATE", False);
    // The host's own top level carries WM_STATE; a reparenting window manager's frame above it does not.
    // Without a window manager the child of the root is the top level.
    Window topLevel = 0, withState = 0;
    Window at = Window(window);
    while (at != 0 && at != root) {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!x11().XQueryTree(d, at, &rootReturn, &parent, &children, &count)) return 0;
        if (children != nullptr) x11().XFree(children);
        if (at != Window(window)) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (x11().XGetWindowProperty(d, at, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                                         &data) == Success &&
                type != None && withState == 0)
                withState = at;
            if (data != nullptr) x11().XFree(data);
        }
        topLevel = at;
        at = parent;
    }
    if (withState != 0) return withState;
    return topLevel != Window(window) ? topLevel : 0;
}

CPlatformWindow* CX11WindowSystem::embedWindow(uintptr_t parent, const CPointRect& contentFrame,
                                               CPlatformWindowClient* client)
{
    if (display == nullptr || parent == 0) return nullptr;
    windows.push_back(std::make_unique<CX11Window>(this, EWindowKind::main, Window(parent), true, contentFrame, client));
    // The host's top level tells us when the keyboard leaves the host (our own mask on its window: the
    // host's selection is untouched).
    CX11Window* made = windows.back().get();
    made->hostTopLevel = findTopLevel(made->xid);
    if (made->hostTopLevel != 0)
        x11().XSelectInput(dpy(display), Window(made->hostTopLevel), hostWindowMask(made->hostTopLevel));
    x11().XFlush(dpy(display));
    return made;
}

long CX11WindowSystem::hostWindowMask(unsigned long window) const
{
    long mask = 0;
    for (const auto& w : windows)
        if (w->embedded && !w->isGone && w->hostTopLevel == window) mask |= FocusChangeMask;
    // Its end is watched while the keyboard is to go back to it.
    if (focusReturnKnown && focusReturn == window) mask |= StructureNotifyMask;
    return mask;
}

void CX11WindowSystem::rememberFocusReturn(unsigned long window)
{
    focusReturn = window;
    focusReturnKnown = true;
    if (window > PointerRoot) x11().XSelectInput(dpy(display), Window(window), hostWindowMask(window));
}

void CX11WindowSystem::returnFocus(unsigned long fallback)
{
    Display* d = dpy(display);
    Window target = fallback != 0 ? Window(fallback) : Window(PointerRoot);
    if (focusReturnKnown) {
        target = Window(focusReturn);
        if (target > PointerRoot) {
            // A window destroyed since cannot take the keyboard (the server would answer with an error):
            // its end, if it came, is in our queue after a round trip.
            x11().XSync(d, False);
            XEvent gone;
            if (x11().XCheckTypedWindowEvent(d, target, DestroyNotify, &gone))
                target = fallback != 0 ? Window(fallback) : Window(PointerRoot);
        }
    }
    x11().XSetInputFocus(d, target, RevertToParent, CurrentTime);
}

void CX11WindowSystem::forwardKey(CX11Window* w, void* event)
{
    XEvent copy = *static_cast<XEvent*>(event);
    const Window to = w->embedded ? w->parentXid : Window(hostTopLevel());
    if (to == 0) return;
    // As the server would have sent it, had we not listened: to the host's window, up to one that wants it.
    copy.xkey.window = to;
    copy.xkey.subwindow = w->xid;
    copy.xkey.send_event = True;
    x11().XSendEvent(dpy(display), to, True, copy.type == KeyPress ? KeyPressMask : KeyReleaseMask, &copy);
}

void CX11WindowSystem::destroyWindow(CPlatformWindow* window)
{
    setWindowInputSink(window, nullptr);
    auto it = std::find_if(windows.begin(), windows.end(), [window](const auto& w) { return w.get() == window; });
    if (it != windows.end()) windows.erase(it);
}

CX11Window* CX11WindowSystem::findWindow(unsigned long xid) const
{
    for (const auto& w : windows)
        if (w->xid == xid) return w.get();
    return nullptr;
}

CScreenInfo CX11WindowSystem::getScreen(int32_t index) const
{
    return index >= 0 && index < int32_t(screens.size()) ? screens[size_t(index)] : CScreenInfo{};
}

void CX11WindowSystem::refreshScreens()
{
    screens.clear();
    if (display == nullptr) return;
    Display* d = dpy(display);
    Window root = RootWindow(d, DefaultScreen(d));
    CPointRect work{0, 0, double(DisplayWidth(d, DefaultScreen(d))), double(DisplayHeight(d, DefaultScreen(d)))};
    // The desktop's work area (the screen less its panels) holds one rectangle per virtual desktop; the
    // current desktop's applies, else the first. Each property is read whole from its start: an offset past
    // its end would be an X error.
    const auto cardinals = [d, root](const char* name) {
        std::vector<long> out;
        Atom type = 0;
        int format = 0;
        unsigned long got = 0, after = 0;
        unsigned char* data = nullptr;
        if (x11().XGetWindowProperty(d, root, x11().XInternAtom(d, name, False), 0, 4096, False, XA_CARDINAL, &type,
                                     &format, &got, &after, &data) != Success ||
            data == nullptr)
            return out;
        if (format == 32) out.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + got);
        x11().XFree(data);
        return out;
    };
    const std::vector<long> current = cardinals("_NET_CURRENT_DESKTOP"), areas = cardinals("_NET_WORKAREA");
    size_t at = !current.empty() && current[0] >= 0 ? size_t(current[0]) * 4 : 0;
    if (at + 4 > areas.size()) at = 0;
    if (at + 4 <= areas.size())
        work = {double(areas[at]), double(areas[at + 1]), double(areas[at + 2]), double(areas[at + 3])};
    int n = 0;
    int eventBase = 0, errorBase = 0;
    XRRMonitorInfo* monitors =
        x11().XRRQueryExtension(d, &eventBase, &errorBase) ? x11().XRRGetMonitors(d, root, True, &n) : nullptr;
    for (int i = 0; i < n; ++i) {
        CScreenInfo s;
        s.frame = {double(monitors[i].x), double(monitors[i].y), double(monitors[i].width), double(monitors[i].height)};
        s.workArea = intersect(s.frame, work);
        if (s.workArea.isEmpty()) s.workArea = s.frame;
        // The primary monitor is the main screen.
        if (monitors[i].primary)
            screens.insert(screens.begin(), s);
        else
            screens.push_back(s);
    }
    if (monitors != nullptr) x11().XRRFreeMonitors(monitors);
    if (screens.empty()) {
        CScreenInfo s;
        s.frame = {0, 0, double(DisplayWidth(d, DefaultScreen(d))), double(DisplayHeight(d, DefaultScreen(d)))};
        s.workArea = intersect(s.frame, work);
        screens.push_back(s);
    }
}

CPointerState CX11WindowSystem::queryPointer()
{
    CPointerState state;
    if (display == nullptr) return state;
    Display* d = dpy(display);
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    x11().XQueryPointer(d, RootWindow(d, DefaultScreen(d)), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    state.x = rx;
    state.y = ry;
    fillModifiers(state, mask);
    return state;
}

void CX11WindowSystem::warpPointer(double x, double y)
{
    if (display == nullptr) return;
    Display* d = dpy(display);
    lastWarpSerial = NextRequest(d);
    x11().XWarpPointer(d, None, RootWindow(d, DefaultScreen(d)), 0, 0, 0, 0, int(std::lround(x)), int(std::lround(y)));
    x11().XFlush(d);
}

void CX11WindowSystem::setPointerHidden(bool hidden)
{
    if (display == nullptr || hidden == pointerHidden) return;
    Display* d = dpy(display);
    if (hidden)
        x11().XFixesHideCursor(d, RootWindow(d, DefaultScreen(d)));
    else
        x11().XFixesShowCursor(d, RootWindow(d, DefaultScreen(d)));
    pointerHidden = hidden;
    x11().XFlush(d);
}

int32_t CX11WindowSystem::dispatchPending(bool wait, int32_t maxCount, int32_t maxWaitMillis)
{
    if (display == nullptr) return 0;
    Display* d = dpy(display);
    if (wait && x11().XPending(d) == 0) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, maxWaitMillis);
    }
    int32_t served = 0;
    // Xlib may have read events into its queue while we made requests: drain the queue, not only the fd.
    while (served < maxCount && x11().XPending(d) > 0) {
        XEvent event;
        x11().XNextEvent(d, &event);
        handleEvent(&event);
        ++served;
    }
    servePaints();
    x11().XFlush(d);
    return served;
}

void CX11WindowSystem::servePaints()
{
    for (size_t i = 0; i < windows.size(); ++i) {
        CX11Window* w = windows[i].get();
        if (w->isGone || w->pending.isEmpty() || w->client == nullptr) continue;
        const CPointRect dirty = w->pending;
        w->pending = CPointRect{};
        w->client->onPaint(dirty);
    }
}

void CX11WindowSystem::serveHostFocusOut(unsigned long window, int mode, int detail)
{
    // Focus moving into the host's own children stays inside; grabs (a menu of the host) are not a move.
    if (detail == NotifyInferior || detail == NotifyPointer || (mode != NotifyNormal && mode != NotifyWhileGrabbed))
        return;
    Display* d = dpy(display);
    Window focus = 0;
    int revert = 0;
    x11().XGetInputFocus(d, &focus, &revert);
    // The keyboard went to one of our windows (a helper, a dialog): the host is not left for another program.
    if (findWindow(focus) != nullptr) return;
    std::vector<CPlatformWindowClient*> clients;
    for (const auto& w : windows)
        if (w->embedded && !w->isGone && w->hostTopLevel == window && w->client != nullptr) clients.push_back(w->client);
    for (CPlatformWindowClient* client : clients) client->onHostDeactivated();
}

void CX11WindowSystem::handleEvent(void* raw)
{
    XEvent& e = *static_cast<XEvent*>(raw);
    if (selection != nullptr && selection->handleEvent(&e)) return;
    if (drops != nullptr && drops->handleEvent(&e)) return;
    // The input method's own events (a compose sequence in progress) stop here.
    if (x11().XFilterEvent(&e, None)) return;
    if (e.type == MappingNotify) {
        // Another client changed the keyboard: keysyms are looked up afresh.
        x11().XRefreshKeyboardMapping(&e.xmapping);
        return;
    }
    if (e.type == FocusOut) serveHostFocusOut(e.xfocus.window, e.xfocus.mode, e.xfocus.detail);
    if (e.type == DestroyNotify && focusReturnKnown && Window(focusReturn) == e.xdestroywindow.window &&
        e.xdestroywindow.window == e.xdestroywindow.event)
        focusReturnKnown = false;
    CX11Window* w = findWindow(e.xany.window);
    if (w == nullptr || w->isGone) return;
    CPlatformInputSink* sink = findWindowInputSink(w);
    switch (e.type) {
    case Expose:
        w->pending = w->pending.united({double(e.xexpose.x), double(e.xexpose.y), double(e.xexpose.width),
                                        double(e.xexpose.height)});
        break;
    case ReparentNotify:
        if (e.xreparent.window == w->xid)
            w->framed = e.xreparent.parent != RootWindow(e.xreparent.display, DefaultScreen(e.xreparent.display));
        break;
    case ConfigureNotify:
        // Where a window of its own now is: the server's word while it is the root's child, else only the
        // window manager's (its own notice, in screen coordinates); the server's then counts in the frame.
        if (!w->embedded && e.xconfigure.window == w->xid && (e.xconfigure.send_event || !w->framed)) {
            w->placedX = e.xconfigure.x;
            w->placedY = e.xconfigure.y;
        }
        if (double(e.xconfigure.width) != w->width || double(e.xconfigure.height) != w->height) {
            w->width = e.xconfigure.width;
            w->height = e.xconfigure.height;
            if (w->client != nullptr) w->client->onContentResized(w->width, w->height, 1.0);
        }
        break;
    case DestroyNotify:
        if (e.xdestroywindow.window == w->xid) {
            // The host destroyed our parent: nothing of this window may be touched again.
            w->isGone = true;
            if (w->client != nullptr) w->client->onCloseRequest();
        }
        break;
    case ClientMessage:
        if (Atom(e.xclient.message_type) == Atom(wmProtocols) && Atom(e.xclient.data.l[0]) == Atom(wmDeleteWindow) &&
            w->client != nullptr)
            w->client->onCloseRequest();
        break;
    case ButtonPress:
    case ButtonRelease: {
        if (sink == nullptr) break;
        const XButtonEvent& b = e.xbutton;
        const bool down = e.type == ButtonPress;
        CMouseInput in;
        in.state.x = b.x_root;
        in.state.y = b.y_root;
        fillModifiers(in.state, b.state);
        if (b.button == 4 || b.button == 5) {
            if (!down) break;
            in.isWheel = true;
            in.wheelDelta = b.button == 4 ? 1.0 : -1.0;
            in.button = 63;
            sink->onMouse(in);
            break;
        }
        switch (b.button) {
        case 1: in.button = 76; in.state.isButtonL = down; break;
        case 2: in.button = 2; break;
        case 3: in.button = 82; in.state.isButtonR = down; break;
        case 8: in.button = 3; break;
        case 9: in.button = 4; break;
        default: return;
        }
        in.isDown = down;
        if (down) {
            // Double clicks are made here: the same button again within 400 ms and 4 points.
            const bool again = int32_t(b.button) == lastClickButton && b.time - lastClickTime <= 400 &&
                               std::abs(b.x_root - lastClickX) <= 4 && std::abs(b.y_root - lastClickY) <= 4;
            clickCount = again ? clickCount + 1 : 1;
            lastClickButton = int32_t(b.button);
            lastClickTime = b.time;
            lastClickX = b.x_root;
            lastClickY = b.y_root;
        }
        in.clickCount = down ? clickCount : 1;
        sink->onMouse(in);
        break;
    }
    case MotionNotify: {
        if (sink == nullptr || e.xmotion.serial < lastWarpSerial) break;
        CMouseInput in;
        in.isMove = true;
        in.state.x = e.xmotion.x_root;
        in.state.y = e.xmotion.y_root;
        fillModifiers(in.state, e.xmotion.state);
        in.button = in.state.isButtonL ? 76 : in.state.isButtonR ? 82 : 63;
        sink->onMouse(in);
        break;
    }
    case LeaveNotify:
        if (sink != nullptr && e.xcrossing.mode == NotifyNormal) sink->onMouseExit();
        break;
    case KeyRelease: {
        // Only the releases of keys the host was given go on to it.
        auto forwarded = std::find(forwardedKeys.begin(), forwardedKeys.end(), e.xkey.keycode);
        if (forwarded != forwardedKeys.end()) {
            forwardedKeys.erase(forwarded);
            forwardKey(w, &e);
        }
        break;
    }
    case KeyPress: {
        std::vector<CKeyInput> keys;
        translateX11Key(&e.xkey, w->inputContext, keys);
        // A key no window of ours wants belongs to the host (its shortcuts); a dead key's press gives nothing.
        bool taken = keys.empty() && sink != nullptr;
        for (const CKeyInput& key : keys) taken = (sink != nullptr && sink->onKey(key)) || taken;
        if (!taken) {
            forwardedKeys.push_back(e.xkey.keycode);
            forwardKey(w, &e);
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace qel::platform
