// Files dragged onto our X11 windows: an XDND source written here with Xlib (a connection of its own, as
// another program) drags two files over a window that takes drops and over one that does not, on a private
// Xvfb server. The first answers copy, fetches the list and hands both decoded paths with the drop's
// position to its input sink; the second answers no and finishes refused without fetching anything. The
// URI list's decoding is checked on a table of worked examples.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Platform/CX11DropTarget.h"
#include "Platform/CX11WindowSystem.h"
#include "X11SelectionSupport.h"
#include "XvfbSupport.h"

using namespace qel::platform;

namespace {

// Serves as both window client and input sink for one embedded window. Every callback ignores its
// input except the drop callback, which appends the paths and position, so a test can count the
// drops and inspect each one.
struct CDropRecordingClient : CPlatformWindowClient, CPlatformInputSink {
    void onPaint(const CPointRect&) override {}
    void onContentResized(double, double, double) override {}
    void onCloseRequest() override {}
    void onMouse(const CMouseInput&) override {}
    void onMouseExit() override {}
    bool onKey(const CKeyInput&) override { return false; }
    void onDropFiles(const std::vector<std::string>& paths, double x, double y) override {
        drops.push_back({paths, x, y});
    }
    struct CDrop {
        std::vector<std::string> paths;
        double x, y;
    };
    std::vector<CDrop> drops;
};

// The other program: a window of its own that owns XdndSelection and serves the list.
struct CDropSource {
    // Opens a connection of its own and makes a small unmapped window that takes XdndSelection
    // ownership. XSync puts that ownership on the server before any target asks for the list. If
    // the display fails to open, display stays null and nothing else is set up, so the test
    // asserts on display before using the source.
    explicit CDropSource(const std::string& displayName) {
        display = XOpenDisplay(displayName.c_str());
        if (display == nullptr) return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        const auto atom = [this](const char* name) { return XInternAtom(display, name, False); };
        selection = atom("XdndSelection");
        uriList = atom("text/uri-list");
        XSetSelectionOwner(display, selection, window, CurrentTime);
        XSync(display, False);
    }
    ~CDropSource() {
        if (display != nullptr) XCloseDisplay(display);
    }
    Atom atom(const char* name) { return XInternAtom(display, name, False); }
    // Builds a 32-bit client message with the source window in l[0], the slot where every XDND
    // message carries its sender. With no event mask, it goes to the client that created the
    // target window. XFlush sends it at once, because the test next pumps the other connection and
    // would otherwise wait on a message still buffered here.
    void message(Window target, const char* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(window);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &e);
        XFlush(display);
    }
    // Serves what reached the source: list requests are answered, the target's messages kept.
    void serve() {
        // Drains only what is already queued and never blocks, so serveDrag can alternate between
        // our system's loop and this connection.
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == SelectionRequest) {
                ++requests;
                // The flag passed says whether the request asked for text/uri-list. Each request
                // is counted, whatever its target.
                qel::testing::answerSelectionRequest(display, e.xselectionrequest, e.xselectionrequest.target == uriList,
                                                     list);
            } else if (e.type == ClientMessage) {
                // Replies are kept in arrival order, and reply() searches them from the newest.
                replies.push_back(e.xclient);
            }
        }
    }
    // The last reply of a type, once it came.
    const XClientMessageEvent* reply(const char* type) {
        const Atom wanted = atom(type);
        // Newest first: if a status is sent more than once, the latest one is returned.
        for (auto it = replies.rbegin(); it != replies.rend(); ++it)
            if (it->message_type == wanted) return &*it;
        return nullptr;
    }

    Display* display = nullptr;
    Window window = 0;
    Atom selection = 0, uriList = 0;
    std::string list;
    int requests = 0;
    std::vector<XClientMessageEvent> replies;
};

// Alternates our system's event pumping with the source's serving until done() holds. The
// 600-round cap makes a reply that never arrives fail the following ASSERT instead of hanging the
// test.
void serveDrag(CX11WindowSystem& sys, CDropSource& source, const std::function<bool()>& done) {
    for (int i = 0; i < 600 && !done(); ++i) {
        sys.dispatchPending(true, 1000, 5);
        source.serve();
    }
}

TEST(CX11DropTarget, TakesTwoFilesWhereDropsAreOnAndRefusesElsewhere) {
    qel::testing::CXvfb server("640x480x24");
    if (server.name.empty()) GTEST_SKIP() << "no Xvfb";
    Display* test = XOpenDisplay(server.name.c_str());
    ASSERT_NE(test, nullptr);
    // A parent window from the test's own connection, as another program's window would be, mapped
    // and synced so both embedded windows can be placed in it.
    const Window parent = XCreateSimpleWindow(test, DefaultRootWindow(test), 0, 0, 400, 200, 0, 0, 0);
    XMapWindow(test, parent);
    XSync(test, False);
    CX11WindowSystem sys(server.name.c_str());
    ASSERT_TRUE(sys.isOpen());
    CDropRecordingClient takes, refuses;
    // Side by side in the parent: x 0 to 200 and x 200 to 400. Only the first is then told to
    // accept drops.
    CPlatformWindow* taking = sys.embedWindow(parent, {0, 0, 200, 200}, &takes);
    CPlatformWindow* refusing = sys.embedWindow(parent, {200, 0, 200, 200}, &refuses);
    ASSERT_NE(taking, nullptr);
    ASSERT_NE(refusing, nullptr);
    setWindowInputSink(taking, &takes);
    setWindowInputSink(refusing, &refuses);
    taking->setAcceptsDrops(true);
    // Syncs our system's display so that whatever setAcceptsDrops asked of the server has happened
    // before the test reads XdndAware through its own connection.
    XSync(static_cast<Display*>(sys.display), False);

    CDropSource source(server.name);
    ASSERT_NE(source.display, nullptr);
    // A comment line, a %20 escape, and a localhost host with a percent-escaped UTF-8 character.
    // The expected decoding appears in the check on the paths below.
    source.list = "# two files\r\nfile:///tmp/take%20one.wav\r\nfile://localhost/tmp/%C3%BCber.txt\r\n";
    const Atom copy = source.atom("XdndActionCopy");

    // The taking window says so, at the protocol's version.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads one 32-bit item of type ATOM. The single value, 5, is the XDND version the window
    // announces.
    ASSERT_EQ(XGetWindowProperty(test, Window(taking->nativeHandle()), source.atom("XdndAware"), 0, 1, False,
                                 XA_ATOM, &type, &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<long*>(data), 5);
    XFree(data);

    struct Case {
        CPlatformWindow* window;
        CDropRecordingClient* client;
        bool isTaken;
        int x, y;
        bool listsTypes;  // four types: the source lists them on its window
    };
    // Each drop point lies inside its own window's part of the parent: 120,80 in the left one and
    // 300,90 in the right one.
    const Case cases[] = {{taking, &takes, true, 120, 80, true}, {refusing, &refuses, false, 300, 90, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isTaken ? "taking window" : "refusing window");
        source.replies.clear();
        source.requests = 0;
        const Window target = Window(c.window->nativeHandle());
        const Atom utf8 = source.atom("UTF8_STRING");
        if (c.listsTypes) {
            const Atom types[] = {utf8, source.atom("text/plain"), source.atom("STRING"), source.uriList};
            XChangeProperty(source.display, source.window, source.atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(types), 4);
            // l[1] carries version 5 in its top byte with bit 0 set. The set bit means more than
            // three types, so the target has to read XdndTypeList from the source window.
            source.message(target, "XdndEnter", 5l << 24 | 1, 0, 0, 0);
        } else {
            // With bit 0 clear, the types ride in l[2] to l[4]. Here that is the URI list and
            // UTF-8, with the third slot None.
            source.message(target, "XdndEnter", 5l << 24, long(source.uriList), long(utf8), 0);
        }
        // The position packs x into the high 16 bits and y into the low 16 bits: 120 << 16 | 80 =
        // 7864400. The requested action, copy, goes in l[4].
        source.message(target, "XdndPosition", 0, long(c.x) << 16 | c.y, CurrentTime, long(copy));
        serveDrag(sys, source, [&] { return source.reply("XdndStatus") != nullptr; });
        const XClientMessageEvent* status = source.reply("XdndStatus");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(Window(status->data.l[0]), target);
        // In XdndStatus, bit 0 of l[1] is acceptance and l[4] is the accepted action, None when
        // refused.
        EXPECT_EQ(status->data.l[1] & 1, c.isTaken ? 1 : 0);
        EXPECT_EQ(Atom(status->data.l[4]), c.isTaken ? copy : Atom(0));

        source.message(target, "XdndDrop", 0, CurrentTime, 0, 0);
        serveDrag(sys, source, [&] { return source.reply("XdndFinished") != nullptr; });
        const XClientMessageEvent* finished = source.reply("XdndFinished");
        ASSERT_NE(finished, nullptr);
        EXPECT_EQ(Window(finished->data.l[0]), target);
        // In XdndFinished, bit 0 of l[1] is success and l[2] is the action performed.
        EXPECT_EQ(finished->data.l[1] & 1, c.isTaken ? 1 : 0);
        EXPECT_EQ(Atom(finished->data.l[2]), c.isTaken ? copy : Atom(0));
        // The taking window fetches the list exactly once. The refusing window never asks, so
        // requests stays 0.
        EXPECT_EQ(source.requests, c.isTaken ? 1 : 0);
        if (c.isTaken) {
            ASSERT_EQ(c.client->drops.size(), 1u);
            EXPECT_EQ(c.client->drops[0].paths, (std::vector<std::string>{"/tmp/take one.wav", "/tmp/\xC3\xBC" "ber.txt"}));
            EXPECT_EQ(c.client->drops[0].x, c.x);
            EXPECT_EQ(c.client->drops[0].y, c.y);
        } else {
            EXPECT_TRUE(c.client->drops.empty());
        }
    }
    EXPECT_EQ(refuses.drops.size(), 0u);
    EXPECT_EQ(takes.drops.size(), 1u);

    // A drag that offers no file list is refused by the taking window too.
    source.replies.clear();
    // This drag offers only UTF-8 text and no URI list, so the window that accepts drops still
    // answers no.
    source.message(Window(taking->nativeHandle()), "XdndEnter", 5l << 24, long(source.atom("UTF8_STRING")), 0, 0);
    source.message(Window(taking->nativeHandle()), "XdndPosition", 0, 50l << 16 | 50, CurrentTime, long(copy));
    serveDrag(sys, source, [&] { return source.reply("XdndStatus") != nullptr; });
    ASSERT_NE(source.reply("XdndStatus"), nullptr);
    EXPECT_EQ(source.reply("XdndStatus")->data.l[1] & 1, 0);
    // XdndLeave ends the drag without a drop, so nothing further is fetched or delivered.
    source.message(Window(taking->nativeHandle()), "XdndLeave", 0, 0, 0, 0);
    // The server has taken the message before the window goes (else it would answer with an error).
    XSync(source.display, False);

    setWindowInputSink(taking, nullptr);
    setWindowInputSink(refusing, nullptr);
    sys.destroyWindow(taking);
    sys.destroyWindow(refusing);
    XCloseDisplay(test);
}

TEST(CX11DropTarget, FileUrisBecomeLocalPaths) {
    char host[256] = {};
    // The buffer starts zeroed, and passing one byte less than its size keeps the name terminated
    // even if it is cut short. The name is needed for the case where a file URI names this
    // machine.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    struct Case {
        std::string list;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"file:///a/b.wav\r\nfile:///c%20d/e.wav\r\n", {"/a/b.wav", "/c d/e.wav"}},
        {"file:///last-line-without-end", {"/last-line-without-end"}},
        {"# comment\nFILE:///x%2fy\n", {"/x/y"}},
        {"file://localhost/l\r\nfile://" + std::string(host) + "/h\r\n", {"/l", "/h"}},
        {"file://elsewhere.example/x\r\nhttp://example.com/a.wav\r\nfile:relative\r\n", {}},
        {"file:/single-slash%C3%A9", {"/single-slash\xC3\xA9"}},
        {"file:///bad%zzescape%4", {"/bad%zzescape%4"}},  // not escapes: kept as they are
        {"file:///nul%00byte\r\nfile:///ok\r\n", {"/ok"}},
        {"\r\n\r\n", {}},
    };
    // Worked cases. Other hosts, non-file schemes and relative "file:" give no path. An uppercase
    // scheme and an escaped slash are accepted. Malformed escapes are kept as written. A %00 drops
    // only its own line, and blank lines yield nothing.
    for (const Case& c : cases) EXPECT_EQ(CX11DropTarget::pathsFromUriList(c.list), c.paths) << c.list;
}

}  // namespace
