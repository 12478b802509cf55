// The drag engine and the global settings: the precision curves, clamp and overlap limits, axis locks,
// pointer hiding at the first update and the return of the pointer at the end (never in tablet mode), a
// linked drag, and a program move of the pointer restarting the delta origin.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UI/CDragInfo.h"
#include "UI/CGlobalSettings.h"
#include "WindowInputTestSupport.h"

namespace qel::testing {
namespace {

using Lines = std::vector<std::string>;

TEST(CGlobalSettings, PrecisionCurves) {
    struct Case {
        const char* attr;
        const char* value;
        double expected;
    };
    const std::vector<Case> cases = {
        {"drag-precision", "0", 0.05},           {"drag-precision", "0.8", 0.0021867},
        {"drag-precision", "1", 0.001},          {"mouse-wheel-precision", "0", 0.2},
        {"mouse-wheel-precision", "0.5", 0.0316228}, {"mouse-wheel-precision", "1", 0.005},
        {"shift-key-precision", "0", 2.0 / 3.0}, {"shift-key-precision", "0.5", 0.2581989},
        {"shift-key-precision", "1", 0.1},
    };
    registerWindowInputClasses();
    CTestRoot holder;
    auto* settings = dynamic_cast<CGlobalSettings*>(add(holder.root, "global-settings", "ui:global-settings"));
    ASSERT_NE(settings, nullptr);
    for (const Case& c : cases) {
        CErrorTrace* error = settings->setAttrString(CString(c.attr), CString(c.value), true);
        ASSERT_EQ(error, nullptr) << takeText(error);
        const double got = std::string(c.attr) == "drag-precision"          ? settings->dragPrecision
                           : std::string(c.attr) == "mouse-wheel-precision" ? settings->mouseWheelPrecision
                                                                            : settings->shiftKeyPrecision;
        EXPECT_NEAR(got, c.expected, 5e-8) << c.attr << " " << c.value;
    }
    CErrorTrace* error = settings->setAttrString(CString("frames-per-second"), CString("abc"), true);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(settings->framesPerSecond, 0);
    error = settings->setAttrString(CString("tablet-mode"), CString(""), true);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_FALSE(settings->isTabletMode);
}

TEST(CDragInfo, ClampModeStopsAtTheLimitAndComesBack) {
    CDragInfo drag;
    drag.isActive = false;
    drag.setAxisRange(-1000, 100);  // x axis: not vertical
    CDragItem& item = drag.items[0];
    item.posX = item.rawX = 60;
    struct Step {
        double dx, expectedDx, expectedPos;
    };
    // Raw 120: delta 40 to the limit; raw 110: nothing; raw 90: back inside at 80.
    const std::vector<Step> steps = {{60, 40, 100}, {-10, 0, 100}, {-20, -20, 80}};
    for (const Step& s : steps) {
        item.dx = s.dx;
        // The limits of one update, without a pointer: exactly what update applies after measuring.
        drag.isActive = true;
        drag.linkedDrag = nullptr;
        CDragInfo leader;
        leader.items[0].dx = s.dx;
        drag.linkedDrag = &leader;
        drag.update(false, false);
        drag.linkedDrag = nullptr;
        drag.isActive = false;
        EXPECT_DOUBLE_EQ(item.dx, s.expectedDx) << s.dx;
        EXPECT_DOUBLE_EQ(item.posX, s.expectedPos) << s.dx;
    }
}

TEST(CDragInfo, OverlapLimitsAndCurrentValue) {
    CDragInfo drag;
    drag.setOverlapLimits(CRect{0, 0, 100, 100}, CRect{10, 10, 20, 20});
    EXPECT_EQ(drag.minX, -30.0);
    EXPECT_EQ(drag.minY, -30.0);
    EXPECT_EQ(drag.maxX, 90.0);
    EXPECT_EQ(drag.maxY, 90.0);
    EXPECT_TRUE(drag.hasMinX && drag.hasMinY && drag.hasMaxX && drag.hasMaxY);
    drag.items[0].posX = 0.0;
    EXPECT_EQ(drag.limitToCurrentValue(), 0.0);
    EXPECT_TRUE(drag.hasMinX);
    EXPECT_FALSE(drag.hasMaxX);
    EXPECT_FALSE(drag.isClampMode);
}

struct DragFixture : CInputFixture {
    DragFixture() {
        settings = dynamic_cast<CGlobalSettings*>(add(tree.ui, "global-settings", "ui:global-settings"));
        view = tree.view("ui.main.a");
        pointer().calls.clear();
    }
    static platform::COffscreenPointer& pointer() { return platform::offscreenPointer(); }
    // A routed pointer move to screen (x, y).
    void moveTo(double x, double y) { run(main, "mouse-move", {{"x", x}, {"y", y}}); }
    CGlobalSettings* settings = nullptr;
    CView* view = nullptr;
};

TEST(CDragInfo, HidesAtTheFirstUpdateAndPutsThePointerBack) {
    DragFixture f;
    f.moveTo(120, 70);
    CDragInfo drag;
    ASSERT_EQ(drag.startDrag(f.view, nullptr, false, true, true), nullptr);
    EXPECT_EQ(drag.startPoint.x, 20.0);
    EXPECT_TRUE(f.pointer().calls.empty());  // not hidden at the start
    f.moveTo(125, 68);
    drag.update(false, true);
    EXPECT_DOUBLE_EQ(drag.items[0].dx, 5.0);
    EXPECT_DOUBLE_EQ(drag.items[0].dy, -2.0);
    EXPECT_EQ(f.pointer().calls, Lines{"hide"});
    drag.update(false, true);  // the pointer rests: no delta, position kept
    EXPECT_EQ(drag.items[0].dx, 0.0);
    EXPECT_DOUBLE_EQ(drag.items[0].posX, 5.0);
    // Fine mode at the default Shift setting.
    ASSERT_EQ(f.settings->setAttrString(CString("shift-key-precision"), CString("0.5"), true), nullptr);
    f.moveTo(135, 68);
    drag.update(true, true);
    EXPECT_NEAR(drag.items[0].dx, 10 * 0.2581989, 1e-6);
    // A program move of the pointer restarts the delta origin.
    f.run(f.main, "move-mouse-cursor", {{"x", 300}, {"y", 300}});
    drag.update(false, true);
    EXPECT_EQ(drag.items[0].dx, 0.0);
    drag.endDrag();
    EXPECT_EQ(f.pointer().calls, (Lines{"hide", "warp 300 300", "warp 120 70", "show"}));
    EXPECT_EQ(f.tree.shared->inputState.hideCount, 0);
    EXPECT_TRUE(f.tree.shared->inputState.hidUpdateHandlers.empty());
}

TEST(CDragInfo, TabletModeNeverHidesMovesOrWraps) {
    DragFixture f;
    ASSERT_EQ(f.settings->setAttrString(CString("tablet-mode"), CString("true"), true), nullptr);
    f.moveTo(120, 70);
    CDragInfo drag;
    ASSERT_EQ(drag.startDrag(f.view, nullptr, true, true, true), nullptr);
    f.moveTo(1430, 70);
    drag.update(false, false);
    drag.wrapCursor();
    drag.restoreCursor();
    drag.centerCursorInRect(CRect{0, 0, 10, 10});
    drag.endDrag();
    EXPECT_TRUE(f.pointer().calls.empty());
}

TEST(CDragInfo, LinkedDragMirrorsAndLocksKeepTheirSnapshots) {
    DragFixture f;
    f.moveTo(120, 70);
    CDragInfo leader;
    CDragInfo follower;
    ASSERT_EQ(leader.startDrag(f.view, nullptr, false, false, false), nullptr);
    ASSERT_EQ(follower.startDrag(f.view, &leader, false, false, false), nullptr);
    follower.setAxisRange(-5, 5);
    f.moveTo(130, 75);
    leader.update(false, false);
    follower.update(false, false);
    EXPECT_EQ(follower.items[0].dx, 5.0);  // the leader's 10, clamped by the follower's own range
    EXPECT_EQ(follower.items[0].dy, 5.0);
    EXPECT_EQ(follower.items[0].posX, 5.0);
    // Locks: x snapshots its position, y returns to its start.
    leader.setLockX(true, false);
    leader.setLockY(true, true);
    f.moveTo(140, 90);
    leader.update(false, false);
    EXPECT_EQ(leader.items[0].posX, 10.0);
    EXPECT_EQ(leader.items[0].posY, 0.0);
    leader.setLockX(false, false);
    f.moveTo(150, 90);
    leader.update(false, false);
    EXPECT_EQ(leader.items[0].posX, 20.0);
    EXPECT_EQ(f.tree.shared->inputState.hidUpdateHandlers.size(), 2u);
}

}  // namespace
}  // namespace qel::testing
