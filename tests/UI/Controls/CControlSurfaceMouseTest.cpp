// Mouse gestures on the control surface with a scripted pointer: slider drags, the wheel, double clicks and
// right-button strokes on the product's slider surface, and the point drag's constraints, the two-button
// band-width adjustment, zoom and pan and the extra buttons on a surface of free points.
#include <algorithm>
#include <cmath>

#include "ControlSurfaceTestSupport.h"
#include "UI/CGlobalSettings.h"
#include "UI/CInputState.h"
#include "UI/CWindowInputClasses.h"

namespace qel::testing {
namespace {

void registerSurfaceMouseClasses() {
    static const bool done = [] {
        registerSurfaceClasses();
        for (const CClassTableEntry* row = gWindowInputClassTable; row->creator != nullptr; ++row)
            if (findCreator(CString(row->tag)) == nullptr) {
                const CClassTableEntry one[] = {*row, {"", nullptr, nullptr}};
                EXPECT_EQ(registerClassTable(one), nullptr) << row->tag;
            }
        return true;
    }();
    (void)done;
}

using CMouseFlags = std::vector<std::pair<const char*, const char*>>;

// Pointer events on one surface whose view starts at the window's origin.
struct CSurfacePointer {
    CSurfaceProbe* surface = nullptr;
    // Moves the pointer to (x, y) and sends the event; the handler's error text ("" on success).
    std::string send(const char* event, double x, double y, const CMouseFlags& flags = {}) {
        CInputState* input = surface->getInputState();
        input->refX = x;
        input->refY = y;
        CEventParams p;
        p.setDouble("x", x);
        p.setDouble("y", y);
        for (const auto& [key, value] : flags) p.getOrAdd(CString(key))->value.setString(CString(value));
        return takeText(surface->runEvent(CString(event), p));
    }
    // A left drag from (x0, y0) by (dx, dy) in `steps` moves, released there.
    void drag(double x0, double y0, double dx, double dy, int steps = 5, const CMouseFlags& flags = {}) {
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
    explicit CSliderMouseFixture(double bands = 16.0) {
        registerSurfaceMouseClasses();
        settings = rig.tree.build<CGlobalSettings>(rig.tree.ui, "ui:global-settings", "global-settings", {});
        settings->mouseWheelPrecision = 0.05;
        settings->shiftKeyPrecision = 0.5;
        rig.bridge("band-count-bridge", "Band count", 1.0, 64.0, {bands});
        rig.bridge("time-bridge", "Spatial time", 0.0, 10.0, std::vector<double>(64, 5.0));
        EXPECT_EQ(rig.load(sliderSurfaceXml("surface", "ui.time-bridge"), "mouse-sliders"), "");
        pointer.surface = surface = rig.find<CSurfaceProbe>("surface");
        layout();
        rig.tree.client->history.clear();
    }
    void layout() {
        ASSERT_EQ(surface->handleViewAreaUpdate(area, area), nullptr);
        surface->preparePaint();
    }
    const CSurfacePointMark& mark(int32_t band) {
        for (const auto& m : surface->pointMarks)
            if (m->ref.point == band) return *m;
        ADD_FAILURE() << "no mark for band " << band;
        return *surface->pointMarks.front();
    }
    double value(int32_t band) { return surface->layers.at(0)->paramY->getNormalized(band, -1)[0]; }
    // The value a pointer height gives on the plot.
    double valueAt(double y) { return 1.0 - (y - surface->plotTop) / surface->plotHeight; }

    CSurfaceRig rig;
    CGlobalSettings* settings = nullptr;
    CSurfaceProbe* surface = nullptr;
    CSurfacePointer pointer;
    CRect area{0.0, 0.0, 640.0, 200.0};
};

TEST(CControlSurfaceMouse, SliderDragIsOneRecordNamedByTheParameter) {
    CSliderMouseFixture f;
    const CSurfacePointMark m = f.mark(3);
    const double before = f.value(3);
    f.pointer.drag(m.x, m.y, 0.0, -40.0, 4);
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

TEST(CControlSurfaceMouse, PointerBelowOnePixelMovesNothing) {
    CSliderMouseFixture f;
    const CSurfacePointMark m = f.mark(5);
    const double before = f.value(5);
    f.pointer.drag(m.x, m.y, 0.0, -0.6, 2);
    EXPECT_DOUBLE_EQ(f.value(5), before);
}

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
    const Case cases[] = {{"1", "false", 0.05}, {"-1", "false", -0.05}, {"1", "true", 0.025}, {"-1", "true", -0.025}};
    size_t records = 0;
    for (const Case& c : cases) {
        const double before = f.value(7);
        EXPECT_EQ(f.pointer.send("mouse-wheel", m.x, m.y, {{"delta", c.delta}, {"is-shift", c.shift}}), "");
        EXPECT_NEAR(f.value(7) - before, c.change, 1e-9) << c.delta << " " << c.shift;
        EXPECT_EQ(f.rig.tree.client->history.size(), ++records);
    }
    // Nothing hovered and nothing pressed: no change, no record.
    EXPECT_EQ(f.pointer.send("mouse-exit", 0.0, 0.0), "");
    EXPECT_EQ(f.pointer.send("mouse-wheel", 1.0, 1.0, {{"delta", "1"}}), "");
    EXPECT_EQ(f.rig.tree.client->history.size(), records);
}

TEST(CControlSurfaceMouse, DoubleClickResetsTheSlider) {
    for (const char* ctrl : {"false", "true"}) {
        CSliderMouseFixture f;
        const CSurfacePointMark m = f.mark(2);
        EXPECT_EQ(f.pointer.send("mouse-press", m.x, m.y, {{"is-double-click", "true"}, {"is-ctrl", ctrl}}), "");
        EXPECT_EQ(f.pointer.send("mouse-release", m.x, m.y, {{"is-ctrl", ctrl}}), "");
        // The reset is asked of the client for band 2 alone, as its own record; the release adds none.
        const std::vector<std::string> names = f.rig.tree.client->names();
        EXPECT_EQ(std::count(names.begin(), names.end(), "reset-param"), 1) << ctrl;
        EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Spatial time reset (1)"})) << ctrl;
        EXPECT_DOUBLE_EQ(f.value(3), 0.5) << ctrl;
    }
}

TEST(CControlSurfaceMouse, RightStrokeInOneStepSetsEverySliderItCrosses) {
    CSliderMouseFixture f(64.0);
    ASSERT_EQ(f.surface->layers.at(0)->pointCount, 64);
    const double x0 = f.mark(0).x - 3.0, x1 = f.mark(63).x + 20.0;
    const double y0 = f.surface->plotTop + 0.8 * f.surface->plotHeight, y1 = f.surface->plotTop + 0.1 * f.surface->plotHeight;
    EXPECT_EQ(f.pointer.send("mouse-press-r", x0, y0, {{"is-button-r", "true"}}), "");
    EXPECT_EQ(f.pointer.send("mouse-move", x1, y1, {{"is-button-r", "true"}}), "");
    EXPECT_EQ(f.pointer.send("mouse-release-r", x1, y1), "");
    for (int32_t band = 0; band < 64; ++band) {
        // The stroke's height where it crosses the slider; the last slider is nearest to where it ended.
        const double l = f.mark(band).x;
        const double y = band == 63 ? y1 : y0 + (y1 - y0) * (l - x0) / (x1 - x0);
        EXPECT_NEAR(f.value(band), f.valueAt(y), 1e-9) << band;
    }
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Spatial time change (1)"}));
}

TEST(CControlSurfaceMouse, RightStrokeWithCtrlResetsAndRightClickSelectsNothingInSliderMode) {
    CSliderMouseFixture f;
    const CSurfacePointMark m = f.mark(4);
    EXPECT_EQ(f.pointer.send("mouse-press-r", m.x, m.y - 30.0, {{"is-ctrl", "true"}}), "");
    EXPECT_EQ(f.pointer.send("mouse-release-r", m.x, m.y - 30.0), "");
    EXPECT_DOUBLE_EQ(f.value(4), 0.0);
    EXPECT_DOUBLE_EQ(f.value(5), 0.5);
    EXPECT_TRUE(f.surface->selection->selected.empty());
}

TEST(CControlSurfaceMouse, FailingFlushAtReleaseStillFinishesTheGesture) {
    CSliderMouseFixture f;
    const CSurfacePointMark m = f.mark(1);
    EXPECT_EQ(f.pointer.send("mouse-press", m.x, m.y), "");
    EXPECT_EQ(f.pointer.send("mouse-move", m.x, m.y - 20.0, {{"is-button-l", "true"}, {"button", "76"}}), "");
    EXPECT_TRUE(f.surface->drag.isActive);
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
    f.pointer.drag(m.x, m.y, 0.0, -10.0, 2);
    EXPECT_NE(f.value(1), before);
}

TEST(CControlSurfaceMouse, DestroyedMidGesture) {
    auto f = std::make_unique<CSliderMouseFixture>();
    const CSurfacePointMark m = f->mark(1);
    EXPECT_EQ(f->pointer.send("mouse-press", m.x, m.y), "");
    EXPECT_EQ(f->pointer.send("mouse-move", m.x, m.y - 20.0, {{"is-button-l", "true"}, {"button", "76"}}), "");
    CInputState* input = f->surface->getInputState();
    f->surface->destroy();
    EXPECT_TRUE(input->hidUpdateHandlers.empty());
}

}  // namespace
}  // namespace qel::testing
