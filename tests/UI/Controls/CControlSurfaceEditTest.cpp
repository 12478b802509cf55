// Editing on the control surface: flushes write runs of consecutive elements, points are added, removed and
// reset under named undo steps the interface client sees, band widths snap to the nearest band, freeform
// drawing resamples and thins an xy list, and notifications are held for a gesture and released once.
#include <cmath>

#include "ControlSurfaceTestSupport.h"

namespace qel::testing {
namespace {

// Count mode: band count (max 8), frequency 20..20000, gain -12..12, width 0..4 per band.
struct CEditFixture {
    // Builds four bridged parameters with eight elements each, then loads one editable layer bound
    // to them. The count argument becomes the layer's point count, so only the first count
    // elements are live points. The unhold-time of 0.2 comes back as the unhold timer's interval
    // in the hold test.
    explicit CEditFixture(double count = 5.0) {
        rig.bridge("count-bridge", "Bands", 0.0, 8.0, {count});
        rig.bridge("freq-bridge", "Frequency", 20.0, 20000.0, {100.0, 200.0, 300.0, 400.0, 500.0, 600.0, 700.0, 800.0});
        rig.bridge("gain-bridge", "Gain", -12.0, 12.0, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0});
        rig.bridge("bw-bridge", "Width", 0.0, 4.0, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, "real", {1.0});
        const std::string error = rig.load(R"(<test:control-surface name="s" is-root-view="true"
              color-swatch="ui.swatch" interface-client="ui.client" interval-timer-tag="ui:interval-timer"
              unhold-time="0.2" is-snap-add-band="true">
              <ui:control-surface-layer name="bands" is-editable="true">
                <ui:ui-param name="ui-param-count" bridge="ui.count-bridge"/>
                <ui:ui-param name="ui-param-x" bridge="ui.freq-bridge"/>
                <ui:ui-param name="ui-param-y" bridge="ui.gain-bridge"/>
                <ui:ui-param name="ui-param-bw" bridge="ui.bw-bridge"/>
              </ui:control-surface-layer>
            </test:control-surface>)",
                                           "edit");
        EXPECT_EQ(error, "");
        surface = rig.find<CSurfaceProbe>("s");
        // Loading already sends messages and records undo steps, so both are cleared. Each test
        // then counts only the writes and steps its own calls make.
        rig.tree.client->clearSent();
        rig.tree.client->history.clear();
    }
    CSurfaceLayerData& layer() { return *surface->layers.at(0); }
    // Reads the first component of element e as a plain value in the bridge's own range, such as
    // hertz or decibels. getNormalized gives the 0..1 position instead.
    double plain(CUIParam* p, int32_t e) { return p->getValue(e, -1)[0]; }
    CSurfaceRig rig;
    CSurfaceProbe* surface = nullptr;
};

// A flush writes one change for each run of consecutive dirty indices, on both the x and y
// bridges. The count bridge gets none. With {2, 3, 4, 7} the runs are 2..4 and 7, so there are 2
// writes. {7, 2, 4, 3, 3} is the same set out of order with a duplicate, so it also gives 2. {0,
// 2, 4, 6} has no neighbours, so it gives 4.
TEST(CControlSurfaceEdit, FlushWritesOneRunPerConsecutiveElements) {
    CEditFixture f(8.0);
    ASSERT_NE(f.surface, nullptr);
    ASSERT_EQ(f.layer().pointCount, 8);
    struct Case {
        std::vector<int32_t> dirty;
        int writes;
    };
    const Case cases[] = {{{}, 0}, {{2, 3, 4, 7}, 2}, {{7, 2, 4, 3, 3}, 2}, {{0, 2, 4, 6}, 4}, {{5}, 1}};
    for (const Case& c : cases) {
        // Only the sent log is cleared between cases. Values written in earlier cases stay, which
        // is why each case only checks its own dirty indices.
        f.rig.tree.client->clearSent();
        for (int32_t i : c.dirty) {
            // rawY 0.75 on the -12..12 gain range maps to -12 + 24 * 0.75 = 6 dB, which is the
            // value checked after the flush.
            f.layer().pointAt(i).rawY = 0.75;
            f.surface->markPointDirty(CSurfacePointRef{0, i});
        }
        // nullptr is the success result that every edit call in these tests is held to.
        ASSERT_EQ(f.surface->flushPendingChanges(), nullptr);
        EXPECT_EQ(f.rig.changesOf("gain-bridge"), c.writes) << c.dirty.size();
        EXPECT_EQ(f.rig.changesOf("freq-bridge"), c.writes) << c.dirty.size();
        EXPECT_EQ(f.rig.changesOf("count-bridge"), 0);
        for (int32_t i : c.dirty) EXPECT_NEAR(f.plain(f.layer().paramY, i), 6.0, 1e-9) << i;
    }
}

// Each pending move carries an x and y delta, a flag per axis and the point it applies to. The
// flush applies the deltas in normalized units and then empties the queue.
TEST(CControlSurfaceEdit, PendingMovesHonourEachAxisFlag) {
    CEditFixture f;
    const double x0 = f.layer().paramX->getNormalized(1, -1)[0];
    const double y0 = f.layer().paramY->getNormalized(1, -1)[0];
    f.surface->pendingMoves.push_back({0.1, 0.2, false, true, CSurfacePointRef{0, 1}});
    // With the default count of 5, index 9 is past the last point. The flush skips it and still
    // returns success.
    f.surface->pendingMoves.push_back({0.5, 0.5, true, true, CSurfacePointRef{0, 9}});  // no such point
    ASSERT_EQ(f.surface->flushPendingChanges(), nullptr);
    EXPECT_DOUBLE_EQ(f.layer().paramX->getNormalized(1, -1)[0], x0);  // fixed axis stays
    EXPECT_NEAR(f.layer().paramY->getNormalized(1, -1)[0], y0 + 0.2, 1e-12);
    EXPECT_TRUE(f.surface->pendingMoves.empty());
}

// A plot of 100 by 100 makes view coordinates divide straight into normalized positions. The y
// axis is flipped: view y 25 is normalized 0.75, which is 6 dB.
TEST(CControlSurfaceEdit, AddRemoveAndResetMakeNamedUndoSteps) {
    CEditFixture f;
    CSurfaceLayerData& l = f.layer();
    CSurfaceProbe* s = f.surface;
    s->plotWidth = 100.0;
    s->plotHeight = 100.0;
    // Adding at view (50, 25): x 0.5, y 0.75 becomes element 5 and the count 6, one undo step.
    ASSERT_EQ(s->addPoint(0, false, -1, 50.0, 25.0), nullptr);
    EXPECT_EQ(l.pointCount, 6);
    EXPECT_EQ(s->addedPoint, (CSurfacePointRef{0, 5}));
    // x 0.5 on the linear 20..20000 Hz range is 20 + 19980 * 0.5 = 10010 Hz.
    EXPECT_NEAR(f.plain(l.paramX, 5), 20.0 + 19980.0 * 0.5, 1e-6);
    EXPECT_NEAR(f.plain(l.paramY, 5), 6.0, 1e-9);
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Control point add (1)"}));
    // Both branches of the condition read paramCount, so this checks that the count parameter's
    // element 0 now holds 6.
    EXPECT_EQ(f.plain(l.paramSel == nullptr ? l.paramCount : l.paramCount, 0), 6.0);

    // Removing point 2 of 6: the last point moves into the hole, the count drops.
    f.rig.tree.client->history.clear();
    // The values of the last point, element 5, are saved before removal. The removal copies them
    // into the emptied slot 2 instead of shifting elements 3..5 down.
    const double lastX = f.plain(l.paramX, 5), lastY = f.plain(l.paramY, 5);
    // The fourth argument is the commit flag. With true, the removal closes its own undo step.
    ASSERT_EQ(s->removePoint(CSurfacePointRef{0, 2}, false, -1, true, nullptr), nullptr);
    EXPECT_EQ(l.pointCount, 5);
    EXPECT_DOUBLE_EQ(f.plain(l.paramX, 2), lastX);
    EXPECT_DOUBLE_EQ(f.plain(l.paramY, 2), lastY);
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Control point remove (1)"}));

    // Removing without commit joins the next committed step: two removals, one step.
    f.rig.tree.client->history.clear();
    // Without commit the first removal records no step of its own. After both removals the count
    // goes from 5 to 3 under a single entry.
    ASSERT_EQ(s->removePoint(CSurfacePointRef{0, 0}, false, -1, false, nullptr), nullptr);
    ASSERT_EQ(s->removePoint(CSurfacePointRef{0, 0}, false, -1, true, nullptr), nullptr);
    EXPECT_EQ(l.pointCount, 3);
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Control point remove (1)"}));
}

// A count of 8 is both the bridge's maximum and the number of elements. An add here leaves
// everything untouched: no new point, no count write and no undo step.
TEST(CControlSurfaceEdit, AddingStopsAtTheLargestCount) {
    CEditFixture f(8.0);
    f.surface->plotWidth = f.surface->plotHeight = 100.0;
    ASSERT_EQ(f.surface->addPoint(0, false, -1, 50.0, 50.0), nullptr);
    EXPECT_EQ(f.layer().pointCount, 8);
    EXPECT_EQ(f.surface->addedPoint, f.surface->noPoint);
    EXPECT_EQ(f.rig.changesOf("count-bridge"), 0);
    EXPECT_TRUE(f.rig.tree.client->history.empty());
}

// snapBandwidth measures the distance from x to the active band in octaves. Going by the cases:
// 2000 Hz from a band at 1000 Hz is 1 octave, and 1000 * sqrt(2) is 0.5. 500 Hz is also 1, so the
// distance counts in both directions. 1050 Hz, about 0.07 octaves, comes back as 0.25. 19000 Hz,
// about 4.25 octaves and past the 0..4 width range, gives back the passed default 2.5.
TEST(CControlSurfaceEdit, SnappedBandWidthInOctaves) {
    CEditFixture f;
    CSurfaceLayerData& l = f.layer();
    auto xAt = [](double hz) { return (hz - 20.0) / 19980.0; };  // linear converter, no range
    // Filter mode 0 marks a band as off. With every band off there is nothing to snap to, and the
    // default is returned unchanged.
    for (int i = 0; i < l.pointCount; ++i) l.pointAt(i).filterMode = 0;
    EXPECT_DOUBLE_EQ(f.surface->snapBandwidth(0, xAt(2000.0), 2.5), 2.5);  // no active band
    l.pointAt(1).filterMode = 1;
    l.pointAt(1).x = xAt(1000.0);
    struct Case {
        double hz;
        double octaves;
    };
    for (const Case& c : {Case{2000.0, 1.0}, Case{1000.0 * std::sqrt(2.0), 0.5}, Case{19000.0, 2.5},
                          Case{1050.0, 0.25}, Case{500.0, 1.0}})
        EXPECT_NEAR(f.surface->snapBandwidth(0, xAt(c.hz), 2.5), c.octaves, 1e-9) << c.hz;
}

// A reset with no parameters records a fixed step name. With a title and a group it records the
// title and the client's name for that group, so group 1 named B gives "Bands (B) reset".
TEST(CControlSurfaceEdit, ResetUnderTheReportedStep) {
    CEditFixture f;
    CEventParams params;
    ASSERT_EQ(f.surface->runEvent(CString("reset"), params), nullptr);
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Control surface reset"}));
    f.rig.tree.client->history.clear();
    // groupNames is the client's table that the reset looks up the group number in. Without this
    // entry there would be no name to put in brackets.
    f.rig.tree.client->groupNames[1] = "B";
    params.getOrAdd("title")->value.setString(CString("Bands"));
    params.getOrAdd("group")->value.setInt(1);
    ASSERT_EQ(f.surface->runEvent(CString("reset"), params), nullptr);
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Bands (B) reset"}));
}

// While changes are held, host updates are kept and not applied to points. Starting the unhold
// timer schedules their release after the 0.2 s hold.
TEST(CControlSurfaceEdit, HeldNotificationsAreReleasedOnceByTheTimer) {
    CEditFixture f;
    CSurfaceProbe* s = f.surface;
    CSurfaceLayerData& l = f.layer();
    const int32_t gain = f.rig.listenId("gain-bridge");
    s->holdParamChanges();
    f.rig.tree.client->update(gain, 0, 3, {12.0}, false);  // a host change during the gesture
    // Gain 4 on -12..12 is normalized (4 + 12) / 24 = 4/24 + 0.5, the value element 3 had before
    // the held update to 12.
    EXPECT_NEAR(l.pointAt(3).y, 4.0 / 24.0 + 0.5, 1e-12);  // still the value before
    ASSERT_EQ(s->startUnholdTimer(), nullptr);
    CObject* timer = s->holdTimer.resolve();
    ASSERT_NE(timer, nullptr);
    EXPECT_DOUBLE_EQ(timer->getAttrDouble("interval"), 0.2);
    // A second press within the hold: the held changes stay; the next release dispatches them at once.
    s->holdParamChanges();
    ASSERT_EQ(s->startUnholdTimer(), nullptr);
    // 12 dB is the top of the range, so the released update puts element 3 at y 1.0.
    EXPECT_DOUBLE_EQ(l.pointAt(3).y, 1.0);
    // The timer is still there after pending work is drained. Only its own tick ends it.
    CSurfaceRig::drain();
    timer = s->holdTimer.resolve();
    ASSERT_NE(timer, nullptr);
    // The tick releases inside the timer's own event; the timer goes after it returned and ticks no more.
    f.rig.tree.client->update(gain, 0, 4, {-12.0}, false);  // not held any more: read at once
    EXPECT_DOUBLE_EQ(l.pointAt(4).y, 0.0);
    s->holdParamChanges();
    f.rig.tree.client->update(gain, 0, 4, {12.0}, false);
    // Firing the tick by hand releases the held update to 12 dB. It also drops the surface's
    // reference to the timer, so later holds no longer depend on it.
    ASSERT_EQ(timer->fireEvent(CString("tick"), false), nullptr);
    EXPECT_DOUBLE_EQ(l.pointAt(4).y, 1.0);
    EXPECT_EQ(s->holdTimer.resolve(), nullptr);
    s->holdParamChanges();
    f.rig.tree.client->update(gain, 0, 4, {0.0}, false);
    // The old timer still exists and can be fired, but the surface no longer listens to it. The
    // held update to 0 stays unapplied, and y stays 1.0.
    ASSERT_EQ(timer->fireEvent(CString("tick"), false), nullptr);  // no longer heard
    EXPECT_DOUBLE_EQ(l.pointAt(4).y, 1.0);
    CSurfaceRig::drain();
    // Once pending work runs, the unhold-timer child is gone from the surface.
    EXPECT_EQ(s->findChild(CString("unhold-timer")), nullptr);
}

// The timer tag alone creates nothing. A positive update-fps creates the timer, and a later
// positive value retunes the same object. A value of 0 or below removes both the reference and the
// child.
TEST(CControlSurfaceEdit, UpdateTimerFollowsUpdateFps) {
    CEditFixture f;
    CSurfaceProbe* s = f.surface;
    ASSERT_EQ(s->setAttrString(CString("timer-tag"), CString("ui:update-timer"), false), nullptr);
    EXPECT_EQ(s->updateTimer.resolve(), nullptr);
    ASSERT_EQ(CViewTree::set(s, "update-fps", "15"), "");
    CObject* timer = s->updateTimer.resolve();
    ASSERT_NE(timer, nullptr);
    ASSERT_EQ(CViewTree::set(s, "update-fps", "30"), "");
    EXPECT_EQ(s->updateTimer.resolve(), timer);
    EXPECT_EQ(timer->getAttrInt("fps"), 30);
    for (const char* off : {"0", "-1"}) {
        ASSERT_EQ(CViewTree::set(s, "update-fps", off), "");
        EXPECT_EQ(s->updateTimer.resolve(), nullptr) << off;
        EXPECT_EQ(s->findChild(CString("update-timer")), nullptr) << off;
    }
}

// Simple-xy mode: one xy list with its freeform drawing switch.
struct CXYFixture {
    // Sets up an xy list parameter with a default pair of (0.0, 0.5). A replacing change with two
    // values per element then loads the given pairs into its listener before the surface loads.
    // The layer is sorted, and the surface runs in simple-xy mode with min/max ignored.
    explicit CXYFixture(const std::vector<double>& pairs) {
        rig.tree.bridge("xy-bridge", "plugin.xy-bridge");
        rig.infos.emplace_back(new CAudioParamInfo());
        makeXYBridgeInfo(*rig.infos.back(), "Curve", {0.0, 0.5});
        rig.tree.client->answer("plugin.xy-bridge", *rig.infos.back(), {});
        // The change only points at the value array, so a local copy is kept alive until
        // onParamChange returns.
        std::vector<double> values = pairs;
        CAudioParamChange change;
        change.elementSize = 2;
        // Each element is one x,y pair, so four doubles make a count of 2.
        change.count = static_cast<int32_t>(values.size() / 2);
        change.isReplacing = true;
        change.values = values.data();
        rig.tree.client->listeners[rig.listenId("xy-bridge")]->onParamChange(change);
        rig.bridge("ff-bridge", "Freeform", 0.0, 1.0, {0.0});
        const std::string error = rig.load(R"(<test:control-surface name="s" is-root-view="true"
              color-swatch="ui.swatch" interface-client="ui.client" is-simple-xy-param-mode="true"
              is-simple-xy-ignore-minmax="true">
              <ui:control-surface-layer name="curve" is-editable="true" is-sorted="true">
                <ui:ui-param name="ui-param-xy" bridge="ui.xy-bridge"/>
                <ui:ui-param name="ui-param-freeform-drawing" bridge="ui.ff-bridge"/>
              </ui:control-surface-layer>
            </test:control-surface>)",
                                           "xy");
        EXPECT_EQ(error, "");
        surface = rig.find<CSurfaceProbe>("s");
        rig.tree.client->history.clear();
    }
    CSurfaceLayerData& layer() { return *surface->layers.at(0); }
    CUIParamValue pair(int32_t i) { return layer().paramXY->getNormalized(i, -1); }
    CSurfaceRig rig;
    CSurfaceProbe* surface = nullptr;
};

// Turning freeform on resamples the two-point ramp into 60 elements at evenly spaced x, i / 59 for
// i = 0..59, and records one named undo step. Turning it off thins a straight line back to its two
// ends.
TEST(CControlSurfaceEdit, FreeformOnResamplesAndOffThinsTheRow) {
    CXYFixture f({0.0, 0.0, 1.0, 1.0});
    ASSERT_NE(f.surface, nullptr);
    ASSERT_EQ(f.layer().pointCount, 2);
    ASSERT_EQ(f.surface->setFreeformDrawing(0, true), nullptr);
    ASSERT_EQ(f.layer().paramXY->getElementCount(-1), 60);
    for (int i = 0; i < 60; ++i) EXPECT_DOUBLE_EQ(f.pair(i)[0], i / 59.0) << i;
    EXPECT_TRUE(f.layer().isFreeformDrawing);
    EXPECT_EQ(f.layer().pointCount, 60);
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Freeform drawing mode toggle (1)"}));
    // Asking for the state the layer is in commits nothing.
    ASSERT_EQ(f.surface->setFreeformDrawing(0, true), nullptr);
    EXPECT_EQ(f.rig.tree.client->history.size(), 1u);
    // A straight ramp thins to its two ends.
    ASSERT_EQ(f.surface->setFreeformDrawing(0, false), nullptr);
    ASSERT_EQ(f.layer().paramXY->getElementCount(-1), 2);
    EXPECT_DOUBLE_EQ(f.pair(0)[0], 0.0);
    EXPECT_DOUBLE_EQ(f.pair(1)[0], 1.0);
}

// Thinning drops a middle point when it lies close to the line joining its neighbours. (0.5, 1) is
// far above the line from (0, 0) to (1, 0), so it stays. (0.5, 0.52) is 0.02 off the diagonal, so
// it goes. When both neighbours are the same point there is no line, and the middle point is kept.
TEST(CControlSurfaceEdit, ThinningKeepsCornersAndPointsBetweenCoincidingNeighbours) {
    struct Case {
        const char* what;
        std::vector<double> pairs;
        int remaining;
    };
    const Case cases[] = {
        {"corner stays", {0.0, 0.0, 0.5, 1.0, 1.0, 0.0}, 3},
        {"near-line point goes", {0.0, 0.0, 0.5, 0.52, 1.0, 1.0}, 2},
        {"coinciding neighbours keep the middle", {0.2, 0.2, 0.5, 0.2, 0.2, 0.2}, 3},
    };
    for (const Case& c : cases) {
        CXYFixture f(c.pairs);
        // Setting the flag directly skips the resampling that switching freeform on would do.
        // Switching it off then thins the given pairs exactly as listed.
        f.layer().isFreeformDrawing = true;
        ASSERT_EQ(f.surface->setFreeformDrawing(0, false), nullptr) << c.what;
        EXPECT_EQ(f.layer().paramXY->getElementCount(-1), c.remaining) << c.what;
    }
}

// A layer without an xy list, or one whose freeformPointCount is set to 1, refuses freeform mode.
// The flag stays off, no step is recorded and the list keeps its elements.
TEST(CControlSurfaceEdit, FreeformWithoutItsParametersChangesNothing) {
    CEditFixture f;
    ASSERT_EQ(f.surface->setFreeformDrawing(0, true), nullptr);
    EXPECT_FALSE(f.layer().isFreeformDrawing);
    EXPECT_TRUE(f.rig.tree.client->history.empty());
    CXYFixture xy({0.0, 0.0, 1.0, 1.0});
    xy.layer().freeformPointCount = 1;
    ASSERT_EQ(xy.surface->setFreeformDrawing(0, true), nullptr);
    EXPECT_FALSE(xy.layer().isFreeformDrawing);
    EXPECT_EQ(xy.layer().paramXY->getElementCount(-1), 2);
}

// Sorting by x moves (0.6, 0.1) from first to last, giving the order 0.2, 0.20002, 0.6. The
// selection, which held element 0, has to follow the point to its new index 2.
TEST(CControlSurfaceEdit, SortedXYWriteKeepsPointsOnOneKeyApart) {
    CXYFixture f({0.6, 0.1, 0.2, 0.2, 0.20002, 0.3});
    ASSERT_EQ(f.layer().pointCount, 3);
    f.surface->selection->add(CSurfacePointRef{0, 0}, true);
    ASSERT_EQ(f.surface->writeSortedXYPoints(0, true, -1, nullptr), nullptr);
    ASSERT_EQ(f.layer().paramXY->getElementCount(-1), 3);
    // 0.2 and 0.20002 share key 2000: the later one takes 2001 and stays a point of its own.
    EXPECT_DOUBLE_EQ(f.pair(0)[0], 0.2);
    EXPECT_DOUBLE_EQ(f.pair(1)[0], 0.20002);
    EXPECT_DOUBLE_EQ(f.pair(2)[0], 0.6);
    EXPECT_EQ(f.surface->selection->selected, (std::vector<CSurfacePointRef>{{0, 2}}));  // re-pointed
}

// A fresh fixture per case starts the middle point at (0.5, 0.2). Only the flagged axes move by
// 0.1, so true,false gives (0.6, 0.2) and false,false leaves the point where it was.
TEST(CControlSurfaceEdit, PendingMovesOnAnXYListKeepAFixedAxis) {
    struct Case {
        bool moveX, moveY;
        double x, y;
    };
    for (const Case& c : {Case{true, false, 0.6, 0.2}, Case{false, true, 0.5, 0.3}, Case{true, true, 0.6, 0.3},
                          Case{false, false, 0.5, 0.2}}) {
        CXYFixture f({0.0, 0.0, 0.5, 0.2, 1.0, 0.0});
        f.surface->isSimpleXYParamMode = false;  // no re-sorting: the element stays where it is
        f.surface->pendingMoves.push_back({0.1, 0.1, c.moveX, c.moveY, CSurfacePointRef{0, 1}});
        ASSERT_EQ(f.surface->flushPendingChanges(), nullptr);
        EXPECT_NEAR(f.pair(1)[0], c.x, 1e-12) << c.moveX << c.moveY;
        EXPECT_NEAR(f.pair(1)[1], c.y, 1e-12) << c.moveX << c.moveY;
    }
}

// In simple-xy mode the two end points cannot be removed. Removing one resets its y to the xy
// default of 0.5, keeps all 3 elements and records no undo step. Removing the middle point does
// drop the count to 2.
TEST(CControlSurfaceEdit, SimpleXYEndPointsResetInsteadOfGoing) {
    CXYFixture f({0.0, 0.9, 0.5, 0.9, 1.0, 0.9});
    f.surface->plotWidth = f.surface->plotHeight = 100.0;
    ASSERT_EQ(f.surface->removePoint(CSurfacePointRef{0, 0}, false, -1, true, nullptr), nullptr);
    EXPECT_EQ(f.layer().paramXY->getElementCount(-1), 3);
    EXPECT_DOUBLE_EQ(f.pair(0)[1], 0.5);  // the xy default's y
    EXPECT_TRUE(f.rig.tree.client->history.empty());
    ASSERT_EQ(f.surface->removePoint(CSurfacePointRef{0, 1}, false, -1, true, nullptr), nullptr);
    EXPECT_EQ(f.layer().paramXY->getElementCount(-1), 2);
    // Adding only strictly between the ends: 0.05 % of the width from the first point is too close.
    ASSERT_EQ(f.surface->addPoint(0, false, -1, 0.05, 50.0), nullptr);
    EXPECT_EQ(f.layer().paramXY->getElementCount(-1), 2);
    ASSERT_EQ(f.surface->addPoint(0, false, -1, 0.15, 50.0), nullptr);
    EXPECT_EQ(f.layer().paramXY->getElementCount(-1), 3);
    EXPECT_EQ(f.surface->addedPoint, (CSurfacePointRef{0, 1}));
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// Three bands with filter types 3, 0 (never typed) and 2 (switched off earlier: previous 2, current 0).
struct CFilterTypeFixture {
    // Builds three bands whose mode and previous mode sit in separate bridges, with a manual value
    // list for the filter types. A counter listens for the surface's band-mode-changed events, so
    // each test can count mode changes next to undo steps.
    CFilterTypeFixture() {
        rig.bridge("count-bridge", "Bands", 0.0, 8.0, {3.0});
        rig.bridge("freq-bridge", "Frequency", 20.0, 20000.0, {100.0, 5000.0, 300.0});
        rig.bridge("mode-bridge", "Filter mode", 0.0, 10.0, {3.0, 0.0, 0.0});
        rig.bridge("prev-bridge", "Previous mode", 0.0, 10.0, {0.0, 0.0, 2.0});
        const std::string error = rig.load(R"(<ui:value-list-manual name="types"/>
            <test:control-surface name="s" is-root-view="true" color-swatch="ui.swatch"
              interface-client="ui.client" add-band-auto-types="20,1000,4">
              <ui:control-surface-layer name="bands" is-editable="true" filter-mode-value-list="^^types">
                <ui:ui-param name="ui-param-count" bridge="ui.count-bridge"/>
                <ui:ui-param name="ui-param-x" bridge="ui.freq-bridge"/>
                <ui:ui-param name="ui-param-filter-mode" bridge="ui.mode-bridge"/>
                <ui:ui-param name="ui-param-prev-filter-mode" bridge="ui.prev-bridge"/>
              </ui:control-surface-layer>
            </test:control-surface>)",
                                           "types");
        EXPECT_EQ(error, "");
        surface = rig.find<CSurfaceProbe>("s");
        counter = rig.tree.build<CEventCounter>(rig.tree.ui, "test:counter", "counter", {});
        counter->listenObject(surface->getFullName(), CString("band-mode-changed"), CString("count"));
        rig.tree.client->history.clear();
    }
    double mode(int32_t i) { return surface->layers[0]->paramFilterMode->getValue(i, -1)[0]; }
    double previous(int32_t i) { return surface->layers[0]->paramPrevFilterMode->getValue(i, -1)[0]; }
    CSurfaceRig rig;
    CSurfaceProbe* surface = nullptr;
    CEventCounter* counter = nullptr;
};

// Each case builds a fresh fixture, so toggles do not carry over between cases. Every call clears
// the reglue flag it is given.
TEST(CControlSurfaceEdit, FilterTypeToggles) {
    struct Case {
        int32_t point;
        bool enableOnly;
        double mode, previous;
        size_t events;
        const char* undo;
    };
    const Case cases[] = {
        {0, false, 0.0, 3.0, 1, "Filter type change (1)"},   // on: switched off, the type remembered
        {0, true, 3.0, 0.0, 0, nullptr},                     // enable-only leaves a band that is on alone
        {2, false, 2.0, 2.0, 1, "Filter mode change (1)"},   // off: back to its previous type
        {1, false, 0.0, 0.0, 1, "Filter mode change (1)"},   // never typed, 5000 Hz outside 20..1000: stays 0
    };
    for (const Case& c : cases) {
        CFilterTypeFixture f;
        bool reglue = true;
        ASSERT_EQ(f.surface->toggleFilterType(CSurfacePointRef{0, c.point}, c.enableOnly, true, reglue), nullptr);
        EXPECT_FALSE(reglue);
        EXPECT_DOUBLE_EQ(f.mode(c.point), c.mode) << c.point;
        EXPECT_DOUBLE_EQ(f.previous(c.point), c.previous) << c.point;
        EXPECT_EQ(f.counter->heard.size(), c.events) << c.point;
        EXPECT_EQ(f.rig.tree.client->history,
                  c.undo != nullptr ? std::vector<std::string>{c.undo} : std::vector<std::string>{})
            << c.point;
    }
    // Twice on a band of type 3: off, then on again with the type it had.
    CFilterTypeFixture f;
    bool reglue = false;
    // The first toggle turns the type-3 band off and stores 3 as its previous mode. The second
    // turns it back on from that stored value, and the previous mode keeps the 3.
    ASSERT_EQ(f.surface->toggleFilterType(CSurfacePointRef{0, 0}, false, true, reglue), nullptr);
    ASSERT_EQ(f.surface->toggleFilterType(CSurfacePointRef{0, 0}, false, true, reglue), nullptr);
    EXPECT_DOUBLE_EQ(f.mode(0), 3.0);
    EXPECT_DOUBLE_EQ(f.previous(0), 3.0);
}

// The hovered point wins over the current point. A hovered band whose mode is 0 yields -1 unless
// the call forces it. A current point at index 7, past the count of 3, yields -1 even when forced.
TEST(CControlSurfaceEdit, CurrentGraphPointFollowsHoverAndType) {
    CFilterTypeFixture f;
    struct Case {
        CSurfacePointRef hover, current;
        bool force;
        int32_t expected;
    };
    const Case cases[] = {
        {{0, 0}, {-1, -1}, false, 0},
        {{0, 1}, {-1, -1}, false, -1},  // hovered band is off
        {{0, 1}, {-1, -1}, true, 1},
        {{-1, -1}, {0, 2}, true, 2},    // no hover: the current point
        {{-1, -1}, {0, 7}, true, -1},   // beyond the count
    };
    for (const Case& c : cases) {
        // The fixture is shared across cases, but each case sets both hover and current, so
        // nothing from an earlier case leaks in.
        f.surface->hoverPoint = c.hover;
        f.surface->currentPoint = c.current;
        ASSERT_EQ(f.surface->updateCurrentGraphPoint(c.force), nullptr);
        EXPECT_EQ(f.surface->getAttrInt("current-graph-point"), c.expected);
    }
}

// A non-negative index sets that mode on every selected point, with one undo step per point. Index
// -2 removes only the first selected point, so the count goes from 3 to 2.
TEST(CControlSurfaceEdit, PopupResultTypesEverySelectedPointOrRemovesTheFirst) {
    CFilterTypeFixture f;
    f.surface->selection->add(CSurfacePointRef{0, 1}, true);
    f.surface->selection->add(CSurfacePointRef{0, 2}, true);
    CEventParams pick;
    pick.getOrAdd("index")->value.setInt(5);
    ASSERT_EQ(f.surface->onPopupResult(&pick), nullptr);
    EXPECT_DOUBLE_EQ(f.mode(1), 5.0);
    EXPECT_DOUBLE_EQ(f.mode(2), 5.0);
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Filter mode change (1)", "Filter mode change (1)"}));
    CEventParams remove;
    remove.getOrAdd("index")->value.setInt(-2);
    ASSERT_EQ(f.surface->onPopupResult(&remove), nullptr);
    EXPECT_EQ(f.surface->layers[0]->pointCount, 2);  // only the first selected point went
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// Both temporary settings are -1 until their attributes are set and read back. The layer name
// resolves to its index, which is 0 here.
TEST(CControlSurfaceEdit, SweepPointsTakeTheTemporarySettings) {
    CFilterTypeFixture f;
    CControlSurfaceSweep& sweep = f.surface->sweep;
    EXPECT_EQ(sweep.tempFilterMode, -1);  // no "temp-point-filter-mode"
    EXPECT_EQ(sweep.tempLayer, -1);       // no "temp-point-layer-name"
    ASSERT_EQ(f.surface->setAttrString(CString("temp-point-filter-mode"), CString("3"), false), nullptr);
    ASSERT_EQ(f.surface->setAttrString(CString("temp-point-layer-name"), CString("bands"), false), nullptr);
    sweep.readTempPointSettings(f.surface);
    EXPECT_EQ(sweep.tempFilterMode, 3);
    EXPECT_EQ(sweep.tempLayer, 0);

    // A sweep's point: the temporary filter mode, no undo step of its own.
    f.surface->plotWidth = f.surface->plotHeight = 100.0;
    // The second argument marks the add as part of a sweep. The new point 3 takes temporary mode 3
    // and records no undo step.
    ASSERT_EQ(f.surface->addPoint(0, true, -1, 1.0, 50.0), nullptr);
    EXPECT_EQ(f.surface->layers[0]->pointCount, 4);
    EXPECT_DOUBLE_EQ(f.mode(3), 3.0);
    EXPECT_TRUE(f.rig.tree.client->history.empty());

    // Group 1 holds the same point with its filter mode changed to 5: a sweep removal leaves it there.
    f.rig.tree.client->update(f.rig.listenId("count-bridge"), 1, 0, {4.0}, true);
    f.rig.tree.client->update(f.rig.listenId("mode-bridge"), 1, 0, {3.0, 0.0, 0.0, 5.0}, true);
    const std::vector<int32_t> groups{0, 1};
    ASSERT_EQ(f.surface->removePoint(CSurfacePointRef{0, 3}, true, -1, true, &groups), nullptr);
    CUIParam* count = f.surface->layers[0]->paramCount;
    // Reading the count per group shows the sweep removal only shrank group 0, where point 3 still
    // had mode 3, back to 3.
    EXPECT_DOUBLE_EQ(count->getValue(0, 0)[0], 3.0);
    EXPECT_DOUBLE_EQ(count->getValue(0, 1)[0], 4.0);
    EXPECT_TRUE(f.rig.tree.client->history.empty());
}

}  // namespace
}  // namespace qel::testing
