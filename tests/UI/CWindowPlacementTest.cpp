// Placement rules and worker counts, checked against the worked examples: alignment offsets, the pop-up
// flip, keeping windows on the work area, stored positions on one 1440 x 900 screen, and the worker caps.
#include <gtest/gtest.h>

#include "Core/CEventParams.h"
#include "UI/CInputState.h"
#include "UI/CWindowPlacement.h"

using namespace qel;

TEST(CWindowPlacement, AlignmentKeywordsAndOffsets)
{
    EXPECT_TRUE(isWindowAlignment(CString("bottom-local-center")));
    EXPECT_FALSE(isWindowAlignment(CString("top")));
    EXPECT_FALSE(isWindowAlignment(CString("Bottom")));
    CRect OA{40, 30, 100, 20}, ORA{0, 0, 622, 540}, SA{0, 0, 60, 80};
    // An opener 100 pixels wide and a window 60 wide: the left edge 20 pixels right of the base point.
    CAlignmentOffsets o = alignmentOffsets(CString("bottom-local-center"), OA, ORA, SA);
    EXPECT_EQ(o.ox + o.sx, 20.0);
    // "left": right edge on the opener window's left edge, tops level.
    o = alignmentOffsets(CString("left"), OA, ORA, SA);
    EXPECT_EQ(OA.x + o.ox + o.sx, -60.0);
    EXPECT_EQ(OA.y + OA.height + o.oy, 0.0);
    o = alignmentOffsets(CString("right"), OA, ORA, SA);
    EXPECT_EQ(OA.x + o.ox, 622.0);
    o = alignmentOffsets(CString("center"), OA, ORA, SA);
    EXPECT_EQ(OA.x + o.ox + o.sx, 311.0 - 30.0);
    EXPECT_EQ(OA.y + OA.height + o.oy + o.sy, 270.0 - 40.0);
    o = alignmentOffsets(CString("bottom"), OA, ORA, SA);
    EXPECT_EQ(o.ox + o.oy + o.sx + o.sy, 0.0);
}

TEST(CWindowPlacement, PopupFlipsOnlyWithRoomAbove)
{
    CRect W{0, 23, 1440, 877};
    double top = 0;
    EXPECT_TRUE(flipAboveOpener(600, 200, W, top));
    EXPECT_EQ(top, 400);
    EXPECT_FALSE(flipAboveOpener(250, 200, W, top));  // 50 < 73
    EXPECT_TRUE(flipAboveOpener(273, 200, W, top));
}

TEST(CWindowPlacement, ConstrainToTheWorkArea)
{
    CRect W{0, 23, 1440, 877};
    double x = 0, y = 0;
    EXPECT_FALSE(constrainToWorkArea(W, {100, 10, 0.81 * 1440, 100}, x, y));  // too wide to move
    ASSERT_TRUE(constrainToWorkArea(W, {100, 22, 300, 200}, x, y));          // top 1 point above
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 23);
    EXPECT_FALSE(constrainToWorkArea(W, {1440 - 100, 100, 300, 200}, x, y));  // two thirds beyond the right
    ASSERT_TRUE(constrainToWorkArea(W, {1440 - 99, 100, 300, 200}, x, y));
    EXPECT_EQ(x, 1140);
    EXPECT_FALSE(constrainToWorkArea(W, {100, 100, 300, 200}, x, y));
}

// A new window opens whole inside the work area, moved no further than needed; larger than the work area, its
// top-left stays on the work area's; a drop-down (vertical false) moves only sideways. Placements land on
// whole points, and one already inside (once rounded) is left alone.
TEST(CWindowPlacement, NewWindowsOpenInsideTheWorkArea)
{
    const CRect W{40, 23, 1400, 877};  // right edge 1440, bottom 900
    struct Case {
        const char* name;
        double x, y, w, h;
        bool vertical, moved;
        double wantX, wantY;
    } cases[] = {
        {"inside", 100, 100, 300, 200, true, false, 100, 100},
        {"inside, fractional", 100.4, 99.6, 300.5, 200, true, false, 100.4, 99.6},
        {"past the left edge", -99, 300, 300, 200, true, true, 40, 300},
        {"above the top", 200, 0, 300, 200, true, true, 200, 23},
        {"past the right and bottom", 1300, 800, 300, 200, true, true, 1140, 700},
        {"touching the right edge", 1140, 700, 300, 200, true, false, 1140, 700},
        {"one point past the right", 1141, 100, 300, 200, true, true, 1140, 100},
        {"wider and taller than the work area", -50, -10, 1500, 1000, true, true, 40, 23},
        {"fractional size past the right", 1200, 100, 300.6, 200, true, true, 1139, 100},
        {"drop-down past the bottom", 1300, 800, 300, 200, false, true, 1140, 800},
        {"drop-down past the left only", -5, 880, 300, 200, false, true, 40, 880},
        {"drop-down inside sideways", 100, 880, 300, 200, false, false, 100, 880},
    };
    for (const Case& c : cases) {
        double x = c.x, y = c.y;
        EXPECT_EQ(keepInsideWorkArea(W, c.w, c.h, c.vertical, x, y), c.moved) << c.name;
        EXPECT_EQ(x, c.wantX) << c.name;
        EXPECT_EQ(y, c.wantY) << c.name;
    }
    // Where it was put is settled: asked again, nothing moves.
    double x = -99, y = 950;
    ASSERT_TRUE(keepInsideWorkArea(W, 300.6, 200.4, true, x, y));
    EXPECT_FALSE(keepInsideWorkArea(W, 300.6, 200.4, true, x, y));
}

TEST(CWindowPlacement, StoredPositionsOnOneScreen)
{
    EXPECT_TRUE(windowPositionKey(CString("settings"), nullptr) == "winpos-settings");
    CString opener("plugin");
    EXPECT_TRUE(windowPositionKey(CString("presets"), &opener) == "winpos-plugin-presets");
    EXPECT_TRUE(formatWindowPosition(120.4, -44.5) == "120 -45");
    CRect M{0, 23, 1440, 877};
    struct Case {
        const char* stored;
        bool ok;
        double x, y;
    } cases[] = {{"100 200", true, 100, 200}, {"1300 200", true, 1140, 200}, {"100 5", true, 100, 23},
                 {"100", false, 0, 0}, {"1 2 3", false, 0, 0}};
    for (const Case& c : cases) {
        int32_t px = 0, py = 0;
        ASSERT_EQ(parseWindowPosition(CString(c.stored), px, py), c.ok) << c.stored;
        if (!c.ok)
            continue;
        double x = px, y = py;
        clampToMonitor(M, 300, 200, x, y);
        EXPECT_EQ(x, c.x) << c.stored;
        EXPECT_EQ(y, c.y) << c.stored;
    }
}

TEST(CWindowPlacement, WorkerCounts)
{
    struct Cap {
        int32_t processors, cap;
    } caps[] = {{1, 0}, {2, 0}, {4, 1}, {8, 2}, {16, 5}, {24, 8}, {64, 8}};
    for (const Cap& c : caps)
        EXPECT_EQ(renderWorkerCap(c.processors), c.cap) << c.processors;
    EXPECT_EQ(renderWorkerCount(8, 100, 200000), 0);
    EXPECT_EQ(renderWorkerCount(8, 1000, 1000000), 2);
    EXPECT_EQ(renderWorkerCount(1, 1000, 1000000), 1);
    EXPECT_EQ(renderWorkerCount(0, 100000, 100000000), 0);
    EXPECT_EQ(prepareWorkerCount(1.0e6, 0.0, 8, 100), 8);     // 43.75 -> limited
    EXPECT_EQ(prepareWorkerCount(20000, 10000, 8, 100), 1);   // (700000 + 140000) x 1.25e-6 = 1.05
    EXPECT_EQ(prepareWorkerCount(1.0e6, 0.0, 8, 3), 2);
    EXPECT_EQ(prepareWorkerCount(1.0e6, 0.0, 8, 0), 0);
}

TEST(CInputState, FromEventParameters)
{
    CInputState s;
    CEventParams p;
    p.getOrAdd("x")->value.setDouble(12.5);
    p.getOrAdd("y")->value.setDouble(-3);
    p.getOrAdd("is-button-l")->value.setInt(1);
    p.getOrAdd("is-shift")->value.setInt(1);
    s.setFromEventParams(p, true);
    EXPECT_EQ(s.refX, 12.5);
    EXPECT_FALSE(s.isButtonL);
    s.setFromEventParams(p, false);
    EXPECT_TRUE(s.isButtonL);
    EXPECT_TRUE(s.isShift);
    EXPECT_FALSE(s.isAlt);
    EXPECT_EQ(s.refY, -3);
}
