// The scroller bar: offset and ratio arithmetic and write-back, the drawn thumb, the strip hidden while
// everything is visible, parameters, snapshots, and pointer input with paging and stepping on a virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Core/CObjectTemplate.h"
#include "Core/CTimerQueued.h"
#include "Platform/CPollMainLoop.h"
#include "UI/CDynamicPalette.h"
#include "UI/CInputState.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

namespace qel::testing {
namespace {

using CScrollerPaletteProbe = CStandInPalette;

// Nanoseconds returned by the clock the fixture installs; each fixture resets it to 0 and at()
// moves it, so a test sets the time explicitly before any event or timer tick it wants timed.
uint64_t gScrollerNanos = 0;

void registerScrollerClasses() {
    // The function-local static runs the lambda once per process, so every later fixture skips
    // re-registering the rows and the controls table.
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
        registerNewClassRows(table);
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
    // The order matters: bar attributes are set before init(), the scroll timer child is built
    // before initChilds(), and the length is set last, when "is-vertical" is already known.
    explicit CScrollerFixture(ScrollerAttrs extra = {}) {
        registerScrollerClasses();
        platform::setMainLoopTimerService(&loop);
        gScrollerNanos = 0;
        // clockNanos is shared by every fixture. When two fixtures live together (f, then g), g
        // saves f's lambda, and reverse destruction has g restore it before f restores the first
        // saved clock.
        savedClock = CWindowSharedData::clockNanos;
        // A captureless lambda converts to the plain function pointer clockNanos holds, which is
        // why the time lives in a global rather than in the fixture.
        CWindowSharedData::clockNanos = [] { return gScrollerNanos; };
        CObject* t = nullptr;
        // A "core:timer" object goes under the root and is registered as a template whose root tag
        // is the same class.
        EXPECT_EQ(tree.root->addChild(t, CString("core:timer"), CString("core:timer"), false), nullptr);
        auto* data = new CObjectTemplateData();
        data->rootTag = "core:timer";
        t->setTemplateData(data);
        tree.root->registerTemplate(t);
        tree.build<CObject>(tree.ui, "test:scroller-palette", "palette", {});
        main = tree.build<CView>(tree.ui, "ui:view", "main", {{"is-root-view", "true"}});
        list = tree.build<CView>(main, "ui:view", "list", {{"is-scrollable", "true"}});
        // The strip has view states; the tests read its "shown" state through isStateActive.
        picture = tree.build<CView>(list, "ui:view", "scroller", {{"scrolled-view", "^"}, {"has-view-states", "true"}});
        // Extra attributes are appended after these defaults and set in order, so a repeated key
        // such as "scroll-step-size" ends with the test's value.
        ScrollerAttrs attrs = {{"scroll-fast-fps", "8"},    {"scroll-frame-size", "0.9"},
                               {"scroll-hold-time", "0.2"}, {"scroll-screens-per-second", "4"},
                               {"scroll-step-size", "0.1"}, {"scroll-timer", ".scroll-timer"}};
        for (const auto& a : extra) attrs.push_back(a);
        CObject* made = nullptr;
        EXPECT_EQ(picture->addChild(made, CString("ui:scroller-bar"), CString("bar"), false), nullptr);
        for (const auto& [key, text] : attrs)
            EXPECT_EQ(made->setAttrString(CString(key), CString(text), false), nullptr);
        EXPECT_EQ(made->init(), nullptr);
        // Yields null if the made object is not a CScrollerBar; FollowsTheView asserts it is not.
        bar = dynamic_cast<CScrollerBar*>(made);
        // Built under the bar with the name ".scroll-timer" refers to, at 40 fps.
        EXPECT_EQ(buildChild(bar, "ui:update-timer", "scroll-timer", {{"fps", "40"}}), nullptr);
        EXPECT_EQ(bar->initChilds(), nullptr);
        setLength(200.0);
    }
    ~CScrollerFixture() {
        // Detaches the loop before the members, including clock and loop, are destroyed.
        platform::setMainLoopTimerService(nullptr);
        CWindowSharedData::clockNanos = savedClock;
    }
    uint64_t (*savedClock)() = nullptr;
    // Copying is disabled: a copy's destructor would put back the saved clock and clear the timer
    // service while the original still runs.
    CScrollerFixture(const CScrollerFixture&) = delete;
    CScrollerFixture& operator=(const CScrollerFixture&) = delete;

    void setLength(double l) {
        // Vertical bars are 10 wide and l tall; horizontal ones are l wide and 10 tall.
        bar->area->totalRect = bar->isVertical ? CRect{0, 0, 10, l} : CRect{0, 0, l, 10};
        bar->layoutParts();
    }
    // Puts the bar at (offset, ratio) as the view would: through the view's attributes and its event.
    void place(double offset, double ratio) {
        // Ratio first, then offset; updateScroller then passes the view's state to the bar.
        EXPECT_EQ(list->setAttrDouble(CString("ratio-x"), ratio, true), nullptr);
        EXPECT_EQ(list->setAttrDouble(CString("offset-x"), offset, true), nullptr);
        EXPECT_EQ(list->updateScroller(), nullptr);
    }
    // Reads the view's scroll value on the bar's axis, so the test sees what the bar wrote back.
    double viewOffset() { return list->area->value(bar->isVertical ? CViewArea::scrollY : CViewArea::scrollX); }
    double viewRatio() { return list->area->value(bar->isVertical ? CViewArea::ratioY : CViewArea::ratioX); }
    // Rounds to the nearest nanosecond, so 1.201 s is 1201000000 ns even if 1.201 * 1e9 falls just
    // below.
    void at(double seconds) { gScrollerNanos = static_cast<uint64_t>(seconds * 1e9 + 0.5); }
    // A pointer event at (x, y) in bar pixels; the pointer itself moves there too.
    void mouse(const char* event, double x, double y, ScrollerAttrs flags = {}) {
        // Pointer state and event coordinates are kept equal, since the bar may read either.
        CInputState* input = bar->getInputState();
        input->refX = x;
        input->refY = y;
        CEventParams p;
        p.getOrAdd(CString("x"))->value.setDouble(x);
        p.getOrAdd(CString("y"))->value.setDouble(y);
        // Flags go in as string values, e.g. "is-double-click" or "button".
        for (const auto& [key, value] : flags) p.getOrAdd(CString(key))->value.setString(CString(value));
        CErrorTrace* error = bar->runEvent(CString(event), p);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }

    platform::CVirtualClock clock;
    // Declared after clock so the loop is built with an existing clock.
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
    // Image layers pick "ScrollerBar" and "ScrollerBarEdge" (with a "color" of "ScrollerBar").
    ASSERT_EQ(f.bar->colorTable->slotNames.count(), 2);
    ASSERT_EQ(f.bar->setAttrString(CString("color"), CString("ScrollerBar"), true), nullptr);
    // Slot 1 is the edge colour, and composeName appends "_Hilite" to it.
    EXPECT_EQ(str(f.bar->colorTable->composeName(f.bar->colorTable->slotNames[1], CString("Hilite"))),
              "ScrollerBarEdge_Hilite");
    // Offset 0.25 and ratio 0.5 reach the bar, and the view keeps the same offset.
    f.place(0.25, 0.5);
    EXPECT_DOUBLE_EQ(f.bar->offset, 0.25);
    EXPECT_DOUBLE_EQ(f.bar->ratio, 0.5);
    EXPECT_DOUBLE_EQ(f.viewOffset(), 0.25);
}

// Offset and ratio changes from (offset, ratio) = (start): the true values afterwards, written back to the
// view.
TEST(CScrollerBar, OffsetAndRatioKeepTheContentInRange) {
    struct Case {
        const char* what;
        double startOffset, startRatio;
        bool isRatio;
        double value;
        int32_t anchor;
        double offset, ratio;
    };
    // Worked through: centre anchor at (0.25, 0.5) keeps centre 0.5, so ratio 0.3 gives 0.5 − 0.15
    // = 0.35; at (0.45, 0.5) the centre 0.7 with ratio 0.8 would end at 1.1, so offset becomes 1 −
    // 0.8 = 0.2. kAnchorStart keeps the end at 0.75, giving 0.15; from 0.05 the start would be
    // −0.15, so it stops at 0 and the ratio shrinks to 0.55. kAnchorEnd keeps the start, and 0.25
    // + 0.9 is trimmed to ratio 0.75.
    const Case cases[] = {
        {"offset below 0", 0.25, 0.25, false, -0.3, 0, 0.0, 0.25},
        {"offset past the end", 0.25, 0.25, false, 0.9, 0, 0.75, 0.25},
        {"zoom in about the centre", 0.25, 0.5, true, 0.3, CScrollerBar::kAnchorCentre, 0.35, 0.3},
        {"zoom out past the end", 0.45, 0.5, true, 0.8, CScrollerBar::kAnchorCentre, 0.2, 0.8},
        {"start edge out, end stays", 0.25, 0.5, true, 0.6, CScrollerBar::kAnchorStart, 0.15, 0.6},
        {"start edge past 0", 0.05, 0.5, true, 0.7, CScrollerBar::kAnchorStart, 0.0, 0.55},
        {"end edge, start stays", 0.25, 0.5, true, 0.6, CScrollerBar::kAnchorEnd, 0.25, 0.6},
        {"end edge past the end", 0.25, 0.5, true, 0.9, CScrollerBar::kAnchorEnd, 0.25, 0.75},
        {"ratio above 1", 0.25, 0.5, true, 3.0, CScrollerBar::kAnchorCentre, 0.0, 1.0},
        {"ratio below the minimum", 0.5, 0.5, true, 0.0, CScrollerBar::kAnchorEnd, 0.5, 1e-4},
    };
    for (const Case& c : cases) {
        // A new fixture per case, so no case inherits another's state.
        CScrollerFixture f;
        f.place(c.startOffset, c.startRatio);
        CErrorTrace* error =
            c.isRatio ? f.bar->setRatio(c.value, c.anchor, true) : f.bar->setOffset(c.value, true, true);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_NEAR(f.bar->offset, c.offset, 1e-12) << c.what;
        EXPECT_NEAR(f.bar->ratio, c.ratio, 1e-12) << c.what;
        EXPECT_NEAR(f.viewOffset(), c.offset, 1e-12) << c.what;
        EXPECT_NEAR(f.viewRatio(), c.ratio, 1e-12) << c.what;
        // The rule every case keeps: the visible part never runs past the end.
        EXPECT_LE(f.bar->offset, 1.0 - f.bar->ratio + 1e-12) << c.what;
    }
}

TEST(CScrollerBar, ThumbIsNeverShorterThanFortyPixels) {
    CScrollerFixture f(ScrollerAttrs{{"is-show-real-range", "true"}});
    // Ratio 0.05 of 200 px is 10 px, but the thumb is drawn 40 px wide, so shownLength is 40 / 200
    // = 0.2.
    f.place(0.5, 0.05);
    EXPECT_DOUBLE_EQ(f.bar->ratio, 0.05);
    EXPECT_NEAR(f.bar->shownLength, 0.2, 1e-12);
    EXPECT_NEAR(f.bar->partRects[CScrollerBar::kPartThumb].width, 40.0, 1e-9);
    // The drawn thumb always covers the true range, which the mark shows as it is: 10 pixels.
    const double start = f.bar->partRects[CScrollerBar::kPartThumb].x;
    EXPECT_LE(start, 100.0);
    EXPECT_GE(start + 40.0, 110.0);
    // The mark sits at 0.5 × 200 = 100 with the true width of 10 px.
    EXPECT_NEAR(f.bar->clipRects6[5].x, 100.0, 1e-9);
    EXPECT_NEAR(f.bar->clipRects6[5].width, 10.0, 1e-9);
    // The clip records hold window pixels: the mark of a bar at (30, 40) starts at 130.
    f.bar->area->totalRect = CRect{30, 40, 200, 10};
    f.bar->layoutParts();
    ASSERT_EQ(f.bar->clipRects.size(), 8u);  // the view's two, five images, the mark
    EXPECT_EQ(f.bar->clipRects[7]->requestedRect.x, 130);
    EXPECT_EQ(f.bar->clipRects[7]->requestedRect.y, 44);
    EXPECT_EQ(f.bar->clipRects[7]->requestedRect.width, 10);
    // A bar shorter than 0.1 pixel ignores ratio changes.
    f.setLength(0.05);
    ASSERT_EQ(f.bar->setRatio(0.5, CScrollerBar::kAnchorCentre, true), nullptr);
    EXPECT_DOUBLE_EQ(f.bar->ratio, 0.05);
}

TEST(CScrollerBar, StripHiddenWhileEverythingIsVisible) {
    CScrollerFixture f;
    // Before any place() the strip is not shown; ratio 0.5 shows it and ratio 1.0 hides it again,
    // with the thumb filling all 200 px.
    EXPECT_FALSE(f.picture->isStateActive(CString("shown")));
    f.place(0.0, 0.5);
    EXPECT_TRUE(f.picture->isStateActive(CString("shown")));
    f.place(0.0, 1.0);
    EXPECT_FALSE(f.picture->isStateActive(CString("shown")));
    EXPECT_NEAR(f.bar->partRects[CScrollerBar::kPartThumb].width, 200.0, 1e-9);
    // A resizeable bar keeps its strip.
    CScrollerFixture g(ScrollerAttrs{{"is-resizeable", "true"}});
    EXPECT_TRUE(g.picture->isStateActive(CString("shown")));
    g.place(0.0, 0.5);
    g.place(0.0, 1.0);
    EXPECT_TRUE(g.picture->isStateActive(CString("shown")));
}

TEST(CScrollerBar, ChangesWithinTheToleranceTouchNothing) {
    CScrollerFixture f;
    f.place(0.5, 0.25);
    // Written to the view only, without updateScroller, so the bar still holds 0.5.
    ASSERT_EQ(f.list->setAttrDouble(CString("offset-x"), 0.3, true), nullptr);  // the view moved on its own
    // 1.0 + 1e-16 rounds to 1.0 in double, so this passes the bar's own offset and nothing is
    // written; the view stays at 0.3.
    ASSERT_EQ(f.bar->setOffset(0.5 * (1.0 + 1e-16), true, true), nullptr);
    EXPECT_DOUBLE_EQ(f.viewOffset(), 0.3);
    // A relative change of 1e-12 is written through, bringing the view back to about 0.5.
    ASSERT_EQ(f.bar->setOffset(0.5 * (1.0 + 1e-12), true, true), nullptr);
    EXPECT_NEAR(f.viewOffset(), 0.5, 1e-11);
}

TEST(CScrollerBar, SnapshotsGoBackAndForth) {
    for (const char* enabled : {"true", "false"}) {
        CScrollerFixture f(ScrollerAttrs{{"is-snapshots-enabled", enabled}});
        f.place(0.3, 0.4);
        // At (0.3, 0.4) the thumb spans 60..140 px, so x 190 is in the track after it. Disabled:
        // the press pages 0.3 + 0.9 × 0.4 = 0.66, limited to 1 − 0.4 = 0.6.
        f.mouse("mouse-press", 190, 5, {{"is-double-click", "true"}});
        f.mouse("mouse-release", 190, 5);
        const bool on = std::string(enabled) == "true";
        // Enabled: the whole content; disabled: an ordinary press in the track after the thumb pages.
        EXPECT_NEAR(f.bar->offset, on ? 0.0 : 0.6, 1e-12) << enabled;
        EXPECT_NEAR(f.bar->ratio, on ? 1.0 : 0.4, 1e-12) << enabled;
        // Enabled: a second double-click brings back the view saved by the first, (0.3, 0.4).
        f.mouse("mouse-press", 190, 5, {{"is-double-click", "true"}});
        f.mouse("mouse-release", 190, 5);
        if (on) {
            EXPECT_NEAR(f.bar->offset, 0.3, 1e-12);
            EXPECT_NEAR(f.bar->ratio, 0.4, 1e-12);
        }
    }
}

TEST(CScrollerBar, ParametersMirrorOffsetAndRatio) {
    CScrollerFixture f;
    CParamBridge* offsetBridge = f.tree.bridge("offset-bridge", "plugin.offset");
    CParamBridge* ratioBridge = f.tree.bridge("ratio-bridge", "plugin.ratio");
    CAudioParamInfo offsetInfo, ratioInfo;
    makeBridgeInfo(offsetInfo, "Offset", "real", 0.0, 1.0, true, {0.0});
    makeBridgeInfo(ratioInfo, "Ratio", "real", 0.0, 1.0, true, {1.0});
    // Each bridge gets its answer before its parameter is built on the bar.
    f.tree.client->answer("plugin.offset", offsetInfo, {0.0});
    f.tree.client->answer("plugin.ratio", ratioInfo, {1.0});
    CUIParam* offset = f.tree.param(f.bar, "ui-param-offset", {{"bridge", "ui.offset-bridge"}});
    CUIParam* ratio = f.tree.param(f.bar, "ui-param-ratio", {{"bridge", "ui.ratio-bridge"}});
    ASSERT_TRUE(f.bar->isAllActive);
    f.place(0.2, 0.5);
    // kAnchorEnd keeps the start at 0.2; the offset 0.6 then fits under 1 − 0.25 = 0.75.
    ASSERT_EQ(f.bar->setRatio(0.25, CScrollerBar::kAnchorEnd, true), nullptr);
    ASSERT_EQ(f.bar->setOffset(0.6, true, true), nullptr);
    EXPECT_NEAR(offset->getNormalized(0, -1)[0], 0.6, 1e-12);
    EXPECT_NEAR(ratio->getNormalized(0, -1)[0], 0.25, 1e-12);
    // Values arriving from the audio side move the view and the bar.
    f.tree.client->update(ratioBridge->listenId, 0, 0, {0.5}, true);
    f.tree.client->update(offsetBridge->listenId, 0, 0, {0.1}, true);
    EXPECT_NEAR(f.viewRatio(), 0.5, 1e-12);
    EXPECT_NEAR(f.viewOffset(), 0.1, 1e-12);
    EXPECT_NEAR(f.bar->offset, 0.1, 1e-12);
}

// A press in the track before the thumb (ratio 0.25, offset 0.5) pages 0.9 x 0.25 back at once, then, after
// 0.2 s, eight times a second until the thumb covers the pressed point; the pointer steers.
TEST(CScrollerBar, TrackPressPagesOnTheVirtualClock) {
    CScrollerFixture f;
    // With setRatio below, the bar is at offset 0.5, ratio 0.25: thumb at 100..150 px. The press
    // at x 2 pages back 0.9 × 0.25 = 0.225, to 0.275.
    f.place(0.5, 0.1);
    ASSERT_EQ(f.bar->setRatio(0.25, CScrollerBar::kAnchorEnd, true), nullptr);
    f.at(1.0);
    f.mouse("mouse-press", 2, 5, {{"button", "76"}});
    EXPECT_NEAR(f.bar->offset, 0.275, 1e-12);
    struct Tick {
        double time;
        double x;  // the pointer (a move when it changes)
        double offset;
    };
    // Traced: nothing before the 0.2 s hold (1.1, 1.19); at 1.201 one page to 0.05; 1.3 is too
    // soon after it; 1.33 gives 0.05 − 0.225, limited to 0, and the thumb at 0..50 px covers x 2,
    // so paging stops. After the move to 190 it pages forward: 0.225, 0.45, 0.675, then 0.9
    // limited to 0.75, where the thumb at 150..200 covers 190.
    const Tick ticks[] = {
        {1.1, 2, 0.275},    {1.19, 2, 0.275},  {1.201, 2, 0.05},
        {1.3, 2, 0.05},     {1.33, 2, 0.0},    {1.5, 2, 0.0},  // covers the pointer: stops
        {1.6, 190, 0.225},  {1.7, 190, 0.225}, {1.726, 190, 0.45},
        {1.86, 190, 0.675}, {1.99, 190, 0.75}, {2.2, 190, 0.75},
    };
    double x = 2;
    for (const Tick& t : ticks) {
        f.at(t.time);
        if (t.x != x) {
            x = t.x;
            f.mouse("mouse-move", x, 5, {{"button", "76"}});
        }
        // The tick is run by hand; the virtual time decides whether it pages.
        ASSERT_EQ(f.bar->runEvent(CString("scroll-timer")), nullptr);
        EXPECT_NEAR(f.bar->offset, t.offset, 1e-12) << t.time;
    }
    f.mouse("mouse-release", x, 5);
    // Releasing the button ends the automatic paging.
    EXPECT_FALSE(f.bar->isAutoScrolling);
}

TEST(CScrollerBar, PressesAndSteps) {
    struct Case {
        const char* what;
        const char* event;  // "mouse-press", "mouse-press-r" or "scroll-start"
        double x;           // pointer, or the "delta" of "scroll-start"
        double offset;      // starting offset, ratio 0.25
        const char* stepSize;
        double expected;
    };
    // The arrow step is step size × ratio: 0.1 × 0.25 = 0.025, so 0.5 becomes 0.525. A step size
    // of "0" also stops track paging.
    const Case cases[] = {
        {"right press in the track", "mouse-press-r", 2, 0.5, "0.1", 0.5},
        {"arrow down", "scroll-start", 1, 0.5, "0.1", 0.525},
        {"arrow up at the start", "scroll-start", -1, 0.0, "0.1", 0.0},
        {"no step size", "scroll-start", 1, 0.5, "0", 0.5},
        {"no step size, track", "mouse-press", 2, 0.5, "0", 0.5},
    };
    for (const Case& c : cases) {
        CScrollerFixture f(ScrollerAttrs{{"scroll-step-size", c.stepSize}});
        f.place(c.offset, 0.25);
        const double before = f.viewOffset();
        if (std::string(c.event) == "scroll-start") {
            CEventParams p;
            p.getOrAdd(CString("delta"))->value.setDouble(c.x);
            ASSERT_EQ(f.bar->runEvent(CString("scroll-start"), p), nullptr);
        } else {
            f.mouse(c.event, c.x, 5);
        }
        f.at(5.0);
        ASSERT_EQ(f.bar->runEvent(CString("scroll-timer")), nullptr);
        // Where the first event moved, the later tick adds one more step the same way, e.g. 0.525
        // + 0.025 = 0.55, limited to [0, 1 − 0.25].
        const double afterTick = c.expected == c.offset ? c.offset : c.expected + (c.x > 0 ? 0.1 : -0.1) * 0.25;
        EXPECT_NEAR(f.bar->offset, std::clamp(afterTick, 0.0, 0.75), 1e-12) << c.what;
        EXPECT_TRUE(std::isfinite(f.viewOffset())) << c.what;
        // Where nothing moved, the view's offset is not merely close but unchanged.
        if (c.expected == c.offset) EXPECT_DOUBLE_EQ(f.viewOffset(), before) << c.what;
    }
}

TEST(CScrollerBar, DraggingTheThumb) {
    struct Case {
        const char* what;
        bool vertical;
        bool resizeable;
        bool right;
        double move;  // pointer movement along the axis, in pixels
        double offset, ratio;
    };
    const Case cases[] = {
        {"pan", false, false, false, 20, 0.35, 0.25},
        {"not past the end", false, false, false, 500, 0.75, 0.25},
        {"not past the start", false, false, false, -500, 0.0, 0.25},
        {"right drag right zooms out", false, true, true, 20, 0.2, 0.35},
        {"right drag down zooms in", true, true, true, 20, 0.3, 0.15},
    };
    for (const Case& c : cases) {
        CScrollerFixture f(
            {{"is-vertical", c.vertical ? "true" : "false"}, {"is-resizeable", c.resizeable ? "true" : "false"}});
        // Reapplied after the constructor, whose attributes may have made the bar vertical.
        f.setLength(200.0);
        if (c.vertical) {
            // place() writes the x attributes, so the vertical case sets ratio-y and offset-y
            // itself.
            ASSERT_EQ(f.list->setAttrDouble(CString("ratio-y"), 0.25, true), nullptr);
            ASSERT_EQ(f.list->setAttrDouble(CString("offset-y"), 0.25, true), nullptr);
            ASSERT_EQ(f.list->updateScroller(), nullptr);
        } else {
            f.place(0.25, 0.25);
        }
        // At (0.25, 0.25) of 200 px the thumb spans 50..100 px.
        const double at = 75.0;  // inside the thumb at 50..100
        const char* button = c.right ? "82" : "76";
        f.mouse(c.right ? "mouse-press-r" : "mouse-press", c.vertical ? 5 : at, c.vertical ? at : 5);
        ASSERT_EQ(f.bar->dragPart, CScrollerBar::kPartThumb) << c.what;
        for (int step = 1; step <= 4; ++step) {
            // Four equal steps, e.g. a 20 px move goes to 80, 85, 90 and 95.
            const double p = at + c.move * step / 4;
            f.mouse("mouse-move", c.vertical ? 5 : p, c.vertical ? p : 5, {{"button", button}});
        }
        // A wheel turn during the drag changes nothing.
        const double offset = f.bar->offset;
        f.mouse("mouse-wheel", 5, 5, {{"delta", "1"}});
        EXPECT_DOUBLE_EQ(f.bar->offset, offset) << c.what;
        f.mouse(c.right ? "mouse-release-r" : "mouse-release", 5, 5);
        // A pan of 20 px is 20 / 200 = 0.1, giving 0.35; ±500 px is limited to 0.75 and 0. A right
        // drag keeps the centre 0.375: ratio 0.35 at offset 0.2, or 0.15 at 0.3.
        EXPECT_NEAR(f.bar->offset, c.offset, 1e-9) << c.what;
        EXPECT_NEAR(f.bar->ratio, c.ratio, 1e-9) << c.what;
    }
}

TEST(CScrollerBar, WheelScrollsHalfAVisiblePart) {
    CScrollerFixture f;
    // Half of ratio 0.2 is 0.1: delta 1 moves 0.5 to 0.4, and delta −2 moves it to 0.4 + 0.2 =
    // 0.6.
    f.place(0.5, 0.2);
    f.mouse("mouse-wheel", 5, 5, {{"delta", "1"}});
    EXPECT_NEAR(f.bar->offset, 0.4, 1e-12);
    f.mouse("mouse-wheel", 5, 5, {{"delta", "-2"}});
    EXPECT_NEAR(f.viewOffset(), 0.6, 1e-12);
    CScrollerFixture g(ScrollerAttrs{{"is-resizeable", "true"}});
    g.place(0.25, 0.5);
    // On a resizeable bar the wheel changes the ratio instead, here 0.5 to 0.6.
    g.mouse("mouse-wheel", 5, 5, {{"delta", "1"}});
    EXPECT_NEAR(g.bar->ratio, 0.6, 1e-12);
}

}  // namespace
}  // namespace qel::testing
