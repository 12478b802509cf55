// Mouse gestures on the control surface with a scripted pointer: slider drags, the wheel, double clicks and
// right-button strokes on the product's slider surface, and the point drag's constraints, the two-button
// band-width adjustment, zoom and pan and the extra buttons on a surface of free points.
#include <algorithm>
#include <cmath>

#include "Core/ClassTableTestSupport.h"
#include "ControlSurfaceTestSupport.h"
#include "UI/CGlobalSettings.h"
#include "Core/CClipboardText.h"
#include "UI/CInputState.h"
#include "UI/CValueList.h"
#include "UI/CWindowInputClasses.h"

namespace qel::testing {
namespace {

// Runs the class registration once per process: the static local's lambda registers the surface
// classes, then adds the window input class rows, and every later call only reads the already
// initialised flag.
void registerSurfaceMouseClasses() {
    static const bool done = [] {
        registerSurfaceClasses();
        registerNewClassRows(gWindowInputClassTable);
        return true;
    }();
    (void)done;
}

using CMouseFlags = std::vector<std::pair<const char*, const char*>>;

// Pointer events on one surface whose view starts at the window's origin.
struct CSurfacePointer {
    // Must be set before send or drag is used, since send reaches the input state and the event
    // handler through it.
    CSurfaceProbe* surface = nullptr;
    // Moves the pointer to (x, y) and sends the event; the handler's error text ("" on success).
    std::string send(const char* event, double x, double y, const CMouseFlags& flags = {}) {
        // The input state's reference position is set to the same point as the event's x and y, so
        // handlers that read the input state and handlers that read the parameters see one pointer
        // position.
        CInputState* input = surface->getInputState();
        input->refX = x;
        input->refY = y;
        CEventParams p;
        p.setDouble("x", x);
        p.setDouble("y", y);
        // Each flag becomes a string parameter of the event, added or overwritten by key, so a
        // later duplicate key replaces an earlier one.
        for (const auto& [key, value] : flags) p.getOrAdd(CString(key))->value.setString(CString(value));
        // The handler's result is turned into text, so an empty string means the event succeeded
        // and any other text is the failure message.
        return takeText(surface->runEvent(CString(event), p));
    }
    // A left drag from (x0, y0) by (dx, dy) in `steps` moves, released there.
    void drag(double x0, double y0, double dx, double dy, int steps = 5, const CMouseFlags& flags = {}) {
        // Only the moves carry the held left button ("is-button-l" and button 76); the press and
        // the release get just the caller's flags. For example, dy = -40 in 4 steps sends moves at
        // -10, -20, -30 and -40, then releases at -40.
        CMouseFlags held = flags;
        held.emplace_back("is-button-l", "true");
        held.emplace_back("button", "76");
        EXPECT_EQ(send("mouse-press", x0, y0, flags), "");
        for (int i = 1; i <= steps; ++i) EXPECT_EQ(send("mouse-move", x0 + dx * i / steps, y0 + dy * i / steps, held), "");
        EXPECT_EQ(send("mouse-release", x0 + dx, y0 + dy, flags), "");
    }
};

// The product's slider surface over 1..64 bands of "Spatial time" (0..10, all at 5, default 0).
struct CSliderMouseFixture {
    // Wheel precision 0.05 is the step of one wheel notch and shift precision 0.5 scales it, which
    // gives the 0.025 steps expected below. Every one of the 64 time values starts at 5 on 0..10,
    // which is 0.5 normalised, and the band count bridge decides how many sliders are shown.
    explicit CSliderMouseFixture(double bands = 16.0) {
        registerSurfaceMouseClasses();
        settings = rig.tree.build<CGlobalSettings>(rig.tree.ui, "ui:global-settings", "global-settings", {});
        settings->mouseWheelPrecision = 0.05;
        settings->shiftKeyPrecision = 0.5;
        rig.bridge("band-count-bridge", "Band count", 1.0, 64.0, {bands});
        rig.bridge("time-bridge", "Spatial time", 0.0, 10.0, std::vector<double>(64, 5.0));
        // Loading must report no error, and the surface and its marks are only valid after layout
        // has run.
        EXPECT_EQ(rig.load(sliderSurfaceXml("surface", "ui.time-bridge"), "mouse-sliders"), "");
        pointer.surface = surface = rig.find<CSurfaceProbe>("surface");
        layout();
        // History is cleared after setup so each test sees only the records its own gestures
        // create.
        rig.tree.client->history.clear();
    }
    // The same rectangle is passed as both areas and preparePaint then builds the point marks that
    // mark() searches. An ASSERT failure here returns only from layout, not from the constructor
    // that calls it.
    void layout() {
        ASSERT_EQ(surface->handleViewAreaUpdate(area, area), nullptr);
        surface->preparePaint();
    }
    // A linear search by band index over the marks. When no mark matches, the failure is recorded
    // and the first mark is returned so the caller still gets a reference.
    const CSurfacePointMark& mark(int32_t band) {
        for (const auto& m : surface->pointMarks)
            if (m->ref.point == band) return *m;
        ADD_FAILURE() << "no mark for band " << band;
        return *surface->pointMarks.front();
    }
    // Reads element 0 of band's normalised value on the y parameter, which is the slider height in
    // 0..1.
    double value(int32_t band) { return surface->layers.at(0)->paramY->getNormalized(band, -1)[0]; }
    // The value a pointer height gives on the plot.
    double valueAt(double y) { return 1.0 - (y - surface->plotTop) / surface->plotHeight; }

    CSurfaceRig rig;
    CGlobalSettings* settings = nullptr;
    CSurfaceProbe* surface = nullptr;
    CSurfacePointer pointer;
    // The view starts at the window's origin, so pointer coordinates and surface coordinates are
    // the same.
    CRect area{0.0, 0.0, 640.0, 200.0};
};

// A 40 pixel upward drag over four moves must raise band 3 by 40 / plotHeight, leave band 2 alone,
// and produce one history record for the whole drag instead of one per move.
TEST(CControlSurfaceMouse, SliderDragIsOneRecordNamedByTheParameter) {
    CSliderMouseFixture f;
    // The mark is copied, so later rebuilds of the marks cannot change the start coordinates used
    // by the drag.
    const CSurfacePointMark m = f.mark(3);
    const double before = f.value(3);
    f.pointer.drag(m.x, m.y, 0.0, -40.0, 4);
    // Pixels grow downwards while values grow upwards, so dy = -40 adds +40 / plotHeight.
    EXPECT_NEAR(f.value(3), before + 40.0 / f.surface->plotHeight, 1e-9);
    EXPECT_DOUBLE_EQ(f.value(2), before);
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Spatial time change (1)"}));
    // The release clears the selection and leaves no drag, hidden pointer or timer subscription behind.
    EXPECT_TRUE(f.surface->selection->selected.empty());
    EXPECT_FALSE(f.surface->drag.isActive);
    EXPECT_FALSE(f.surface->getInputState()->isPointerHidden);
    EXPECT_TRUE(f.surface->getInputState()->hidUpdateHandlers.empty());
    EXPECT_FALSE(f.surface->isPointsPressed);
}

// The moves go to -0.3 and then -0.6 pixels, so neither of them reaches a whole pixel and the
// value must stay as it was.
TEST(CControlSurfaceMouse, PointerBelowOnePixelMovesNothing) {
    CSliderMouseFixture f;
    const CSurfacePointMark m = f.mark(5);
    const double before = f.value(5);
    f.pointer.drag(m.x, m.y, 0.0, -0.6, 2);
    EXPECT_DOUBLE_EQ(f.value(5), before);
}

// The first move only hovers band 7; the wheel events that follow act on hoverSliderPoint and not
// on a press.
TEST(CControlSurfaceMouse, WheelStepsTheHoveredSliderOneRecordPerEvent) {
    CSliderMouseFixture f;
    const CSurfacePointMark m = f.mark(7);
    EXPECT_EQ(f.pointer.send("mouse-move", m.x, m.y), "");
    ASSERT_EQ(f.surface->hoverSliderPoint, (CSurfacePointRef{0, 7}));
    struct Case {
        const char* delta;
        const char* shift;
        double change;
    };
    // One notch is ±0.05, the mouse wheel precision, and shift halves it with the 0.5 shift
    // precision, giving ±0.025.
    const Case cases[] = {{"1", "false", 0.05}, {"-1", "false", -0.05}, {"1", "true", 0.025}, {"-1", "true", -0.025}};
    size_t records = 0;
    for (const Case& c : cases) {
        const double before = f.value(7);
        EXPECT_EQ(f.pointer.send("mouse-wheel", m.x, m.y, {{"delta", c.delta}, {"is-shift", c.shift}}), "");
        EXPECT_NEAR(f.value(7) - before, c.change, 1e-9) << c.delta << " " << c.shift;
        // Each wheel event adds exactly one record, so the running count must grow by one on every
        // case.
        EXPECT_EQ(f.rig.tree.client->history.size(), ++records);
    }
    // Nothing hovered and nothing pressed: no change, no record.
    EXPECT_EQ(f.pointer.send("mouse-exit", 0.0, 0.0), "");
    EXPECT_EQ(f.pointer.send("mouse-wheel", 1.0, 1.0, {{"delta", "1"}}), "");
    EXPECT_EQ(f.rig.tree.client->history.size(), records);
}

// Each modifier state gets a new fixture, so the history and the values of the second round do not
// carry anything over from the first.
TEST(CControlSurfaceMouse, DoubleClickResetsTheSlider) {
    for (const char* ctrl : {"false", "true"}) {
        CSliderMouseFixture f;
        const CSurfacePointMark m = f.mark(2);
        EXPECT_EQ(f.pointer.send("mouse-press", m.x, m.y, {{"is-double-click", "true"}, {"is-ctrl", ctrl}}), "");
        EXPECT_EQ(f.pointer.send("mouse-release", m.x, m.y, {{"is-ctrl", ctrl}}), "");
        // The reset is asked of the client for band 2 alone, as its own record; the release adds none.
        const std::vector<std::string> names = f.rig.tree.client->names();
        // The client must get exactly one "reset-param" request, so the double click must not also
        // start a drag that sends its own changes.
        EXPECT_EQ(std::count(names.begin(), names.end(), "reset-param"), 1) << ctrl;
        EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Spatial time reset (1)"})) << ctrl;
        // Band 3 still at 0.5 (5 of 0..10) shows that only the clicked band was reset.
        EXPECT_DOUBLE_EQ(f.value(3), 0.5) << ctrl;
    }
}

// A single right-button move from just left of band 0 to past band 63 must set each of the 64
// sliders it crosses, not only the slider under the end point.
TEST(CControlSurfaceMouse, RightStrokeInOneStepSetsEverySliderItCrosses) {
    CSliderMouseFixture f(64.0);
    ASSERT_EQ(f.surface->layers.at(0)->pointCount, 64);
    // The stroke starts 3 pixels left of the first slider and ends 20 pixels right of the last, so
    // every slider lies inside its horizontal span.
    const double x0 = f.mark(0).x - 3.0, x1 = f.mark(63).x + 20.0;
    // Heights at 80% and 10% down the plot correspond to values 0.2 and 0.9.
    const double y0 = f.surface->plotTop + 0.8 * f.surface->plotHeight, y1 = f.surface->plotTop + 0.1 * f.surface->plotHeight;
    EXPECT_EQ(f.pointer.send("mouse-press-r", x0, y0, {{"is-button-r", "true"}}), "");
    EXPECT_EQ(f.pointer.send("mouse-move", x1, y1, {{"is-button-r", "true"}}), "");
    EXPECT_EQ(f.pointer.send("mouse-release-r", x1, y1), "");
    for (int32_t band = 0; band < 64; ++band) {
        // The stroke's height where it crosses the slider; the last slider is nearest to where it ended.
        const double l = f.mark(band).x;
        // Linear interpolation along the stroke: a slider halfway between x0 and x1 expects y at
        // 45% of the plot height, which is value 0.55.
        const double y = band == 63 ? y1 : y0 + (y1 - y0) * (l - x0) / (x1 - x0);
        EXPECT_NEAR(f.value(band), f.valueAt(y), 1e-9) << band;
    }
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Spatial time change (1)"}));
}

// With ctrl, a right press 30 pixels above band 4 resets band 4 to its default 0 and leaves band 5
// at 0.5; slider mode selects nothing.
TEST(CControlSurfaceMouse, RightStrokeWithCtrlResetsAndRightClickSelectsNothingInSliderMode) {
    CSliderMouseFixture f;
    const CSurfacePointMark m = f.mark(4);
    EXPECT_EQ(f.pointer.send("mouse-press-r", m.x, m.y - 30.0, {{"is-ctrl", "true"}}), "");
    EXPECT_EQ(f.pointer.send("mouse-release-r", m.x, m.y - 30.0), "");
    EXPECT_DOUBLE_EQ(f.value(4), 0.0);
    EXPECT_DOUBLE_EQ(f.value(5), 0.5);
    EXPECT_TRUE(f.surface->selection->selected.empty());
}

// When the flush at release fails, the release must return an error, yet every piece of gesture
// state (drag, hidden pointer, timer handlers, pressed flag and grab) must still end.
TEST(CControlSurfaceMouse, FailingFlushAtReleaseStillFinishesTheGesture) {
    CSliderMouseFixture f;
    const CSurfacePointMark m = f.mark(1);
    EXPECT_EQ(f.pointer.send("mouse-press", m.x, m.y), "");
    EXPECT_EQ(f.pointer.send("mouse-move", m.x, m.y - 20.0, {{"is-button-l", "true"}, {"button", "76"}}), "");
    EXPECT_TRUE(f.surface->drag.isActive);
    // failFlush is turned on only around the release, so the following drag is not affected by it.
    f.surface->failFlush = true;
    EXPECT_NE(f.pointer.send("mouse-release", m.x, m.y - 20.0), "");
    f.surface->failFlush = false;
    EXPECT_FALSE(f.surface->drag.isActive);
    EXPECT_FALSE(f.surface->getInputState()->isPointerHidden);
    EXPECT_TRUE(f.surface->getInputState()->hidUpdateHandlers.empty());
    EXPECT_FALSE(f.surface->isPointsPressed);
    EXPECT_FALSE(f.surface->isGrabActive);
    // The next gesture works as usual.
    const double before = f.value(1);
    // A change in band 1 after the failed release shows that the next press starts a new gesture.
    f.pointer.drag(m.x, m.y, 0.0, -10.0, 2);
    EXPECT_NE(f.value(1), before);
}

// A gesture let go over another view arrives as "mouse-cancel" (or "mouse-cancel-r"): it ends as a release
// does, so the held changes are read when the unhold timer fires and a value from the audio side is shown.
TEST(CControlSurfaceMouse, GestureLetGoOverAnotherViewStillEnds) {
    // The listen id of the time bridge is kept so that a value can later be pushed from the client
    // side.
    CSliderMouseFixture f;
    const int32_t time = f.rig.listenId("time-bridge");
    const CSurfacePointMark m = f.mark(2);
    const CMouseFlags left = {{"is-button-l", "true"}, {"button", "76"}};
    const CMouseFlags right = {{"is-button-r", "true"}};
    struct CCase {
        const char *press, *cancel;
        const CMouseFlags& held;
    };
    // The left and right gestures run on one fixture. `held` refers to the named flag lists above,
    // which outlive the loop, and history is cleared at the start of each round.
    for (const CCase& c : {CCase{"mouse-press", "mouse-cancel", left}, CCase{"mouse-press-r", "mouse-cancel-r", right}}) {
        SCOPED_TRACE(c.cancel);
        f.rig.tree.client->history.clear();
        const double y = f.mark(2).y;
        EXPECT_EQ(f.pointer.send(c.press, m.x, y), "");
        EXPECT_EQ(f.pointer.send("mouse-move", m.x, y - 20.0, c.held), "");
        EXPECT_EQ(f.pointer.send("mouse-move", m.x, y - 30.0, c.held), "");
        // The cancel event is sent with no parameters at all; it must still write the held changes
        // as one record, just as a release would.
        EXPECT_EQ(takeText(f.surface->runEvent(CString(c.cancel))), "");
        EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Spatial time change (1)"}));
        EXPECT_FALSE(f.surface->drag.isActive);
        EXPECT_FALSE(f.surface->getInputState()->isPointerHidden);
        EXPECT_FALSE(f.surface->isPointsPressed);
        CSurfaceRig::drain();
        CObject* timer = f.surface->holdTimer.resolve();
        ASSERT_NE(timer, nullptr);
        // Firing the hold timer's tick ends the hold, so the update that follows is no longer held
        // back by the gesture.
        ASSERT_EQ(timer->fireEvent(CString("tick"), false), nullptr);
        // A client-side value of 1.0 on 0..10 for band 2 normalises to 0.1, and the point must
        // then show 0.1 rather than the dragged height.
        f.rig.tree.client->update(time, 0, 2, {1.0}, false);
        EXPECT_DOUBLE_EQ(f.surface->layers.at(0)->pointAt(2).y, 0.1);
        CSurfaceRig::drain();
    }
}

// The fixture lives on the heap and the surface is destroyed while the drag is still active.
TEST(CControlSurfaceMouse, DestroyedMidGesture) {
    auto f = std::make_unique<CSliderMouseFixture>();
    const CSurfacePointMark m = f->mark(1);
    EXPECT_EQ(f->pointer.send("mouse-press", m.x, m.y), "");
    EXPECT_EQ(f->pointer.send("mouse-move", m.x, m.y - 20.0, {{"is-button-l", "true"}, {"button", "76"}}), "");
    // The input state is fetched before destroy, since it is reached through the surface.
    CInputState* input = f->surface->getInputState();
    f->surface->destroy();
    // Destroying the surface mid-drag must remove its timer subscription from the input state.
    EXPECT_TRUE(input->hidUpdateHandlers.empty());
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// Three free points on a 400 x 200 surface: frequency 20..20000 (2000, 10000, 18000), gain -12..12
// (6, 0, -3.6: heights 0.75, 0.5, 0.35), width 0..4 (all 1: 0.25); two scroll views for zooming.
struct CPointMouseFixture {
    // The extra text is spliced into the surface's attributes, so tests can switch selection, zoom
    // or scaling options. The default enables the selection area.
    explicit CPointMouseFixture(const std::string& extra = "is-selection-area-enabled=\"true\"") {
        registerSurfaceMouseClasses();
        settings = rig.tree.build<CGlobalSettings>(rig.tree.ui, "ui:global-settings", "global-settings", {});
        settings->mouseWheelPrecision = 0.05;
        settings->shiftKeyPrecision = 0.5;
        rig.bridge("count-bridge", "Bands", 0.0, 8.0, {3.0});
        rig.bridge("freq-bridge", "Frequency", 20.0, 20000.0, {2000.0, 10000.0, 18000.0, 0, 0, 0, 0, 0});
        rig.bridge("gain-bridge", "Gain", -12.0, 12.0, {6.0, 0.0, -3.6, 0, 0, 0, 0, 0});
        rig.bridge("bw-bridge", "Width", 0.0, 4.0, std::vector<double>(8, 1.0), "real", {1.0});
        // The surface zooms by setting ratio and offset attributes on the two root views named by
        // scroller-base-view-x and scroller-base-view-y-alt. Their minimum ratios of 0.1 and 0.2
        // are the lower limits checked in the zoom test.
        const std::string error = rig.load(R"(<ui:view name="zx" is-root-view="true" min-ratio-x="0.1"/>
            <ui:view name="zy" is-root-view="true" min-ratio-y="0.2"/>
            <test:control-surface name="s" is-root-view="true" color-swatch="ui.swatch" interface-client="ui.client"
              interval-timer-tag="ui:interval-timer" unhold-time="0.2" scroller-base-view-x="ui.zx"
              scroller-base-view-y-alt="ui.zy" )" + extra + R"(>
              <ui:control-surface-layer name="bands" is-editable="true">
                <ui:ui-param name="ui-param-count" bridge="ui.count-bridge"/>
                <ui:ui-param name="ui-param-x" bridge="ui.freq-bridge"/>
                <ui:ui-param name="ui-param-y" bridge="ui.gain-bridge"/>
                <ui:ui-param name="ui-param-bw" bridge="ui.bw-bridge"/>
              </ui:control-surface-layer>
            </test:control-surface>)",
                                           "mouse-points");
        // A load error is reported without stopping, so a failed load shows up as null finds in
        // the tests that follow.
        EXPECT_EQ(error, "");
        pointer.surface = surface = rig.find<CSurfaceProbe>("s");
        const CRect area{0.0, 0.0, 400.0, 200.0};
        EXPECT_EQ(surface->handleViewAreaUpdate(area, area), nullptr);
        surface->preparePaint();
        rig.tree.client->history.clear();
    }
    CSurfaceLayerData& layer() { return *surface->layers.at(0); }
    const CSurfacePointMark& mark(int32_t band) {
        for (const auto& m : surface->pointMarks)
            if (m->ref.point == band) return *m;
        ADD_FAILURE() << "no mark for band " << band;
        return *surface->pointMarks.front();
    }
    // These helpers read element 0 of a band's normalised value. For band 1, frequency 10000 on
    // 20..20000 gives 9980 / 19980.
    double x(int32_t band) { return layer().paramX->getNormalized(band, -1)[0]; }
    double y(int32_t band) { return layer().paramY->getNormalized(band, -1)[0]; }
    double bw(int32_t band) { return layer().paramBw->getNormalized(band, -1)[0]; }
    CView* view(const char* name) { return rig.find<CView>(name); }

    CSurfaceRig rig;
    CGlobalSettings* settings = nullptr;
    CSurfaceProbe* surface = nullptr;
    CSurfacePointer pointer;
};

// Every modifier case uses a new fixture, so each one starts from the same point positions and an
// empty history.
TEST(CControlSurfaceMouse, AxisLocksOfThePointDrag) {
    struct Case {
        const char* ctrl;
        const char* alt;
        bool movesX, movesY;
    };
    // No modifier moves both axes, ctrl alone keeps x, and ctrl together with alt keeps y.
    const Case cases[] = {{"false", "false", true, true}, {"true", "false", false, true}, {"true", "true", true, false}};
    for (const Case& c : cases) {
        CPointMouseFixture f;
        const double x0 = f.x(1), y0 = f.y(1);
        const CSurfacePointMark m = f.mark(1);
        f.pointer.drag(m.x, m.y, 40.0, -20.0, 4, {{"is-ctrl", c.ctrl}, {"is-alt", c.alt}});
        // The drag goes 40 pixels right and 20 pixels up, so the normalised x grows by 40 /
        // plotWidth and the normalised y grows by 20 / plotHeight.
        const double dx = 40.0 / f.surface->plotWidth, dy = 20.0 / f.surface->plotHeight;
        EXPECT_NEAR(f.x(1), c.movesX ? x0 + dx : x0, 1e-9) << c.ctrl << c.alt;
        EXPECT_NEAR(f.y(1), c.movesY ? y0 + dy : y0, 1e-9) << c.ctrl << c.alt;
        // One record for the point's parameters (a locked axis stays in the gesture's group).
        EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Control point position change (1)"}));
    }
}

TEST(CControlSurfaceMouse, MinDistanceStopsShortOfTheNeighbour) {
    CPointMouseFixture f;
    f.layer().minDistance = 0.05;
    const CSurfacePointMark m = f.mark(0);
    f.pointer.drag(m.x, m.y, 300.0, 0.0, 6);
    // Point 1 sits at x ≈ 0.4995, so point 0 stops at ≈ 0.4495 even though the pointer moved 300
    // pixels.
    EXPECT_NEAR(f.x(0), f.x(1) - 0.05, 1e-9);
    f.pointer.drag(f.mark(2).x, f.mark(2).y, -390.0, 0.0, 6);
    EXPECT_NEAR(f.x(2), f.x(1) + 0.05, 1e-9);
}

// With all three bands selected and multiple-point scaling on, dragging one point scales the
// heights of the whole group about 0.5.
TEST(CControlSurfaceMouse, GroupScalingAboutTheMiddle) {
    CPointMouseFixture f("is-selection-area-enabled=\"true\" is-scale-multiple-points=\"true\"");
    for (int32_t band : {0, 1, 2}) f.surface->selection->add(CSurfacePointRef{0, band}, false);
    const double y0 = f.y(0), y2 = f.y(2);
    const CSurfacePointMark m = f.mark(0);
    f.pointer.drag(m.x, m.y, 0.0, 20.0, 4);
    // Every distance from 0.5 is multiplied by one factor; the point at 0.5 stays.
    const double g = (f.y(0) - 0.5) / (y0 - 0.5);
    EXPECT_LT(g, 1.0);
    EXPECT_NEAR((f.y(2) - 0.5) / (y2 - 0.5), g, 1e-9);
    EXPECT_DOUBLE_EQ(f.y(1), 0.5);
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Control points group position change (1)"}));
    EXPECT_NEAR(f.y(0), 0.75 - 20.0 / f.surface->plotHeight, 1e-9);  // the anchor follows the pointer
}

// The press does not hold the right button, but the moves hold both buttons, which turns the
// gesture into a width adjustment of band 1.
TEST(CControlSurfaceMouse, BandWidthsReactAtOnceWhenReversedPastTheEnd) {
    CPointMouseFixture f;
    const CSurfacePointMark m = f.mark(1);
    const CMouseFlags both = {{"is-button-l", "true"}, {"is-button-r", "true"}, {"button", "76"}};
    EXPECT_EQ(f.pointer.send("mouse-press", m.x, m.y), "");
    double px = m.x;
    for (int i = 0; i < 60; ++i) EXPECT_EQ(f.pointer.send("mouse-move", px += 10.0, m.y, both), "");
    // 0.25 + 310 / 400 passed the end first: the displacement stays there, so 40 pixels back count at once.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.pointer.send("mouse-move", px -= 10.0, m.y, both), "");
    EXPECT_EQ(f.pointer.send("mouse-release", px, m.y), "");
    // The width starts at 0.25. After 600 pixels out and 40 pixels back, the expected width counts
    // only the 310 pixels needed to reach the end, minus the 40 pixels of return.
    EXPECT_NEAR(f.bw(1), 0.25 + (310.0 - 40.0) / f.surface->plotWidth, 1e-9);
    // (10000 - 20) / 19980 is the point's starting normalised frequency, so the width gesture must
    // not move it.
    EXPECT_NEAR(f.x(1), 10000.0 / 19980.0 - 20.0 / 19980.0, 1e-9);  // the point itself stays
}

// After the move hovers band 2, ctrl and one notch raise the width from 0.25 to 0.30, and shift
// with one notch down takes 0.025 off, leaving 0.275; each wheel event adds one record.
TEST(CControlSurfaceMouse, WheelInValueModeChangesTheHoveredWidth) {
    CPointMouseFixture f;
    const CSurfacePointMark m = f.mark(2);
    EXPECT_EQ(f.pointer.send("mouse-move", m.x, m.y), "");
    ASSERT_EQ(f.surface->hoverPoint, (CSurfacePointRef{0, 2}));
    EXPECT_EQ(f.pointer.send("mouse-wheel", m.x, m.y, {{"delta", "1"}, {"is-ctrl", "true"}}), "");
    EXPECT_NEAR(f.bw(2), 0.30, 1e-9);  // no dyn parameter: ctrl changes the width too
    EXPECT_EQ(f.pointer.send("mouse-wheel", m.x, m.y, {{"delta", "-1"}, {"is-shift", "true"}}), "");
    EXPECT_NEAR(f.bw(2), 0.275, 1e-9);
    EXPECT_EQ(f.rig.tree.client->history.size(), 2u);
}

// With the selection area off, a press on empty space does not press any point.
TEST(CControlSurfaceMouse, RefusedRectangleLeavesNoDragBehind) {
    CPointMouseFixture f("is-selection-area-enabled=\"false\"");
    // A first drag leaves its start positions behind.
    f.pointer.drag(f.mark(1).x, f.mark(1).y, 0.0, -30.0, 3);
    const double y1 = f.y(1);
    EXPECT_EQ(f.pointer.send("mouse-press", 200.0, 5.0), "");
    EXPECT_FALSE(f.surface->isPointsPressed);
    EXPECT_EQ(f.pointer.send("mouse-move", 220.0, 60.0, {{"is-button-l", "true"}, {"button", "76"}}), "");
    EXPECT_EQ(f.pointer.send("mouse-release", 220.0, 60.0), "");
    // Point 1 keeps its height after the rectangle gesture, so the start positions saved by the
    // first drag are not applied again.
    EXPECT_DOUBLE_EQ(f.y(1), y1);
}

// Zoom rectangles are given in normalised plot coordinates through zoomStartX and zoomStartY and
// zoomToRect; the views' ratio is the visible span and the offset is where that span starts.
TEST(CControlSurfaceMouse, ZoomRectanglesAndPanning) {
    CPointMouseFixture f("is-selection-area-enabled=\"true\" is-zooming-enabled=\"true\"");
    CSurfaceProbe* s = f.surface;
    CView* zx = f.view("zx");
    CView* zy = f.view("zy");
    struct Case {
        double sx, sy, ex, ey;
        double ratioX, offsetX, ratioY, offsetY;  // -1: unchanged from 1 / 0
    };
    const double w = s->plotWidth, h = s->plotHeight;
    // For the third case, x 0.30..0.32 is widened to 0.1 about 0.31, giving offset 0.26; y
    // 0.90..0.95 is widened to 0.2 about 0.925, and 0.825..1.025 is pushed back inside to
    // 0.8..1.0. For the fourth, the part of x inside 0..1 is 0.05 wide, below the 0.1 minimum, so
    // it becomes 0..0.1, while y covers all of 0..1.
    const Case cases[] = {
        // A diagonal of 9 pixels changes nothing.
        {0.5, 0.5, 0.5 + 9.0 / w, 0.5, 1.0, 0.0, 1.0, 0.0},
        // Wide enough on both axes: the rectangle itself.
        {0.2, 0.7, 0.6, 0.3, 0.4, 0.2, 0.4, 0.3},
        // Narrower than the minimum ratios: widened about its centre, kept inside 0..1.
        {0.30, 0.95, 0.32, 0.90, 0.1, 0.26, 0.2, 0.8},
        {-0.5, 0.0, 0.05, 1.5, 0.1, 0.0, 1.0, 0.0},
    };
    // Each case starts from a reset zoom, so its expected values do not depend on the case before
    // it.
    for (const Case& c : cases) {
        ASSERT_EQ(s->resetZoom(), nullptr);
        s->zoomStartX = c.sx;
        s->zoomStartY = c.sy;
        ASSERT_EQ(s->zoomToRect(c.ex, c.ey), nullptr);
        EXPECT_NEAR(zx->getAttrDouble("ratio-x"), c.ratioX, 1e-12) << c.sx;
        EXPECT_NEAR(zx->getAttrDouble("offset-x"), c.offsetX, 1e-12) << c.sx;
        EXPECT_NEAR(zy->getAttrDouble("ratio-y"), c.ratioY, 1e-12) << c.sx;
        EXPECT_NEAR(zy->getAttrDouble("offset-y"), c.offsetY, 1e-12) << c.sx;
    }
    // Panning keeps each offset within 0..1 - ratio.
    s->zoomStartX = 0.2;
    s->zoomStartY = 0.2;
    // The zoom is 0.2..0.7 in x (ratio 0.5) and 0.2..0.6 in y (ratio 0.4), so offsets may reach
    // 0.5 in x and 0.6 in y.
    ASSERT_EQ(s->zoomToRect(0.7, 0.6), nullptr);
    // Pans add up from case to case: 0.2 + 0.1 gives 0.3; a further 0.9 is held at 1 - ratio,
    // giving 0.5 and 0.6; -5 is held at 0.
    const double pans[][4] = {{0.1, 0.1, 0.3, 0.3}, {0.9, 0.9, 0.5, 0.6}, {-5.0, -5.0, 0.0, 0.0}};
    for (const auto& p : pans) {
        ASSERT_EQ(s->panBy(p[0], p[1]), nullptr);
        EXPECT_NEAR(zx->getAttrDouble("offset-x"), p[2], 1e-12) << p[0];
        EXPECT_NEAR(zy->getAttrDouble("offset-y"), p[3], 1e-12) << p[0];
    }
    // The gestures: alt and a left drag over empty space zooms, alt and a double click resets.
    ASSERT_EQ(s->resetZoom(), nullptr);
    // The alt flag also travels with the press, so the drag starts on empty space as a zoom
    // rectangle instead of a selection; 0.5w by 0.8h gives ratios 0.5 and 0.8 with offset-x 0.2.
    f.pointer.drag(0.2 * w, 0.1 * h, 0.5 * w, 0.8 * h, 4, {{"is-alt", "true"}});
    EXPECT_NEAR(zx->getAttrDouble("ratio-x"), 0.5, 1e-9);
    EXPECT_NEAR(zy->getAttrDouble("ratio-y"), 0.8, 1e-9);
    EXPECT_NEAR(zx->getAttrDouble("offset-x"), 0.2, 1e-9);
    // An alt double click returns both views to ratio 1 and offset 0.
    EXPECT_EQ(f.pointer.send("mouse-press", 10.0, 10.0, {{"is-alt", "true"}, {"is-double-click", "true"}}), "");
    EXPECT_EQ(f.pointer.send("mouse-release", 10.0, 10.0, {{"is-alt", "true"}}), "");
    EXPECT_DOUBLE_EQ(zx->getAttrDouble("ratio-x"), 1.0);
    EXPECT_DOUBLE_EQ(zy->getAttrDouble("offset-y"), 0.0);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// A ctrl press on empty space of a free-point surface sweeping over the groups of "Main;1", "Side;2" and
// "Third;3": one temporary point per group, labels "Hz" / "dB" while it runs, no undo record.
TEST(CControlSurfaceMouse, SweepOverThreeGroups) {
    // Global settings are built before the surface loads, and the surface here starts with two
    // bands.
    registerSurfaceMouseClasses();
    CSurfaceRig rig;
    rig.tree.build<CGlobalSettings>(rig.tree.ui, "ui:global-settings", "global-settings", {});
    rig.bridge("count-bridge", "Bands", 0.0, 8.0, {2.0});
    rig.bridge("freq-bridge", "Frequency", 0.0, 1.0, {0.1, 0.9, 0, 0, 0, 0, 0, 0});
    rig.bridge("gain-bridge", "Gain", 0.0, 1.0, {0.5, 0.5, 0, 0, 0, 0, 0, 0});
    rig.bridge("bw-bridge", "Width", 0.0, 1.0, std::vector<double>(8, 0.25), "real", {0.25});
    // Only the first three items carry a group number after ';'; the fourth item does not appear
    // in sweep.groups.
    auto* groups = rig.tree.build<CValueList>(rig.tree.ui, "ui:value-list-manual", "groups", {});
    CStringArray items;
    for (const char* item : {"Main;1", "Side;2", "Third;3", "no group"}) items.add(CString(item));
    ASSERT_EQ(groups->setValues(items), nullptr);
    ASSERT_EQ(rig.load(R"(<ui:param-data name="ux" title="Frequency"/><ui:param-data name="uy" title="Gain"/>
            <test:control-surface name="s" is-root-view="true" color-swatch="ui.swatch" interface-client="ui.client"
              interval-timer-tag="ui:interval-timer" is-sweeping-enabled="true" is-selection-area-enabled="true"
              temp-point-filter-mode="2" temp-point-audio-groups="ui.groups" label-units-x="ui.ux" label-units-y="ui.uy">
              <ui:control-surface-layer name="bands" is-editable="true">
                <ui:ui-param name="ui-param-count" bridge="ui.count-bridge"/>
                <ui:ui-param name="ui-param-x" bridge="ui.freq-bridge"/>
                <ui:ui-param name="ui-param-y" bridge="ui.gain-bridge"/>
                <ui:ui-param name="ui-param-bw" bridge="ui.bw-bridge"/>
              </ui:control-surface-layer>
            </test:control-surface>)",
                       "mouse-sweep"),
              "");
    auto* s = rig.find<CSurfaceProbe>("s");
    const CRect area{0.0, 0.0, 400.0, 200.0};
    ASSERT_EQ(s->handleViewAreaUpdate(area, area), nullptr);
    s->preparePaint();
    rig.tree.client->history.clear();
    // The press beside the selected point clears the selection; the release brings it back.
    s->selection->add(CSurfacePointRef{0, 1}, false);
    CSurfacePointer pointer{s};
    // A ctrl press on empty space while point 1 is selected starts the sweep.
    EXPECT_EQ(pointer.send("mouse-press", 200.0, 100.0, {{"is-ctrl", "true"}}), "");
    ASSERT_TRUE(s->isSweepRunning());
    EXPECT_EQ(s->sweep.groups, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(s->sweep.groupPoints.size(), 3u);
    EXPECT_EQ(s->sweep.mainPoint, (CSurfacePointRef{0, 2}));
    // The temporary point is added as index 2 after the two real bands, which raises pointCount to
    // 3 while the sweep runs.
    EXPECT_EQ(s->layers.at(0)->pointCount, 3);
    EXPECT_EQ(str(rig.find<CObject>("ux")->getAttrString("title")), "Hz");
    EXPECT_EQ(str(rig.find<CObject>("uy")->getAttrString("title")), "dB");
    // The temporary point's width is read as a plain value, not a normalised one.
    EXPECT_DOUBLE_EQ(s->layers.at(0)->paramBw->getValue(2, -1)[0], 0.5);  // the first sweep's width
    EXPECT_EQ(pointer.send("mouse-move", 260.0, 60.0, {{"is-button-l", "true"}, {"button", "76"}, {"is-ctrl", "true"}}), "");
    // The temporary point starts at x 0.5 and follows the 60 pixel horizontal move, so it ends at
    // 0.5 + 60 / plotWidth.
    EXPECT_NEAR(s->layers.at(0)->pointAt(2).x, 0.5 + 60.0 / s->plotWidth, 1e-9);
    // The width set here during the sweep is what the release stores as rememberedBandwidth.
    s->layers.at(0)->paramBw->setValue(2, -1, CUIParamValue{0.75});
    // The release removes the temporary point, brings back the original titles, records nothing in
    // history and restores the selection of point 1.
    EXPECT_EQ(pointer.send("mouse-release", 260.0, 60.0), "");
    EXPECT_FALSE(s->isSweepRunning());
    EXPECT_EQ(s->layers.at(0)->pointCount, 2);
    EXPECT_EQ(str(rig.find<CObject>("ux")->getAttrString("title")), "Frequency");
    EXPECT_EQ(str(rig.find<CObject>("uy")->getAttrString("title")), "Gain");
    EXPECT_DOUBLE_EQ(s->sweep.rememberedBandwidth, 0.75);
    EXPECT_TRUE(rig.tree.client->history.empty());
    EXPECT_EQ(s->selection->selected, (std::vector<CSurfacePointRef>{{0, 1}}));
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// Extra buttons step the hovered band's filter type through the list, wrapping at both ends.
TEST(CControlSurfaceMouse, ExtraButtonsWrapTheFilterType) {
    // The filter type parameter runs over 0..3, matching the four list entries, and both bands
    // start at 0.
    registerSurfaceMouseClasses();
    CSurfaceRig rig;
    rig.bridge("count-bridge", "Bands", 0.0, 8.0, {2.0});
    rig.bridge("freq-bridge", "Frequency", 0.0, 1.0, {0.2, 0.8, 0, 0, 0, 0, 0, 0});
    rig.bridge("gain-bridge", "Gain", 0.0, 1.0, {0.5, 0.5, 0, 0, 0, 0, 0, 0});
    rig.bridge("type-bridge", "Filter type", 0.0, 3.0, {0.0, 0.0, 0, 0, 0, 0, 0, 0});
    auto* types = rig.tree.build<CValueList>(rig.tree.ui, "ui:value-list-manual", "types", {});
    CStringArray items;
    for (const char* item : {"Off", "Bell", "Low shelf", "High shelf"}) items.add(CString(item));
    ASSERT_EQ(types->setValues(items), nullptr);
    ASSERT_EQ(rig.load(R"(<test:control-surface name="s" is-root-view="true" color-swatch="ui.swatch"
              interface-client="ui.client">
              <ui:control-surface-layer name="bands" is-editable="true" filter-mode-value-list="ui.types">
                <ui:ui-param name="ui-param-count" bridge="ui.count-bridge"/>
                <ui:ui-param name="ui-param-x" bridge="ui.freq-bridge"/>
                <ui:ui-param name="ui-param-y" bridge="ui.gain-bridge"/>
                <ui:ui-param name="ui-param-filter-mode" bridge="ui.type-bridge"/>
              </ui:control-surface-layer>
            </test:control-surface>)",
                       "mouse-xbuttons"),
              "");
    auto* s = rig.find<CSurfaceProbe>("s");
    CSurfacePointer pointer{s};
    CUIParam* type = s->layers.at(0)->paramFilterMode;
    ASSERT_NE(type, nullptr);
    // Without a hovered point the button changes nothing.
    EXPECT_EQ(pointer.send("mouse-xbutton-release", 0.0, 0.0, {{"xbutton", "1"}}), "");  // nothing hovered
    EXPECT_DOUBLE_EQ(type->getValue(1, -1)[0], 0.0);
    // Hover is set directly, with no layout or move event, so only hoverPoint decides which band
    // is stepped.
    s->hoverPoint = CSurfacePointRef{0, 1};
    const struct {
        const char* button;
        double before, after;
    } cases[] = {{"1", 0.0, 1.0}, {"1", 2.0, 3.0}, {"1", 3.0, 0.0}, {"2", 0.0, 3.0}, {"2", 2.0, 1.0}, {"3", 2.0, 2.0}};
    for (const auto& c : cases) {
        type->setValue(1, -1, CUIParamValue{c.before});
        rig.tree.client->history.clear();
        // Button 1 steps forward and wraps 3 to 0, button 2 steps back and wraps 0 to 3, and
        // button 3 leaves the type unchanged.
        EXPECT_EQ(pointer.send("mouse-xbutton-release", 0.0, 0.0, {{"xbutton", c.button}}), "");
        EXPECT_DOUBLE_EQ(type->getValue(1, -1)[0], c.after) << c.button << " " << c.before;
        EXPECT_DOUBLE_EQ(type->getValue(0, -1)[0], 0.0);
        // A record is expected only when the type changed; band 0 must stay at 0 in every case.
        if (c.after != c.before) EXPECT_EQ(rig.tree.client->history, (std::vector<std::string>{"Filter type change (1)"}));
    }
}

// Without a frequency range the copy is "1.00"; each copy replaces the previous notification.
TEST(CControlSurfaceMouse, FrequencyCopyReplacesItsNotification) {
    registerSurfaceMouseClasses();
    CSurfaceRig rig;
    rig.bridge("count-bridge", "Bands", 0.0, 8.0, {1.0});
    rig.bridge("freq-bridge", "Frequency", 0.0, 1.0, {0.5, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(rig.load(R"(<ui:param-data name="notes"/>
            <test:control-surface name="s" is-root-view="true" color-swatch="ui.swatch" interface-client="ui.client"
              copy-freq-to-clipboard="true" freq-notify-parent="ui.notes" freq-notify-tag="template">
              <ui:control-surface-layer name="bands" is-editable="true">
                <ui:ui-param name="ui-param-count" bridge="ui.count-bridge"/>
                <ui:ui-param name="ui-param-x" bridge="ui.freq-bridge"/>
              </ui:control-surface-layer>
            </test:control-surface>)",
                       "mouse-copy"),
              "");
    auto* s = rig.find<CSurfaceProbe>("s");
    // The flag read from the XML must be set before any right click can copy.
    ASSERT_TRUE(s->isCopyFreqToClipboard);
    CSurfacePointer pointer{s};
    CObject* notes = rig.find<CObject>("notes");
    // Three copies in a row: each one must leave exactly one notification child in notes, and
    // freqNotify must point at it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pointer.send("mouse-press-r", 10.0, 10.0), "");
        EXPECT_EQ(pointer.send("mouse-release-r", 10.0, 10.0), "");
        CString text;
        getClipboardText(text);
        EXPECT_EQ(str(text), "1.00");
        EXPECT_EQ(notes->childCount, 1) << i;
        EXPECT_EQ(s->freqNotify, notes->children[0]);
    }
    // After pending work is drained there is still exactly one notification, so the replaced ones
    // are not added back.
    CSurfaceRig::drain();
    EXPECT_EQ(notes->childCount, 1);
}

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// During a slider drag the moves only mark points; the update timer's ticks (15 per second in the product)
// write them, once per tick that has something to write, and the release writes the rest and leaves the timer.
TEST(CControlSurfaceMouse, DragWritesOnTheUpdateTimersTicks) {
    // The update timer is resolved first, so its ticks can be fired by hand between moves.
    CSliderMouseFixture f;
    CObject* timer = f.surface->updateTimer.resolve();
    ASSERT_NE(timer, nullptr);
    const CSurfacePointMark m = f.mark(6);
    const CMouseFlags held = {{"is-button-l", "true"}, {"button", "76"}};
    EXPECT_EQ(f.pointer.send("mouse-press", m.x, m.y), "");
    // Sent changes are cleared after the press, so changesOf counts only what the moves and ticks
    // write.
    f.rig.tree.client->clearSent();
    int ticks = 0;
    for (int step = 1; step <= 30; ++step) {
        EXPECT_EQ(f.pointer.send("mouse-move", m.x, m.y - step, held), "");
        // Ticks come at steps 4, 8, ..., 28, so seven ticks fire in the loop. Before each tick,
        // the count of writes equals the number of ticks already fired.
        if (step % 4 == 0) {  // a tick every fourth move; the moves between write nothing
            EXPECT_EQ(f.rig.changesOf("time-bridge"), ticks) << step;
            ASSERT_EQ(timer->fireEvent(CString("tick"), false), nullptr);
            ++ticks;
        }
    }
    // A half-pixel move after step 30 gives the next tick something to write, while the second
    // tick finds nothing new.
    EXPECT_EQ(f.pointer.send("mouse-move", m.x, m.y - 30.5, held), "");
    ASSERT_EQ(timer->fireEvent(CString("tick"), false), nullptr);  // the last moves
    ASSERT_EQ(timer->fireEvent(CString("tick"), false), nullptr);  // nothing new: no write
    EXPECT_EQ(f.rig.changesOf("time-bridge"), ticks + 1);
    // Moving back to 30 pixels leaves an unwritten change, which the release then writes as the
    // ninth write.
    EXPECT_EQ(f.pointer.send("mouse-move", m.x, m.y - 30.0, held), "");
    EXPECT_EQ(f.pointer.send("mouse-release", m.x, m.y - 30.0), "");  // the release writes the rest
    EXPECT_EQ(f.rig.changesOf("time-bridge"), ticks + 2);
    EXPECT_NEAR(f.value(6), 0.5 + 30.0 / f.surface->plotHeight, 1e-9);
    // After the release the timer is no longer heard.
    f.surface->layers.at(0)->pointAt(6).rawY = 0.9;
    f.surface->markPointDirty(CSurfacePointRef{0, 6});
    ASSERT_EQ(timer->fireEvent(CString("tick"), false), nullptr);
    EXPECT_EQ(f.rig.changesOf("time-bridge"), ticks + 2);
}

}  // namespace
}  // namespace qel::testing
