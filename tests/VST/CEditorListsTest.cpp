// The editor's lists as a user meets them on the screen, with the X server's own clicks and keys (XTest) in
// a host window on our host's frame and run loop: the preset manager's two lists renamed in place (a double
// click, typing and Return, or a click on the selected row, a pause and the new name) leave every other row
// of both lists as it was; a scrolled list draws nothing outside its frame and stops its text before its
// scroll bar.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/CStringArray.h"
#include "UI/CTextParagraph.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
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

    CAudioWrapperVST3Editor* view = nullptr;
};

// Renaming in either list of the preset manager, by the gestures a user makes: a double click on the
// selected row and typing, or a click on it, a pause and typing. Afterwards every row of both lists but the
// selected ones looks as it did before; and the bank list moved back to the first bank shows its presets as
// they were when the manager opened.
TEST_F(CEditorListsTest, RenamingInThePresetManagerLeavesOtherRowsAsTheyWere) {
    openEditor();
    CView* manager = openManager();
    ASSERT_NE(manager, nullptr) << "no preset manager";
    auto* banks = dynamic_cast<CTextView*>(below(manager, "c.banks.frame.list"));
    auto* presets = dynamic_cast<CTextView*>(below(manager, "c.presets.frame.list"));
    ASSERT_NE(banks, nullptr);
    ASSERT_NE(presets, nullptr);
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

}  // namespace
}  // namespace qel
