// The X11 clipboard under a private Xvfb server (skipped where no Xvfb is installed), met by other
// programs' Xlib connections: copied text is served as UTF-8, Latin-1 and TARGETS, a large text in
// increments; text another program owns is pasted (UTF-8, or STRING when that is all it offers; a large
// text whole from its increments); another program's copy takes the clipboard over; and the selection is
// given up when the clipboard goes.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/CX11Clipboard.h"
#include "Platform/CX11WindowSystem.h"
#include "X11SelectionSupport.h"
#include "XvfbSupport.h"

using namespace qel::platform;
using qel::testing::CForeignOwner;
using qel::testing::CSelectionReader;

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
        EXPECT_EQ(reader.read(row.target, [&] { ours.dispatchAll(); }, bytes), row.type) << row.target;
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
    EXPECT_EQ(reader.read("UTF8_STRING", [&] { ours.dispatchAll(); }, bytes), "INCR UTF8_STRING");
    EXPECT_EQ(bytes.size(), large.size());
    EXPECT_TRUE(bytes == large);
    EXPECT_EQ(clipboard->pendingTransfers(), 0);

    // A reader that goes away in the middle: the transfer ends, and no X error ends this process.
    {
        CSelectionReader quitter(clipboardServer().name);
        XConvertSelection(quitter.display, XInternAtom(quitter.display, "CLIPBOARD", False),
                          XInternAtom(quitter.display, "UTF8_STRING", False), quitter.property, quitter.window,
                          CurrentTime);
        XEvent e;
        ASSERT_TRUE(quitter.waitFor([&] { ours.dispatchAll(); }, SelectionNotify, e));
        std::string announced;
        EXPECT_EQ(quitter.take(announced), "INCR");
        XSync(quitter.display, False);
        ours.dispatchAll();
        EXPECT_EQ(clipboard->pendingTransfers(), 1);
    }
    for (int i = 0; i < 100 && clipboard->pendingTransfers() > 0; ++i) {
        usleep(5000);
        ours.dispatchAll();
    }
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

// A large copy in another program arrives in increments: the paste holds every one of them, in order.
TEST(CX11Clipboard, AnotherProgramsLargeTextIsPastedWholeFromItsIncrements) {
    if (clipboardServer().name.empty()) GTEST_SKIP() << "no Xvfb";
    CX11WindowSystem ours(clipboardServer().name.c_str());
    CX11Clipboard* clipboard = ours.clipboard();
    std::string large;
    for (int i = 0; large.size() < 300000; ++i) large += std::to_string(i) + " \xC3\xA9 ";
    for (const bool utf8 : {true, false}) {
        CForeignOwner other(clipboardServer().name, large, utf8, 65536);
        ours.dispatchAll();
        std::vector<CClipboardItem> items;
        ASSERT_TRUE(clipboard->readItems(items));
        const std::string pasted = clipboardTextOf(items);
        // STRING is Latin-1: each byte of the UTF-8 text comes back as its own character.
        std::string expected = large;
        if (!utf8) {
            expected.clear();
            for (unsigned char c : large) {
                if (c < 0x80) expected += char(c);
                else expected += char(0xC0 | (c >> 6)), expected += char(0x80 | (c & 0x3F));
            }
        }
        EXPECT_EQ(pasted.size(), expected.size()) << (utf8 ? "UTF8_STRING" : "STRING");
        EXPECT_TRUE(pasted == expected) << (utf8 ? "UTF8_STRING" : "STRING");
        EXPECT_EQ(other.pieces.load(), int(large.size() / 65536) + 2) << "not sent in increments";
    }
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
