// The X11 clipboard under a private Xvfb server (skipped where no Xvfb is installed), met by other
// programs' Xlib connections: copied text is served as UTF-8, Latin-1 and TARGETS, a large text in
// increments; text another program owns is pasted (UTF-8, or STRING when that is all it offers); another
// program's copy takes the clipboard over; and the selection is given up when the clipboard goes.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Platform/CX11Clipboard.h"
#include "Platform/CX11WindowSystem.h"
#include "XvfbSupport.h"

using namespace qel::platform;

namespace {

// The server resets when its last client leaves: one connection stays open for the whole program.
qel::testing::CXvfb& clipboardServer() {
    static qel::testing::CXvfb server;
    static Display* keeper = server.name.empty() ? nullptr : XOpenDisplay(server.name.c_str());
    (void)keeper;
    return server;
}

std::string clipboardTextOf(const std::vector<CClipboardItem>& items) {
    for (const CClipboardItem& item : items)
        for (const CClipboardFlavor& flavor : item.flavors)
            if (flavor.type == kClipboardUtf8Type) return flavor.bytes;
    return "<none>";
}

std::vector<CClipboardItem> clipboardItemsOf(const std::string& text) {
    return {CClipboardItem{{CClipboardFlavor{kClipboardUtf8Type, text}}}};
}

// Another program asking for the clipboard as `target`, as Xlib clients do (following INCR), while our side
// serves its events. Returns the property's type name and bytes, or "None" when refused.
struct CSelectionReader {
    explicit CSelectionReader(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, window, PropertyChangeMask);
        property = XInternAtom(display, "READ_HERE", False);
    }
    ~CSelectionReader() {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    std::string read(const char* target, CX11WindowSystem& ours, std::string& bytes) {
        bytes.clear();
        XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, target, False),
                          property, window, CurrentTime);
        XEvent e;
        if (!waitFor(ours, SelectionNotify, e)) return "timeout";
        if (e.xselection.property == None) return "None";
        std::string type = take(bytes);
        if (type != "INCR") return type;
        bytes.clear();
        for (;;) {
            if (!waitFor(ours, PropertyNotify, e)) return "timeout";
            std::string chunk;
            type = take(chunk);
            if (chunk.empty()) return "INCR " + type;
            bytes += chunk;
        }
    }
    // Reads and deletes the property; its type's name.
    std::string take(std::string& into) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        if (data != nullptr) {
            if (type == XA_ATOM) {
                for (unsigned long i = 0; i < count; ++i) {
                    char* name = XGetAtomName(display, Atom(reinterpret_cast<long*>(data)[i]));
                    into += std::string(name) + " ";
                    XFree(name);
                }
            } else if (format == 8) {
                into.append(reinterpret_cast<const char*>(data), count);
            }
            XFree(data);
        }
        if (type == None) return "None";
        char* name = XGetAtomName(display, type);
        std::string text = name;
        XFree(name);
        return text;
    }
    bool waitFor(CX11WindowSystem& ours, int type, XEvent& e) {
        for (int i = 0; i < 400; ++i) {
            ours.dispatchAll();
            XSync(display, False);
            while (XCheckTypedWindowEvent(display, window, type, &e))
                if (type != PropertyNotify || e.xproperty.state == PropertyNewValue) return true;
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 5);
        }
        return false;
    }
    Display* display;
    Window window = 0;
    Atom property = 0;
};

// Another program that owns the clipboard and answers on a thread of its own: UTF8_STRING (unless it offers
// STRING alone) and STRING with its bytes as they are.
struct CForeignOwner {
    CForeignOwner(const std::string& name, std::string text, bool offersUtf8)
        : display(XOpenDisplay(name.c_str())), bytes(std::move(text)), utf8(offersUtf8) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
        XSync(display, False);
        server = std::thread([this] { serve(); });
    }
    ~CForeignOwner() {
        stop = true;
        server.join();
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    void serve() {
        const Atom utf8Atom = XInternAtom(display, "UTF8_STRING", False);
        while (!stop) {
            while (XPending(display) > 0) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type != SelectionRequest) continue;
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent answer{};
                answer.xselection.type = SelectionNotify;
                answer.xselection.requestor = r.requestor;
                answer.xselection.selection = r.selection;
                answer.xselection.target = r.target;
                answer.xselection.time = r.time;
                answer.xselection.property = None;
                if ((r.target == utf8Atom && utf8) || r.target == XA_STRING) {
                    XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
                    answer.xselection.property = r.property;
                }
                XSendEvent(display, r.requestor, False, NoEventMask, &answer);
                XFlush(display);
            }
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }
    Display* display;
    Window window = 0;
    std::string bytes;
    bool utf8;
    std::atomic<bool> stop{false};
    std::thread server;
};

TEST(CX11Clipboard, CopiedTextIsServedToOtherProgramsInEachForm) {
    if (clipboardServer().name.empty()) GTEST_SKIP() << "no Xvfb";
    CX11WindowSystem ours(clipboardServer().name.c_str());
    ASSERT_TRUE(ours.isOpen());
    CX11Clipboard* clipboard = ours.clipboard();
    ASSERT_NE(clipboard, nullptr);
    CSelectionReader reader(clipboardServer().name);
    const struct {
        std::string copied;
        const char* target;
        std::string type;
        std::string read;
    } rows[] = {
        {"42", "UTF8_STRING", "UTF8_STRING", "42"},
        {"h\xC3\xA9llo \xE2\x82\xAC", "UTF8_STRING", "UTF8_STRING", "h\xC3\xA9llo \xE2\x82\xAC"},
        {"h\xC3\xA9llo \xE2\x82\xAC", "STRING", "STRING", "h\xE9llo ?"},
        {"-6.0 dB", "TEXT", "UTF8_STRING", "-6.0 dB"},
        {"", "UTF8_STRING", "UTF8_STRING", ""},
        {"x", "TARGETS", "ATOM", "TARGETS TIMESTAMP UTF8_STRING TEXT STRING "},
        {"x", "image/png", "None", ""},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(clipboard->replaceItems(clipboardItemsOf(row.copied))) << row.copied;
        EXPECT_EQ(XGetSelectionOwner(reader.display, XInternAtom(reader.display, "CLIPBOARD", False)),
                  Window(clipboard->ownerWindow()));
        std::string bytes;
        EXPECT_EQ(reader.read(row.target, ours, bytes), row.type) << row.target;
        EXPECT_EQ(bytes, row.read) << row.target;
        // Our own paste reads what we hold, without a round trip through the server.
        std::vector<CClipboardItem> items;
        ASSERT_TRUE(clipboard->readItems(items));
        EXPECT_EQ(clipboardTextOf(items), row.copied);
    }
}

TEST(CX11Clipboard, LargeTextGoesInIncrements) {
    if (clipboardServer().name.empty()) GTEST_SKIP() << "no Xvfb";
    CX11WindowSystem ours(clipboardServer().name.c_str());
    CX11Clipboard* clipboard = ours.clipboard();
    CSelectionReader reader(clipboardServer().name);
    std::string large;
    for (int i = 0; large.size() < 700000; ++i) large += std::to_string(i) + " \xC3\xA9 ";
    ASSERT_TRUE(clipboard->replaceItems(clipboardItemsOf(large)));
    std::string bytes;
    EXPECT_EQ(reader.read("UTF8_STRING", ours, bytes), "INCR UTF8_STRING");
    EXPECT_EQ(bytes.size(), large.size());
    EXPECT_TRUE(bytes == large);
    EXPECT_EQ(clipboard->pendingTransfers(), 0);
}

TEST(CX11Clipboard, PasteReadsAnotherProgramsTextAndTheirCopyTakesOver) {
    if (clipboardServer().name.empty()) GTEST_SKIP() << "no Xvfb";
    CX11WindowSystem ours(clipboardServer().name.c_str());
    CX11Clipboard* clipboard = ours.clipboard();
    ASSERT_TRUE(clipboard->replaceItems(clipboardItemsOf("ours")));
    const struct {
        std::string offered;
        bool utf8;
        std::string pasted;
    } rows[] = {
        {"Gr\xC3\xBC\xC3\x9F" "e", true, "Gr\xC3\xBC\xC3\x9F" "e"},
        {"caf\xE9", false, "caf\xC3\xA9"},
    };
    for (const auto& row : rows) {
        CForeignOwner other(clipboardServer().name, row.offered, row.utf8);
        // Their copy ends ours: the clear arrives through our pump.
        ours.dispatchAll();
        EXPECT_FALSE(clipboard->ownsSelection());
        std::vector<CClipboardItem> items;
        ASSERT_TRUE(clipboard->readItems(items));
        EXPECT_EQ(clipboardTextOf(items), row.pasted);
    }
    // Nobody owns it now: an empty paste, at once.
    std::vector<CClipboardItem> items;
    ASSERT_TRUE(clipboard->readItems(items));
    EXPECT_TRUE(items.empty());
}

TEST(CX11Clipboard, TheSelectionIsGivenUpWhenTheClipboardGoes) {
    if (clipboardServer().name.empty()) GTEST_SKIP() << "no Xvfb";
    CSelectionReader reader(clipboardServer().name);
    const Atom selection = XInternAtom(reader.display, "CLIPBOARD", False);
    {
        CX11WindowSystem ours(clipboardServer().name.c_str());
        ASSERT_TRUE(ours.clipboard()->replaceItems(clipboardItemsOf("bye")));
        EXPECT_NE(XGetSelectionOwner(reader.display, selection), Window(0));
    }
    EXPECT_EQ(XGetSelectionOwner(reader.display, selection), Window(0));
}

}  // namespace
