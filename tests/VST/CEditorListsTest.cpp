// The editor's lists as a user meets them on the screen, with the X server's own clicks and keys (XTest) in
// a host window on our host's frame and run loop: the preset manager's two lists renamed in place (a double
// click, typing and Return, or a click on the selected row, a pause and the new name) leave every other row
// of both lists as it was, and a name emptied there keeps the old one; a scrolled list draws nothing outside
// its frame and stops its text before its scroll bar; after wheel steps the hover band follows the pointer
// and shows only where a full repaint shows it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/CStringArray.h"
#include "UI/CTextParagraph.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "EditorXTestSupport.h"

namespace qel {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The screen's pixels of a rectangle, row by row.
struct CListShot {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long at(int sx, int sy) const { return pixels[size_t((sy - y) * width + (sx - x))]; }
};

class CEditorListsTest : public testing::CEditorXTest {
protected:
    void SetUp() override {
        CEditorXTest::SetUp();
        if (IsSkipped() || display == nullptr) return;
        if (!hasXTest()) GTEST_SKIP() << "no XTest";
    }
    void TearDown() override {
        if (view != nullptr) {
            view->removed();
            view->release();
        }
        CEditorXTest::TearDown();
    }
    void openEditor() {
        view = newView();
        ASSERT_EQ(attach(view), kResultOk);
        ASSERT_TRUE(painted(view));
        serve(3);
    }
    CView* openManager() {
        clickView(viewAt(view, "ui.main-window.top-bar.preset-manager"));
        return windowOf(view->getUIRoot(), "ui:win-preset-manager");
    }
    // The editor opened, and in it the preset manager with its two lists.
    void openManagerLists(CView*& manager, CTextView*& banks, CTextView*& presets) {
        openEditor();
        manager = openManager();
        ASSERT_NE(manager, nullptr) << "no preset manager";
        banks = dynamic_cast<CTextView*>(below(manager, "c.banks.frame.list"));
        presets = dynamic_cast<CTextView*>(below(manager, "c.presets.frame.list"));
        ASSERT_NE(banks, nullptr);
        ASSERT_NE(presets, nullptr);
    }
    // Deletes every user bank by the manager's own event, so that the tests after this one find the stored
    // banks as they were.
    void deleteUserBanks(CView* manager, CTextView* banks) {
        while (listItems(banks).size() > 2) {
            const size_t before = listItems(banks).size();
            banks->wrapper->setSelectedParagraph(2);  // false where row 2 is selected already
            CErrorTrace* error = manager->runEvent(CString("bank-delete"));
            ASSERT_EQ(error, nullptr) << testing::takeMessage(error);
            serve();
            ASSERT_EQ(listItems(banks).size(), before - 1);
        }
    }
    static std::vector<std::string> listItems(CTextView* list) {
        std::vector<std::string> out;
        list->wrapper->update();
        for (int32_t i = 0; i < list->wrapper->getParagraphCount(); ++i)
            out.push_back(testing::str(list->wrapper->getParagraph(i)->text));
        return out;
    }
    // The middle of a list's row on the screen, a little in from its left edge.
    void rowPoint(CTextView* list, int32_t index, int& x, int& y) {
        list->wrapper->update();
        const CTextParagraph* p = list->wrapper->getParagraph(index);
        const CRect r = onScreen(list);
        x = int(r.x + 24);
        y = int(r.y + p->y + p->height / 2);
    }
    // A press and release on a row, or two in quick succession: a double click.
    void clickRow(CTextView* list, int32_t index, int clicks = 1) {
        int x = 0, y = 0;
        rowPoint(list, index, x, y);
        XTestFakeMotionEvent(display, -1, x, y, 0);
        serve(3);
        for (int k = 0; k < clicks; ++k) {
            XTestFakeButtonEvent(display, 1, 1, 0);
            serve();
            XTestFakeButtonEvent(display, 1, 0, 0);
            serve();
        }
        serve(5);
    }
    // The pointer away from every window, so that no row shows hover.
    void parkPointer() {
        XTestFakeMotionEvent(display, -1, 995, 895, 0);
        serve(8);
    }
    // The screen's pixels of a rectangle in a view's window (window pixels).
    CListShot shoot(CView* inWindow, const CRect& r) {
        CListShot shot;
        CWindowRenderer* renderer = inWindow->getWindowRenderer();
        shot.x = int(r.x + renderer->getAttrDouble("actual-x"));
        shot.y = int(r.y + renderer->getAttrDouble("actual-y"));
        shot.width = int(r.width);
        shot.height = int(r.height);
        XSync(display, 0);
        XImage* image = XGetImage(display, DefaultRootWindow(display), shot.x, shot.y, unsigned(shot.width),
                                  unsigned(shot.height), AllPlanes, ZPixmap);
        if (image == nullptr) return CListShot{};
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) shot.pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return shot;
    }
    // What the list shows: its visible part.
    CListShot shootList(CTextView* list) { return shoot(list, list->area->clipRect); }
    // The screen rows (window pixels plus the window's place) of a list's paragraph.
    static void rowSpan(CTextView* list, int32_t index, int& top, int& bottom) {
        list->wrapper->update();
        top = bottom = 0;
        if (index < 0 || index >= list->wrapper->getParagraphCount()) return;
        const CTextParagraph* p = list->wrapper->getParagraph(index);
        CWindowRenderer* renderer = list->getWindowRenderer();
        const double y = list->area->totalRect.y + renderer->getAttrDouble("actual-y") + p->y;
        top = int(std::floor(y)) - 1;
        bottom = int(std::ceil(y + p->height)) + 1;
    }
    // The screen lines of a list that differ between two shots, leaving out its selected row (with a list).
    static std::vector<int> changedLines(CTextView* list, const CListShot& before, const CListShot& after) {
        int top = 0, bottom = 0;
        if (list != nullptr) rowSpan(list, list->wrapper->selectedParagraph, top, bottom);
        std::vector<int> lines;
        if (before.pixels.size() != after.pixels.size() || before.y != after.y) return {-1};
        for (int y = before.y; y < before.y + before.height; ++y) {
            if (y >= top && y < bottom) continue;
            for (int x = before.x; x < before.x + before.width; ++x)
                if (before.at(x, y) != after.at(x, y)) {
                    lines.push_back(y);
                    break;
                }
        }
        return lines;
    }

    // Wheel steps over a list's visible part: up (button 4) or down (button 5).
    void wheel(CTextView* list, bool down, int steps = 1) {
        const CRect& clip = list->area->clipRect;
        CWindowRenderer* renderer = list->getWindowRenderer();
        XTestFakeMotionEvent(display, -1, int(clip.x + renderer->getAttrDouble("actual-x") + clip.width / 3),
                             int(clip.y + renderer->getAttrDouble("actual-y") + clip.height / 2), 0);
        for (int k = 0; k < steps; ++k) {
            XTestFakeButtonEvent(display, down ? 5 : 4, 1, 0);
            XTestFakeButtonEvent(display, down ? 5 : 4, 0, 0);
            if (k % 20 == 19) serve();
        }
        serve(3);
    }

    // The colour editor's list, once its window is open.
    CTextView* openColourList() {
        clickView(viewAt(view, "ui.main-window.top-bar.colors"));
        CTextView* list = nullptr;
        for (int i = 0; i < 50 && list == nullptr; ++i) {
            std::vector<CObject*> stack{view->getUIRoot()};
            while (!stack.empty() && list == nullptr) {
                CObject* o = stack.back();
                stack.pop_back();
                for (int32_t k = 0; k < o->childCount; ++k) stack.push_back(o->children[k]);
                if (o->tag == "ui:color-picker")
                    list = dynamic_cast<CTextView*>(o->findObject(CString(".color-selector.list")));
            }
            serve();
        }
        return list;
    }
    // The row of a list under a point of the screen, by the rows' places as the list lays them out (-1: none).
    static int32_t rowUnder(CTextView* list, int x, int y) {
        list->wrapper->update();
        CWindowRenderer* renderer = list->getWindowRenderer();
        const double wx = x - renderer->getAttrDouble("actual-x"), wy = y - renderer->getAttrDouble("actual-y");
        const CRect& clip = list->area->clipRect;
        if (wx < clip.x || wy < clip.y || wx >= clip.x + clip.width || wy >= clip.y + clip.height) return -1;
        for (int32_t i = 0; i < list->wrapper->getParagraphCount(); ++i) {
            const CTextParagraph* p = list->wrapper->getParagraph(i);
            const double top = list->area->totalRect.y + p->y;
            if (wy >= top && wy < top + p->height) return i;
        }
        return -1;
    }

    // What the list shows on the screen is what it shows once wholly painted again: no row keeps a band
    // (hover, selection) that its state no longer has.
    void expectWhatAFullRepaintShows(CTextView* list, const char* when) {
        const CListShot shown = steadyShot(list);
        CWindowRenderer* renderer = list->getWindowRenderer();
        const int32_t paints = renderer->paintCount;
        list->invalidate();
        for (int i = 0; i < 200 && renderer->paintCount == paints; ++i) serve();
        EXPECT_NE(renderer->paintCount, paints) << when << ": not painted again";
        EXPECT_EQ(changedLines(nullptr, shown, steadyShot(list)), std::vector<int>{})
            << when << ": screen lines that a full repaint changes";
    }
    // The list on the screen once two shots a few turns of the loop apart agree (a busy machine paints late).
    CListShot steadyShot(CTextView* list) {
        serve(3);
        CListShot last = shootList(list);
        for (int i = 0; i < 30; ++i) {
            serve(3);
            CListShot next = shootList(list);
            if (next.pixels == last.pixels) return next;
            last = std::move(next);
        }
        return last;
    }

    CAudioWrapperVST3Editor* view = nullptr;
};

// Renaming in either list of the preset manager, by the gestures a user makes: a double click on the
// selected row and typing, or a click on it, a pause and typing. Afterwards every row of both lists but the
// selected ones looks as it did before; and the bank list moved back to the first bank shows its presets as
// they were when the manager opened.
TEST_F(CEditorListsTest, RenamingInThePresetManagerLeavesOtherRowsAsTheyWere) {
    CView* manager = nullptr;
    CTextView *banks = nullptr, *presets = nullptr;
    ASSERT_NO_FATAL_FAILURE(openManagerLists(manager, banks, presets));
    parkPointer();
    
    clickView(below(manager, "c.banks.buttons.add"));
    typeText("Mine\n");
    for (const char* name : {"Wide", "Narrow", "Third"}) {
        clickView(below(manager, "c.presets.buttons.add"));
        typeText(std::string(name) + "\n");
    }
    ASSERT_EQ(listItems(banks), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));
    ASSERT_EQ(listItems(presets), (std::vector<std::string>{"Wide", "Narrow", "Third"}));

    const struct {
        const char* what;
        CTextView* list;
        int32_t row;
        int clicks;  // 2: a double click; 1: a click on the selected row and a pause
        const char* typed;
    } cases[] = {
        {"preset, double click", presets, 1, 2, "Q\n"},
        {"bank, double click", banks, 2, 2, "Q\n"},
        {"preset, click and pause", presets, 1, 1, "Renamed\n"},
        {"bank, click and pause", banks, 2, 1, "Banked\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.list->wrapper->selectedParagraph != c.row) clickRow(c.list, c.row);
        parkPointer();
        ASSERT_EQ(c.list->wrapper->selectedParagraph, c.row);
        const std::vector<std::string> namesBefore = listItems(c.list);
        const CListShot banksBefore = shootList(banks), presetsBefore = shootList(presets);
        clickRow(c.list, c.row, c.clicks);
        // Past the click-to-edit delay.
        for (int i = 0; i < 40; ++i) serve();
        typeText(c.typed);
        parkPointer();
        EXPECT_EQ(c.list->wrapper->selectedParagraph, c.row);
        if (c.clicks == 1) {
            std::vector<std::string> renamed = namesBefore;
            renamed[size_t(c.row)] = std::string(c.typed, std::string(c.typed).size() - 1);
            EXPECT_EQ(listItems(c.list), renamed) << "not renamed";
        }
        EXPECT_EQ(changedLines(banks, banksBefore, shootList(banks)), std::vector<int>{}) << "bank rows changed";
        EXPECT_EQ(changedLines(presets, presetsBefore, shootList(presets)), std::vector<int>{})
            << "preset rows changed";
    }
    writeScreen("lists-renamed");

    // Back on the first bank, its presets look as a freshly opened manager shows them.
    clickRow(banks, 0);
    parkPointer();
    const CListShot switched = shootList(presets);
    const std::string managerName = testing::str(manager->getFullName());
    clickView(below(manager, "window-title.close"));
    for (int i = 0; i < 50 && view->getUIRoot()->findObject(CString(managerName.c_str())) != nullptr; ++i) serve();
    manager = openManager();
    ASSERT_NE(manager, nullptr);
    banks = dynamic_cast<CTextView*>(below(manager, "c.banks.frame.list"));
    presets = dynamic_cast<CTextView*>(below(manager, "c.presets.frame.list"));
    ASSERT_NE(presets, nullptr);
    parkPointer();
    const CListShot fresh = shootList(presets);
    ASSERT_EQ(fresh.y, switched.y) << "the manager opened elsewhere";
    EXPECT_EQ(changedLines(nullptr, fresh, switched), std::vector<int>{})
        << "the first bank's presets show something left behind";

    clickRow(banks, 2);
    clickView(below(manager, "c.banks.buttons.delete"));
    CView* ask = windowOf(manager, "ui:win-confirmation");
    ASSERT_NE(ask, nullptr);
    clickView(below(ask, "c.frame.buttons.confirm"));
    serve(5);
    EXPECT_EQ(listItems(banks).size(), 2u);
}

// Banks added one after another by the manager's own event while the new bank's name box is still open:
// each addition returns, and the list settles with every bank listed, the newest selected and in sight, and
// no layout work left over. A pass that spins ends the program by an alarm instead of hanging it.
TEST_F(CEditorListsTest, AddingBanksWithTheNameBoxOpenSettles) {
    alarm(240);
    openEditor();
    CView* manager = openManager();
    ASSERT_NE(manager, nullptr) << "no preset manager";
    auto* banks = dynamic_cast<CTextView*>(below(manager, "c.banks.frame.list"));
    ASSERT_NE(banks, nullptr);
    parkPointer();
    for (int added = 1; added <= 22; ++added) {
        SCOPED_TRACE(added);
        CErrorTrace* error = manager->runEvent(CString("bank-add"));
        ASSERT_EQ(error, nullptr) << testing::takeMessage(error);
        serve(3);
        error = banks->updateLayout();
        ASSERT_EQ(error, nullptr) << testing::takeMessage(error);
        ASSERT_EQ(listItems(banks).size(), size_t(added + 2));
        EXPECT_EQ(banks->wrapper->selectedParagraph, added + 1);
    }
    EXPECT_FALSE(banks->area->engine->hasWork(CLayoutExprEngine::kDeliveryList));
    EXPECT_FALSE(banks->area->engine->hasWork(CLayoutExprEngine::kCompactList));
    // The newest row lies inside the list's visible part.
    int top = 0, bottom = 0;
    rowSpan(banks, banks->wrapper->selectedParagraph, top, bottom);
    const CRect& clip = banks->area->clipRect;
    const double clipTop = clip.y + banks->getWindowRenderer()->getAttrDouble("actual-y");
    EXPECT_GE(top + 1, int(std::floor(clipTop)));
    EXPECT_LE(bottom - 1, int(std::ceil(clipTop + clip.height)));

    typeKey(XK_Escape);
    deleteUserBanks(manager, banks);
    alarm(0);
}

// A name emptied in the box, or left blank, is no name: a user bank, a user preset and a program of the
// session bank keep the names they had, and the rows show them.
TEST_F(CEditorListsTest, AnEmptiedOrBlankNameKeepsTheOldOne) {
    CView* manager = nullptr;
    CTextView *banks = nullptr, *presets = nullptr;
    ASSERT_NO_FATAL_FAILURE(openManagerLists(manager, banks, presets));
    parkPointer();
    clickView(below(manager, "c.banks.buttons.add"));
    typeText("Mine\n");
    clickView(below(manager, "c.presets.buttons.add"));
    typeText("Wide\n");
    ASSERT_EQ(listItems(banks), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));
    ASSERT_EQ(listItems(presets), (std::vector<std::string>{"Wide"}));

    const struct {
        const char* what;
        int32_t bank;  // the bank entry selected first
        CTextView* list;
        int32_t row;
        const char* typed;  // after the box's text is deleted
    } cases[] = {
        {"user preset, emptied", 2, presets, 0, "\n"},
        {"user bank, emptied", 2, banks, 2, "\n"},
        {"user bank, blank", 2, banks, 2, "  \n"},
        {"session program, blank", 0, presets, 0, " \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (banks->wrapper->selectedParagraph != c.bank) clickRow(banks, c.bank);
        if (c.list->wrapper->selectedParagraph != c.row) clickRow(c.list, c.row);
        parkPointer();
        const std::vector<std::string> banksBefore = listItems(banks), presetsBefore = listItems(presets);
        ASSERT_FALSE(listItems(c.list).at(size_t(c.row)).empty());
        // A click on the selected row and a pause open its box (the first click after a list's edit only
        // ends that edit).
        for (int attempt = 0; attempt < 2 && c.list->editBoxName.isEmpty(); ++attempt) {
            clickRow(c.list, c.row);
            for (int i = 0; i < 40; ++i) serve();
        }
        ASSERT_FALSE(c.list->editBoxName.isEmpty()) << "no edit box";
        typeKey(XK_BackSpace);
        typeText(c.typed);
        parkPointer();
        EXPECT_EQ(listItems(banks), banksBefore);
        EXPECT_EQ(listItems(presets), presetsBefore);
    }

    deleteUserBanks(manager, banks);
}

// The colour editor's list scrolled part way: the bands of its frame above and below its rows show what they
// show when the list is scrolled to either end, where no row passes under them; and its longest name, cut
// short, changes nothing on the scroll bar beside it, while the name's own pixels change.
TEST_F(CEditorListsTest, AScrolledListDrawsInsideItsFrameAndBesideItsScrollBar) {
    openEditor();
    CTextView* list = openColourList();
    ASSERT_NE(list, nullptr) << "the colour editor did not open";
    auto* names = dynamic_cast<CValueList*>(view->getUIRoot()->findObject(CString("ui.palette.color-list")));
    ASSERT_NE(names, nullptr);
    CView* bar = below(list, "scroller-v");
    ASSERT_NE(bar, nullptr);
    serve(5);
    ASSERT_GT(bar->area->clipRect.width, 10.0) << "the list shows no scroll bar";

    // The frame's bands: from the list's visible top and bottom to its inner borders, left of the bar.
    const CRect& clip = list->area->clipRect;
    const double left = clip.x, width = bar->area->clipRect.x - clip.x;
    const double innerTop = list->area->value(CViewArea::innerTop);
    const double innerBottom = list->area->value(CViewArea::innerBottom);
    ASSERT_GE(innerTop, 2.0);
    ASSERT_GE(innerBottom, 2.0);
    const CRect topBand{left, clip.y, width, innerTop};
    const CRect bottomBand{left, clip.y + clip.height - innerBottom, width, innerBottom};
    wheel(list, false, 200);
    parkPointer();
    ASSERT_LT(list->area->value(CViewArea::scrollY), 1e-9);
    const CListShot topAtStart = shoot(list, topBand);
    wheel(list, true, 300);
    parkPointer();
    ASSERT_GT(list->area->value(CViewArea::scrollY), 0.5);
    const CListShot bottomAtEnd = shoot(list, bottomBand);

    // Up until the longest name shows well inside the list with a row half scrolled out at the top.
    int32_t longest = -1;
    for (int32_t i = 0; i < int32_t(names->values.count()); ++i)
        if (testing::str(names->values[i]).find("Summed response (other channel)") != std::string::npos) longest = i;
    ASSERT_GE(longest, 0) << "no long colour name";
    auto screenTop = [&](int32_t i) { return list->area->totalRect.y + list->wrapper->getParagraph(i)->y; };
    const double contentTop = clip.y + innerTop, contentBottom = clip.y + clip.height - innerBottom;
    bool placed = false;
    for (int step = 0; step < 300 && !placed; ++step) {
        list->wrapper->update();
        const double top = screenTop(longest), height = list->wrapper->getParagraph(longest)->height;
        bool straddles = false;
        for (int32_t i = 0; i < list->wrapper->getParagraphCount(); ++i)
            straddles = straddles || (screenTop(i) < contentTop - 2.0 && screenTop(i) + list->wrapper->getParagraph(i)->height > contentTop + 2.0);
        placed = top > contentTop + 20.0 && top + height < contentBottom - 20.0 && straddles;
        if (!placed) wheel(list, false);
    }
    ASSERT_TRUE(placed) << "no scroll position shows the long name and a row cut at the top";
    parkPointer();
    writeScreen("lists-colour-scrolled");
    EXPECT_EQ(changedLines(nullptr, topAtStart, shoot(list, topBand)), std::vector<int>{})
        << "a row shows above the list's rows, over its frame";
    EXPECT_EQ(changedLines(nullptr, bottomAtEnd, shoot(list, bottomBand)), std::vector<int>{})
        << "a row shows below the list's rows, over its frame";

    // The long name's row from the list's left edge to the bar's right edge, with the name and then with a
    // short one in its place.
    list->wrapper->update();
    const CTextParagraph* row = list->wrapper->getParagraph(longest);
    const CRect rowRect{left, std::floor(screenTop(longest)), bar->area->clipRect.x + bar->area->clipRect.width - left,
                        std::ceil(row->height)};
    const CListShot withName = shoot(list, rowRect);
    const CStringArray original = names->values;
    CStringArray shortened = original;
    std::string item = testing::str(original[longest]);
    item.replace(item.find("Summed response (other channel)"), 31, "S");
    shortened[longest] = CString(item.c_str());
    ASSERT_EQ(names->setValues(shortened), nullptr);
    serve(5);
    const CListShot withShortName = shoot(list, rowRect);
    ASSERT_EQ(names->setValues(original), nullptr);
    serve(3);
    ASSERT_EQ(withName.pixels.size(), withShortName.pixels.size());
    int rightmost = -1;
    for (int y = withName.y; y < withName.y + withName.height; ++y)
        for (int x = withName.x; x < withName.x + withName.width; ++x)
            if (withName.at(x, y) != withShortName.at(x, y)) rightmost = std::max(rightmost, x);
    const int barLeft = int(bar->area->clipRect.x + bar->getWindowRenderer()->getAttrDouble("actual-x"));
    EXPECT_GT(rightmost, barLeft - 40) << "the long name does not reach the bar: nothing to check";
    EXPECT_LT(rightmost, barLeft) << "the long name runs under the scroll bar";
}

// The hover band after wheel steps over a list: on the row now under the pointer, and as the pointer moves on
// it follows to the row beneath it; when the pointer leaves the window it goes. In the preset manager's
// factory presets and in the colour editor's list.
TEST_F(CEditorListsTest, HoverFollowsThePointerAfterTheWheel) {
    CView* manager = nullptr;
    CTextView *banks = nullptr, *presets = nullptr;
    ASSERT_NO_FATAL_FAILURE(openManagerLists(manager, banks, presets));
    clickRow(banks, 1);
    auto check = [this](CTextView* list) {
        SCOPED_TRACE(testing::str(list->getFullName()));
        serve(5);
        list->wrapper->update();
        ASSERT_GT(list->wrapper->getParagraphCount(), 8) << "too few rows to scroll";
        parkPointer();
        ASSERT_EQ(list->wrapper->hoverParagraph, -1);
        // wheel() puts the pointer a third in and half down the list's visible part.
        const CRect& clip = list->area->clipRect;
        CWindowRenderer* renderer = list->getWindowRenderer();
        const int x = int(clip.x + renderer->getAttrDouble("actual-x") + clip.width / 3);
        const int y = int(clip.y + renderer->getAttrDouble("actual-y") + clip.height / 2);
        const double rowHeight = list->wrapper->getParagraph(0)->height;
        wheel(list, false, 50);
        ASSERT_LT(list->area->value(CViewArea::scrollY), 1e-9);
        const int32_t before = list->wrapper->hoverParagraph;
        EXPECT_EQ(before, rowUnder(list, x, y)) << "not hovering the row under the pointer at the start";
        wheel(list, true, 1);
        ASSERT_GT(list->area->value(CViewArea::scrollY), 0.0) << "the wheel did not scroll";
        const int32_t scrolled = rowUnder(list, x, y);
        EXPECT_NE(scrolled, before);
        EXPECT_EQ(list->wrapper->hoverParagraph, scrolled) << "after the wheel";
        expectWhatAFullRepaintShows(list, "after the wheel");
        // On by two rows, a pixel at a time, then back over three rows at once.
        for (int k = 1; k <= int(2 * rowHeight); ++k) {
            XTestFakeMotionEvent(display, -1, x, y + k, 0);
            serve();
        }
        serve(3);
        EXPECT_EQ(list->wrapper->hoverParagraph, rowUnder(list, x, y + int(2 * rowHeight))) << "after moving on";
        EXPECT_NE(list->wrapper->hoverParagraph, scrolled) << "the band stayed on the row the wheel left it on";
        expectWhatAFullRepaintShows(list, "after moving on");
        XTestFakeMotionEvent(display, -1, x, y - int(rowHeight), 0);
        serve(3);
        EXPECT_EQ(list->wrapper->hoverParagraph, rowUnder(list, x, y - int(rowHeight))) << "after moving back";
        expectWhatAFullRepaintShows(list, "after moving back");
        parkPointer();
        EXPECT_EQ(list->wrapper->hoverParagraph, -1) << "the band stayed after the pointer left the window";
        expectWhatAFullRepaintShows(list, "after leaving the window");
    };
    check(presets);
    CTextView* colours = openColourList();
    ASSERT_NE(colours, nullptr) << "the colour editor did not open";
    check(colours);
}

}  // namespace
}  // namespace qel
