// The X11 backend under a private Xvfb server (skipped where no Xvfb is installed): a window embedded in a
// test parent shows presented pixels exactly as the off-screen framebuffer holds them, with and without
// shared memory; XTest clicks, the wheel, an extra button and Ctrl+Z arrive as the neutral records the
// window layer maps; destroying the parent reports one close and causes no X error (Xlib's default
// handler would end the process); a closed window is gone from the host's window when the close returns.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/COffscreenWindowSystem.h"
#include "Platform/CX11WindowSystem.h"
#include "XvfbSupport.h"

using namespace qel::platform;
using qel::testing::CXvfb;

namespace {

struct CRecordingClient : CPlatformWindowClient, CPlatformInputSink {
    void onPaint(const CPointRect&) override {
        ++paints;
        if (window != nullptr) window->presentPixels(pattern.data(), width * 4, width, height, 0, 0);
    }
    void onContentResized(double, double, double) override {}
    void onCloseRequest() override { ++closes; }
    void onHostDeactivated() override { ++deactivations; }
    void onMouse(const CMouseInput& in) override { mice.push_back(in); }
    void onMouseExit() override {}
    bool onKey(const CKeyInput& key) override {
        keys.push_back(key);
        return true;
    }
    CPlatformWindow* window = nullptr;
    std::vector<uint8_t> pattern;
    int32_t width = 64;
    int32_t height = 48;
    int paints = 0;
    int closes = 0;
    int deactivations = 0;
    std::vector<CMouseInput> mice;
    std::vector<CKeyInput> keys;
};

std::vector<uint8_t> makePattern(int32_t w, int32_t h) {
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* q = &p[(size_t(y) * size_t(w) + size_t(x)) * 4];
            q[0] = uint8_t(x * 4 + y);
            q[1] = uint8_t(255 - y * 5);
            q[2] = uint8_t((x * y) & 0xFF);
            q[3] = 0;
        }
    return p;
}

struct CX11Fixture {
    CX11Fixture() {
        if (server.name.empty()) return;
        test = XOpenDisplay(server.name.c_str());
        if (test == nullptr) return;
        Window root = DefaultRootWindow(test);
        parent = XCreateSimpleWindow(test, root, 50, 60, 200, 150, 0, 0, 0);
        XMapWindow(test, parent);
        XSync(test, False);
        // Under a window manager the window shows once the manager has framed it.
        for (int i = 0; i < 200; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(test, parent, &a) && a.map_state == IsViewable) break;
            usleep(10000);
        }
    }
    ~CX11Fixture() {
        if (test != nullptr) XCloseDisplay(test);
    }
    bool ready() const { return test != nullptr; }

    CXvfb server;
    Display* test = nullptr;
    Window parent = 0;
};

// Turns the backend until `done` holds or `turns` waits of 10 ms pass.
template <class F>
void pump(CX11WindowSystem& sys, F done, int turns = 100) {
    for (int i = 0; i < turns && !done(); ++i) sys.dispatchPending(true, 1000, 10);
}

TEST(CX11WindowSystem, EmbeddedFrameMatchesTheOffscreenFramebuffer) {
    CX11Fixture f;
    if (!f.ready()) GTEST_SKIP() << "no Xvfb";
    for (bool shm : {true, false}) {
        CX11WindowSystem sys(f.server.name.c_str(), shm);
        ASSERT_TRUE(sys.isOpen());
        EXPECT_EQ(sys.usesShm(), shm);
        CRecordingClient client;
        client.pattern = makePattern(client.width, client.height);
        CPlatformWindow* w = sys.embedWindow(f.parent, {10, 20, 64, 48}, &client);
        ASSERT_NE(w, nullptr);
        client.window = w;
        XSync(static_cast<Display*>(sys.display), False);
        w->invalidate({0, 0, 64, 48});
        pump(sys, [&] { return client.paints > 0; });
        ASSERT_GT(client.paints, 0);
        // The same client on the off-screen system.
        COffscreenWindowSystem offscreen;
        CRecordingClient reference;
        reference.pattern = client.pattern;
        CPlatformWindow* ow = offscreen.createWindow(EWindowKind::main, {0, 0, 64, 48}, &reference);
        reference.window = ow;
        ow->invalidate({0, 0, 64, 48});
        offscreen.servePaints();
        auto* framebuffer = static_cast<COffscreenWindow*>(ow);
        // The paint's pixels may still wait in the backend's output buffer: the server must have taken them
        // before another connection reads the window back.
        XSync(static_cast<Display*>(sys.display), False);
        XImage* image = XGetImage(f.test, Window(w->nativeHandle()), 0, 0, 64, 48, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        int mismatches = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const uint8_t* q = framebuffer->pixelAt(x, y);
                const uint8_t got[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                if (got[0] != q[0] || got[1] != q[1] || got[2] != q[2]) ++mismatches;
            }
        XDestroyImage(image);
        EXPECT_EQ(mismatches, 0) << (shm ? "XShm" : "XPutImage");
        // The embedded window sits inside its parent on the screen.
        const CPointRect frame = w->getContentFrame();
        EXPECT_EQ(frame.x, 60.0);
        EXPECT_EQ(frame.y, 80.0);
        sys.destroyWindow(w);
    }
}

TEST(CX11WindowSystem, XTestInputArrivesAsNeutralRecords) {
    CX11Fixture f;
    if (!f.ready()) GTEST_SKIP() << "no Xvfb";
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(f.test, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTest";
    CX11WindowSystem sys(f.server.name.c_str());
    CRecordingClient client;
    CPlatformWindow* w = sys.embedWindow(f.parent, {10, 20, 64, 48}, &client);
    setWindowInputSink(w, &client);
    XSync(static_cast<Display*>(sys.display), False);
    // Into the window at screen (70, 90), then the buttons.
    XTestFakeMotionEvent(f.test, 0, 70, 90, CurrentTime);
    for (unsigned button : {1u, 1u, 3u, 2u, 8u, 9u}) {
        XTestFakeButtonEvent(f.test, button, True, CurrentTime);
        XTestFakeButtonEvent(f.test, button, False, CurrentTime);
    }
    XTestFakeButtonEvent(f.test, 4, True, CurrentTime);
    XTestFakeButtonEvent(f.test, 4, False, CurrentTime);
    XTestFakeButtonEvent(f.test, 5, True, CurrentTime);
    XTestFakeButtonEvent(f.test, 5, False, CurrentTime);
    // A window listens for keys while it holds the keyboard.
    XSync(f.test, False);
    w->takeKeyboard();
    const KeyCode control = XKeysymToKeycode(f.test, XK_Control_L);
    const KeyCode z = XKeysymToKeycode(f.test, XK_z);
    XTestFakeKeyEvent(f.test, control, True, CurrentTime);
    XTestFakeKeyEvent(f.test, z, True, CurrentTime);
    XTestFakeKeyEvent(f.test, z, False, CurrentTime);
    XTestFakeKeyEvent(f.test, control, False, CurrentTime);
    XSync(f.test, False);
    pump(sys, [&] { return !client.keys.empty() && client.mice.size() >= 15; });

    std::vector<std::string> got;
    for (const CMouseInput& in : client.mice) {
        if (in.isMove) continue;
        got.push_back(in.isWheel ? "wheel " + std::to_string(int(in.wheelDelta))
                                 : std::to_string(in.button) + (in.isDown ? " down " + std::to_string(in.clickCount) : " up"));
        EXPECT_EQ(in.state.x, 70.0);
        EXPECT_EQ(in.state.y, 90.0);
    }
    const std::vector<std::string> expected = {"76 down 1", "76 up",   "76 down 2", "76 up",   "82 down 1", "82 up",
                                               "2 down 1",  "2 up",    "3 down 1",  "3 up",    "4 down 1",  "4 up",
                                               "wheel 1",   "wheel -1"};
    EXPECT_EQ(got, expected);
    ASSERT_EQ(client.keys.size(), 1u);
    EXPECT_EQ(client.keys[0].character, U'z');
    EXPECT_TRUE(client.keys[0].isCtrl);
    EXPECT_EQ(client.keys[0].special, ESpecialKey::none);
    setWindowInputSink(w, nullptr);
    sys.destroyWindow(w);
}

TEST(CX11WindowSystem, DestroyingTheParentClosesOnceWithoutXErrors) {
    CX11Fixture f;
    if (!f.ready()) GTEST_SKIP() << "no Xvfb";
    CX11WindowSystem sys(f.server.name.c_str());
    CRecordingClient client;
    CPlatformWindow* w = sys.embedWindow(f.parent, {0, 0, 32, 32}, &client);
    XSync(static_cast<Display*>(sys.display), False);
    XDestroyWindow(f.test, f.parent);
    XSync(f.test, False);
    pump(sys, [&] { return client.closes > 0; });
    sys.dispatchAll();
    EXPECT_EQ(client.closes, 1);
    // Everything after the host's destruction must leave the dead window alone.
    w->invalidate({0, 0, 32, 32});
    w->setContentFrame({0, 0, 40, 40});
    sys.dispatchAll();
    sys.destroyWindow(w);
    XSync(static_cast<Display*>(sys.display), False);
    EXPECT_EQ(sys.getScreenCount(), 1);
    EXPECT_EQ(sys.getScreen(0).frame.width, 800.0);
}

// The windows inside `parent`, as its client sees them.
std::vector<Window> childrenOf(Display* d, Window parent) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    if (XQueryTree(d, parent, &root, &up, &children, &count) != 0 && children != nullptr) {
        found.assign(children, children + count);
        XFree(children);
    }
    return found;
}

// Whether thread `tid` of this process sleeps in poll() on descriptor `fd`, as Xlib does while it awaits the
// server's answer (the kernel names the call the thread is in and its arguments; "running" when it runs).
bool sleepsPollingDescriptor(pid_t tid, int fd) {
    FILE* file = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/syscall").c_str(), "r");
    if (file == nullptr) return false;
    long number = -1;
    unsigned long fds = 0, count = 0;
    const int read = std::fscanf(file, "%ld %lx %lx", &number, &fds, &count);
    std::fclose(file);
    if (read != 3 || (number != SYS_poll && number != SYS_ppoll) || fds == 0) return false;
    // The descriptors it polls are on its stack, which stays as it is while it sleeps there.
    const pollfd* polled = reinterpret_cast<const pollfd*>(fds);
    for (unsigned long i = 0; i < count; ++i)
        if (polled[i].fd == fd) return true;
    return false;
}

// A host that looks at its window right after closing our embedded one finds it gone: the close returns only
// once the server has destroyed the window, not when its requests are merely sent (the server reads clients
// in no set order, and the host's own query may be answered first). The host holds the server (a grab) while
// the close runs, which makes that order certain: a close that only sends its requests returns with our
// window still in the host's, and one that waits for the server sleeps on its connection until the host lets
// go.
TEST(CX11WindowSystem, ClosedWindowIsGoneFromTheHostWhenTheCloseReturns) {
    CX11Fixture f;
    if (!f.ready()) GTEST_SKIP() << "no Xvfb";
    CX11WindowSystem sys(f.server.name.c_str(), false);
    ASSERT_TRUE(sys.isOpen());
    CRecordingClient client;
    CPlatformWindow* w = sys.embedWindow(f.parent, {0, 0, 64, 48}, &client);
    ASSERT_NE(w, nullptr);
    Display* ours = static_cast<Display*>(sys.display);
    XSync(ours, False);
    ASSERT_EQ(childrenOf(f.test, f.parent).size(), 1u);

    XGrabServer(f.test);
    XSync(f.test, False);
    std::atomic<pid_t> closer{0};
    std::atomic<bool> closed{false};
    std::thread closing([&] {
        closer = pid_t(syscall(SYS_gettid));
        sys.destroyWindow(w);
        closed = true;
    });
    // Until the close returns or sleeps awaiting the server (a bound of 10 s for a close that does neither).
    bool awaitsServer = false;
    for (int i = 0; i < 10000 && !closed; ++i) {
        if (closer != 0 && sleepsPollingDescriptor(closer, ConnectionNumber(ours))) {
            awaitsServer = true;
            break;
        }
        usleep(1000);
    }
    const bool returnedWhileHeld = closed;
    // The host looks at its window at once.
    const size_t leftWhenReturned = returnedWhileHeld ? childrenOf(f.test, f.parent).size() : 0;
    XUngrabServer(f.test);
    XSync(f.test, False);
    closing.join();
    EXPECT_TRUE(returnedWhileHeld || awaitsServer) << "the close neither returned nor awaited the server";
    EXPECT_EQ(leftWhenReturned, 0u) << "the close returned before the server destroyed our window";
    EXPECT_TRUE(childrenOf(f.test, f.parent).empty());
}

TEST(CX11WindowSystem, HelperAndModalWindowsAreTransientForTheHostTopLevel) {
    CX11Fixture f;
    if (!f.ready()) GTEST_SKIP() << "no Xvfb";
    // The host: a frame (as a reparenting window manager makes) holding the host's top level, which holds
    // the slot we embed into. Only a window manager marks a top level with WM_STATE.
    for (bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "under a window manager" : "without a window manager");
        const Window root = DefaultRootWindow(f.test);
        const Window frame = XCreateSimpleWindow(f.test, root, 0, 0, 300, 300, 0, 0, 0);
        const Window topLevel = XCreateSimpleWindow(f.test, frame, 5, 20, 290, 270, 0, 0, 0);
        const Window slot = XCreateSimpleWindow(f.test, topLevel, 10, 10, 200, 200, 0, 0, 0);
        if (managed) {
            const Atom wmState = XInternAtom(f.test, "WM_STATE", False);
            const long state[2] = {1, 0};
            XChangeProperty(f.test, topLevel, wmState, wmState, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(state), 2);
        }
        XMapSubwindows(f.test, frame);
        XMapWindow(f.test, frame);
        XSync(f.test, False);
        auto sys = std::make_unique<CX11WindowSystem>(f.server.name.c_str());
        CRecordingClient client;
        // Before anything is embedded there is no host to stay above.
        CPlatformWindow* early = sys->createWindow(EWindowKind::helper, {0, 0, 40, 40}, &client);
        sys->embedWindow(slot, {0, 0, 64, 48}, &client);
        const struct {
            EWindowKind kind;
            Window expected;
        } cases[] = {{EWindowKind::helper, managed ? topLevel : frame},
                     {EWindowKind::modal, managed ? topLevel : frame},
                     {EWindowKind::popup, 0},
                     {EWindowKind::main, 0}};
        std::vector<Window> made = {Window(early->nativeHandle())};
        std::vector<Window> expected = {0};
        for (const auto& c : cases) {
            made.push_back(Window(sys->createWindow(c.kind, {0, 0, 40, 40}, &client)->nativeHandle()));
            expected.push_back(c.expected);
        }
        XSync(static_cast<Display*>(sys->display), False);
        for (size_t i = 0; i < made.size(); ++i) {
            Window owner = 0;
            if (!XGetTransientForHint(f.test, made[i], &owner)) owner = 0;
            EXPECT_EQ(owner, expected[i]) << "window " << i;
        }
        sys.reset();
        XDestroyWindow(f.test, frame);
        XSync(f.test, False);
    }
}

// A property of atoms as their names, space-separated ("" when absent).
std::string x11AtomNames(Display* d, Window w, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string names;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success && data != nullptr) {
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(d, Atom(reinterpret_cast<long*>(data)[i]));
            names += (names.empty() ? "" : " ") + std::string(name);
            XFree(name);
        }
    }
    if (data != nullptr) XFree(data);
    return names;
}

std::string x11TextProperty(Display* d, Window w, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success && data != nullptr && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr) XFree(data);
    return text;
}

// Whether a window manager runs on the server (it names its check window on the root).
bool x11WindowManaged(Display* d) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                       XA_WINDOW, &type, &format, &count, &after, &data);
    const bool managed = data != nullptr && count == 1;
    if (data != nullptr) XFree(data);
    return managed;
}

// What a window manager and task bar read: each kind's EWMH type and states, the input hint, the class,
// and the title in both its UTF-8 and its Latin-1 form; "minimize-window" asks the window manager to
// iconify a window of our own (the request itself where none runs).
TEST(CX11WindowSystem, OwnWindowsTellTheWindowManagerTheirRoleAndTitle) {
    CX11Fixture f;
    if (!f.ready()) GTEST_SKIP() << "no Xvfb";
    CX11WindowSystem sys(f.server.name.c_str());
    CRecordingClient client;
    sys.embedWindow(f.parent, {0, 0, 64, 48}, &client);
    const struct {
        EWindowKind kind;
        const char* type;
        const char* states;
        bool input;
    } rows[] = {
        {EWindowKind::popup, "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER", false},
        {EWindowKind::helper, "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER", true},
        {EWindowKind::modal, "_NET_WM_WINDOW_TYPE_DIALOG",
         "_NET_WM_STATE_MODAL _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER", true},
        {EWindowKind::main, "_NET_WM_WINDOW_TYPE_NORMAL", "", true},
    };
    for (const auto& row : rows) {
        CPlatformWindow* w = sys.createWindow(row.kind, {10, 10, 40, 40}, &client);
        const Window xid = Window(w->nativeHandle());
        w->setTitle("R\xC3\xA9glages \xE2\x82\xAC");
        XSync(static_cast<Display*>(sys.display), False);
        EXPECT_EQ(x11AtomNames(f.test, xid, "_NET_WM_WINDOW_TYPE"), row.type);
        // A window manager may add states of its own once the window is mapped: these are unmapped.
        EXPECT_EQ(x11AtomNames(f.test, xid, "_NET_WM_STATE"), row.states) << row.type;
        XWMHints* hints = XGetWMHints(f.test, xid);
        ASSERT_NE(hints, nullptr);
        EXPECT_EQ((hints->flags & InputHint) != 0 && hints->input != 0, row.input) << row.type;
        XFree(hints);
        XClassHint classHint{};
        ASSERT_NE(XGetClassHint(f.test, xid, &classHint), 0);
        EXPECT_STREQ(classHint.res_class, "QelWindow");
        XFree(classHint.res_name);
        XFree(classHint.res_class);
        EXPECT_EQ(x11TextProperty(f.test, xid, XInternAtom(f.test, "_NET_WM_NAME", False)),
                  "R\xC3\xA9glages \xE2\x82\xAC");
        EXPECT_EQ(x11TextProperty(f.test, xid, XA_WM_NAME), "R\xE9glages ?");
        // Managed windows declare their place as chosen, the content's own (static gravity); a pop-up is
        // outside the manager's care and declares none.
        XSizeHints size{};
        long supplied = 0;
        const bool hasSize = XGetWMNormalHints(f.test, xid, &size, &supplied) != 0;
        const long placed = USPosition | PPosition | PWinGravity;
        EXPECT_EQ(hasSize && (size.flags & placed) == placed, row.kind != EWindowKind::popup) << row.type;
        if (row.kind != EWindowKind::popup) {
            EXPECT_EQ(size.x, 10) << row.type;
            EXPECT_EQ(size.y, 10) << row.type;
            EXPECT_EQ(size.win_gravity, StaticGravity) << row.type;
        }
    }

    // Minimising: the main window of its own, shown, then iconified.
    CPlatformWindow* own = sys.createWindow(EWindowKind::main, {20, 20, 80, 60}, &client);
    const Window ownId = Window(own->nativeHandle());
    // Created on our connection before the test's looks at it.
    XSync(static_cast<Display*>(sys.display), False);
    const Window root = DefaultRootWindow(f.test);
    const Atom wmState = XInternAtom(f.test, "WM_STATE", False);
    const auto stateOf = [&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long state = -1;
        if (XGetWindowProperty(f.test, ownId, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) ==
                Success && data != nullptr && count > 0)
            state = reinterpret_cast<long*>(data)[0];
        if (data != nullptr) XFree(data);
        return state;
    };
    const bool managed = x11WindowManaged(f.test);
    if (!managed) XSelectInput(f.test, root, SubstructureRedirectMask);
    XSync(f.test, False);
    own->setVisible(true);
    if (managed) pump(sys, [&] { return stateOf() == NormalState; }, 300);
    own->minimize();
    if (managed) {
        pump(sys, [&] { return stateOf() == IconicState; }, 300);
        EXPECT_EQ(stateOf(), IconicState);
    } else {
        // Standing in for the window manager: the request to iconify arrives at the root.
        XEvent e;
        bool asked = false;
        for (int i = 0; i < 100 && !asked; ++i) {
            XSync(f.test, False);
            while (XCheckTypedEvent(f.test, ClientMessage, &e))
                asked = asked || (e.xclient.window == ownId &&
                                  e.xclient.message_type == XInternAtom(f.test, "WM_CHANGE_STATE", False) &&
                                  e.xclient.data.l[0] == IconicState);
            if (!asked) usleep(5000);
        }
        EXPECT_TRUE(asked);
        XSelectInput(f.test, root, NoEventMask);
    }
}

// A helper and a dialog open with their content where they were placed, under a window manager too (which
// would otherwise place them by its own rules), and follow a move made while shown; the manager's frame
// goes around the content. A move made by someone else (the manager, for a pager) is what the window then
// reports as its place.
TEST(CX11WindowSystem, OwnWindowsOpenAndMoveWhereTheyArePlaced) {
    CX11Fixture f;
    if (!f.ready()) GTEST_SKIP() << "no Xvfb";
    CX11WindowSystem sys(f.server.name.c_str());
    CRecordingClient client;
    sys.embedWindow(f.parent, {0, 0, 64, 48}, &client);
    const auto placeOf = [&](Window xid) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(f.test, xid, DefaultRootWindow(f.test), 0, 0, &x, &y, &child);
        return std::pair<int, int>{x, y};
    };
    for (const EWindowKind kind : {EWindowKind::helper, EWindowKind::modal}) {
        SCOPED_TRACE(int(kind));
        CPlatformWindow* w = sys.createWindow(kind, {137, 91, 120, 70}, &client);
        const Window xid = Window(w->nativeHandle());
        w->setVisible(true);
        const auto viewable = [&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(f.test, xid, &a) && a.map_state == IsViewable;
        };
        pump(sys, viewable, 300);
        ASSERT_TRUE(viewable());
        // A manager may place a window after it shows it: give it time to.
        pump(sys, [] { return false; }, 10);
        EXPECT_EQ(placeOf(xid), (std::pair<int, int>{137, 91}));
        w->setContentFrame({211, 143, 120, 70});
        pump(sys, [&] { return placeOf(xid) == std::pair<int, int>{211, 143}; }, 300);
        EXPECT_EQ(placeOf(xid), (std::pair<int, int>{211, 143}));
        EXPECT_EQ(w->getContentFrame(), (CPointRect{211, 143, 120, 70}));
        const Window root = DefaultRootWindow(f.test);
        if (x11WindowManaged(f.test)) {
            XEvent move{};
            move.xclient.type = ClientMessage;
            move.xclient.window = xid;
            move.xclient.message_type = XInternAtom(f.test, "_NET_MOVERESIZE_WINDOW", False);
            move.xclient.format = 32;
            // The window's own gravity, x and y given, asked by a pager.
            move.xclient.data.l[0] = (1 << 8) | (1 << 9) | (2 << 12);
            move.xclient.data.l[1] = 260;
            move.xclient.data.l[2] = 170;
            XSendEvent(f.test, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &move);
        } else {
            XMoveWindow(f.test, xid, 260, 170);
        }
        XSync(f.test, False);
        pump(sys, [&] { return w->getContentFrame() == CPointRect{260, 170, 120, 70}; }, 300);
        EXPECT_EQ(w->getContentFrame(), (CPointRect{260, 170, 120, 70}));
        EXPECT_EQ(placeOf(xid), (std::pair<int, int>{260, 170}));
        sys.destroyWindow(w);
    }
}

// Text through the locale's input method: a dead acute then "e" types one "é", and keypad digits type
// digits while Num Lock is on; keys the window does not take go on to the host's window.
TEST(CX11WindowSystem, ComposedTextAndKeypadDigitsArriveAsCharacters) {
    CX11Fixture f;
    if (!f.ready()) GTEST_SKIP() << "no Xvfb";
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(f.test, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTest";
    const std::string oldLocale = setlocale(LC_CTYPE, nullptr);
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    // A key without symbols becomes a dead acute for this test.
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(f.test, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(f.test, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    int spare = 0;
    for (int code = maxCode; code >= minCode && spare == 0; --code) {
        bool empty = true;
        for (int k = 0; k < perCode; ++k) empty = empty && map[(code - minCode) * perCode + k] == NoSymbol;
        if (empty) spare = code;
    }
    XFree(map);
    ASSERT_NE(spare, 0);
    KeySym dead = XK_dead_acute;
    XChangeKeyboardMapping(f.test, spare, 1, &dead, 1);
    XSync(f.test, False);
    {
        CX11WindowSystem sys(f.server.name.c_str());
        EXPECT_NE(sys.inputMethod, nullptr);
        CRecordingClient client;
        CPlatformWindow* w = sys.embedWindow(f.parent, {0, 0, 64, 48}, &client);
        setWindowInputSink(w, &client);
        XSync(static_cast<Display*>(sys.display), False);
        pump(sys, [] { return false; }, 5);  // the embedded window mapped before it asks for the keyboard
        w->takeKeyboard();
        // The server has moved the focus before the first key: the test's keys come on another connection,
        // which the server does not order after ours.
        XSync(static_cast<Display*>(sys.display), False);
        pump(sys, [] { return false; }, 2);
        auto tap = [&](KeyCode code) {
            XTestFakeKeyEvent(f.test, code, True, CurrentTime);
            XTestFakeKeyEvent(f.test, code, False, CurrentTime);
        };
        tap(KeyCode(spare));
        tap(XKeysymToKeycode(f.test, XK_e));
        tap(XKeysymToKeycode(f.test, XK_Num_Lock));
        tap(XKeysymToKeycode(f.test, XK_KP_4));
        tap(XKeysymToKeycode(f.test, XK_KP_2));
        tap(XKeysymToKeycode(f.test, XK_Num_Lock));
        tap(XKeysymToKeycode(f.test, XK_KP_Enter));
        XSync(f.test, False);
        pump(sys, [&] { return client.keys.size() >= 4; });
        std::u32string typed;
        for (const CKeyInput& key : client.keys)
            if (key.character != 0) typed += key.character;
        EXPECT_EQ(typed, U"\u00E942");
        ASSERT_EQ(client.keys.size(), 4u);
        EXPECT_EQ(client.keys[3].special, ESpecialKey::keypadEnter);
        setWindowInputSink(w, nullptr);
        sys.destroyWindow(w);
    }
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(f.test, spare, 1, &none, 1);
    XSync(f.test, False);
    setlocale(LC_CTYPE, oldLocale.c_str());
}

TEST(CX11WindowSystem, KeyboardGoesOnlyToViewableWindows) {
    CX11Fixture f;
    if (!f.ready()) GTEST_SKIP() << "no Xvfb";
    const Window hidden = XCreateSimpleWindow(f.test, DefaultRootWindow(f.test), 0, 0, 100, 100, 0, 0, 0);
    XSync(f.test, False);
    CX11WindowSystem sys(f.server.name.c_str());
    CRecordingClient client;
    CPlatformWindow* shown = sys.embedWindow(f.parent, {0, 0, 64, 48}, &client);
    CPlatformWindow* inHiddenParent = sys.embedWindow(hidden, {0, 0, 64, 48}, &client);  // mapped, not viewable
    CPlatformWindow* unshownHelper = sys.createWindow(EWindowKind::helper, {0, 0, 40, 40}, &client);
    CPlatformWindow* shownHelper = sys.createWindow(EWindowKind::helper, {0, 0, 40, 40}, &client);
    shownHelper->setVisible(true);
    const struct {
        const char* name;
        CPlatformWindow* window;
        bool takes;
    } cases[] = {{"embedded and shown", shown, true},
                 {"embedded in an unmapped parent", inHiddenParent, false},
                 {"helper not shown", unshownHelper, false},
                 {"helper shown", shownHelper, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XSetInputFocus(f.test, f.parent, RevertToParent, CurrentTime);
        XSync(f.test, False);
        // Without the check the server answers BadMatch and Xlib's default handler ends this process.
        c.window->takeKeyboard();
        XSync(static_cast<Display*>(sys.display), False);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(f.test, &focus, &revert);
        EXPECT_EQ(focus, c.takes ? Window(c.window->nativeHandle()) : f.parent);
    }
    for (CPlatformWindow* w : {shown, inHiddenParent, unshownHelper, shownHelper}) sys.destroyWindow(w);
    XDestroyWindow(f.test, hidden);
}

TEST(CX11WindowSystem, LeavingTheHostDeactivatesItsEmbeddedWindows) {
    CX11Fixture f;
    if (!f.ready()) GTEST_SKIP() << "no Xvfb";
    const Window root = DefaultRootWindow(f.test);
    const Window slot = XCreateSimpleWindow(f.test, f.parent, 0, 0, 150, 100, 0, 0, 0);
    const Window hostChild = XCreateSimpleWindow(f.test, f.parent, 0, 110, 50, 30, 0, 0, 0);
    const Window otherApp = XCreateSimpleWindow(f.test, root, 400, 300, 100, 100, 0, 0, 0);
    XMapSubwindows(f.test, f.parent);
    XMapWindow(f.test, otherApp);
    XSync(f.test, False);
    CX11WindowSystem sys(f.server.name.c_str());
    CRecordingClient embedded, helperClient;
    CPlatformWindow* w = sys.embedWindow(slot, {0, 0, 64, 48}, &embedded);
    CPlatformWindow* helper = sys.createWindow(EWindowKind::helper, {0, 0, 40, 40}, &helperClient);
    helper->setVisible(true);
    XSync(static_cast<Display*>(sys.display), False);
    const struct {
        const char* name;
        Window from;
        Window to;
        int deactivations;
    } cases[] = {
        {"host to another program", f.parent, otherApp, 1},
        {"our view to another program", Window(w->nativeHandle()), otherApp, 1},
        {"host into its own child", f.parent, hostChild, 0},
        {"host child to our view", hostChild, Window(w->nativeHandle()), 0},
        {"host to our helper window", f.parent, Window(helper->nativeHandle()), 0},
        {"host to the root", f.parent, PointerRoot, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XSetInputFocus(f.test, c.from, RevertToParent, CurrentTime);
        XSync(f.test, False);
        pump(sys, [] { return false; }, 10);  // the server sent its events before the XSync answer
        embedded.deactivations = 0;
        XSetInputFocus(f.test, c.to, RevertToParent, CurrentTime);
        XSync(f.test, False);
        pump(sys, [&] { return embedded.deactivations > 0; }, 20);
        EXPECT_EQ(embedded.deactivations, c.deactivations);
        EXPECT_EQ(helperClient.deactivations, 0);
    }
    sys.destroyWindow(helper);
    sys.destroyWindow(w);
}

}  // namespace
