// The scroller bar: offset and ratio arithmetic and write-back, the drawn thumb, the strip hidden while
// everything is visible, parameters, snapshots, and pointer input with paging and stepping on a virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/CObjectTemplate.h"
#include "Core/CTimerQueued.h"
#include "Platform/CPollMainLoop.h"
#include "UI/CDynamicPalette.h"
#include "UI/CInputState.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/Controls/ControlsClassTableSupport.h"

namespace qel::testing {
namespace {

class CScrollerPaletteProbe : public CDynamicPalette {
public:
    [[nodiscard]] CErrorTrace* initChilds() override { return CObject::initChilds(); }
};

uint64_t gScrollerNanos = 0;

void registerScrollerClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"test:scroller-palette", &createObject<CScrollerPaletteProbe>, &CDynamicPalette::registerEvents},
            {"ui:view", &CView::create, &CView::registerEvents},
            {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::registerEvents},
            {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::registerEvents},
            {"core:timer", &CTimerQueued::create, &CTimerQueued::registerEvents},
            {"", nullptr, nullptr},
        };
        for (const CClassTableEntry* row = table; row->creator != nullptr; ++row)
            if (findCreator(CString(row->tag)) == nullptr) {
                const CClassTableEntry one[] = {*row, {"", nullptr, nullptr}};
                EXPECT_EQ(registerClassTable(one), nullptr) << row->tag;
            }
        registerControlsClassTable();
        return true;
    }();
    (void)done;
}

using ScrollerAttrs = std::vector<std::pair<const char*, const char*>>;

// A root view holding the scrollable "list" and, inside it, the picture "scroller" (scrolled view "^") with
// its bar, 200 x 10 pixels (or 10 x 200 when vertical), and the bar's 40 fps scroll timer. The UI clock is
// virtual, from 0.
struct CScrollerFixture {
    explicit CScrollerFixture(ScrollerAttrs extra = {}) {
        registerScrollerClasses();
        platform::setMainLoopTimerService(&loop);
        gScrollerNanos = 0;
        CWindowSharedData::clockNanos = [] { return gScrollerNanos; };
        CObject* t = nullptr;
        EXPECT_EQ(tree.root->addChild(t, CString("core:timer"), CString("core:timer"), false), nullptr);
        auto* data = new CObjectTemplateData();
        data->rootTag = "core:timer";
        t->setTemplateData(data);
        tree.root->registerTemplate(t);
        tree.build<CObject>(tree.ui, "test:scroller-palette", "palette", {});
        main = tree.build<CView>(tree.ui, "ui:view", "main", {{"is-root-view", "true"}});
        list = tree.build<CView>(main, "ui:view", "list", {{"is-scrollable", "true"}});
        picture = tree.build<CView>(list, "ui:view", "scroller", {{"scrolled-view", "^"}});
        ScrollerAttrs attrs = {{"scroll-fast-fps", "8"},        {"scroll-frame-size", "0.9"},
                               {"scroll-hold-time", "0.2"},     {"scroll-screens-per-second", "4"},
                               {"scroll-step-size", "0.1"},     {"scroll-timer", ".scroll-timer"}};
        for (const auto& a : extra) attrs.push_back(a);
        CObject* made = nullptr;
        EXPECT_EQ(picture->addChild(made, CString("ui:scroller-bar"), CString("bar"), false), nullptr);
        for (const auto& [key, text] : attrs) EXPECT_EQ(made->setAttrString(CString(key), CString(text), false), nullptr);
        EXPECT_EQ(made->init(), nullptr);
        bar = dynamic_cast<CScrollerBar*>(made);
        EXPECT_EQ(buildChild(bar, "ui:update-timer", "scroll-timer", {{"fps", "40"}}), nullptr);
        EXPECT_EQ(bar->initChilds(), nullptr);
        setLength(200.0);
    }
    ~CScrollerFixture() {
        platform::setMainLoopTimerService(nullptr);
        CWindowSharedData::clockNanos = nullptr;
    }
    CScrollerFixture(const CScrollerFixture&) = delete;
    CScrollerFixture& operator=(const CScrollerFixture&) = delete;

    void setLength(double l) {
        bar->area->totalRect = bar->isVertical ? CRect{0, 0, 10, l} : CRect{0, 0, l, 10};
        bar->layoutParts();
    }
    // Puts the bar at (offset, ratio) as the view would: through the view's attributes and its event.
    void place(double offset, double ratio) {
        EXPECT_EQ(list->setAttrDouble(CString("ratio-x"), ratio, true), nullptr);
        EXPECT_EQ(list->setAttrDouble(CString("offset-x"), offset, true), nullptr);
        EXPECT_EQ(list->updateScroller(), nullptr);
    }
    double viewOffset() { return list->area->value(bar->isVertical ? CViewArea::scrollY : CViewArea::scrollX); }
    double viewRatio() { return list->area->value(bar->isVertical ? CViewArea::ratioY : CViewArea::ratioX); }
    void at(double seconds) { gScrollerNanos = static_cast<uint64_t>(seconds * 1e9 + 0.5); }
    // A pointer event at (x, y) in bar pixels; the pointer itself moves there too.
    void mouse(const char* event, double x, double y, ScrollerAttrs flags = {}) {
        CInputState* input = bar->getInputState();
        input->refX = x;
        input->refY = y;
        CEventParams p;
        p.getOrAdd(CString("x"))->value.setDouble(x);
        p.getOrAdd(CString("y"))->value.setDouble(y);
        for (const auto& [key, value] : flags) p.getOrAdd(CString(key))->value.setString(CString(value));
        CErrorTrace* error = bar->runEvent(CString(event), p);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }

    platform::CVirtualClock clock;
    platform::CPollMainLoop loop{&clock};
    CBindingTree tree;
    CView* main = nullptr;
    CView* list = nullptr;
    CView* picture = nullptr;
    CScrollerBar* bar = nullptr;
};

TEST(CScrollerBar, FollowsTheView) {
    CScrollerFixture f;
    ASSERT_NE(f.bar, nullptr);
    f.place(0.25, 0.5);
    EXPECT_DOUBLE_EQ(f.bar->offset, 0.25);
    EXPECT_DOUBLE_EQ(f.bar->ratio, 0.5);
    EXPECT_DOUBLE_EQ(f.viewOffset(), 0.25);
}

}  // namespace
}  // namespace qel::testing
