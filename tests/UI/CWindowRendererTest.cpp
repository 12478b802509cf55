// The window renderer end to end: a window opened from a compiled scheme through the off-screen window
// system, placed, rendered by its render timer on a virtual clock; golden frames of the 622 x 540 scene at
// backing scales 1 and 2, the same pixels with any number of render and prepare workers, a resize held to
// the next tick, a repaint of one knob, display requests and the window events' failures, the scale and
// frame-rate rules, modal blocking, a hover cross-fade reaching the window frame by frame, and stored
// window positions on one 1440 x 900 screen; the main window hands the editor the base data queued for it while
// it opens.
//
// QEL_WRITE_FRAMES=<folder> writes each golden frame as a PPM there, to look at it; data/render-scene-1x.png,
// -2x.png and render-hover-halfway.png are the frames the checksums stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Core/ClassTableTestSupport.h"
#include "Audio/CParamInterfaceClient.h"
#include "Core/CAppData.h"
#include "Other/CParamInterfaceConnector.h"
#include "Platform/CPlatformPaths.h"
#include "RenderScene.h"
#include "UI/CSectorMap.h"
#include "UI/FrameCheckSupport.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

using scene::CSceneWindow;

class CWindowRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerViewClassTables();
        static const bool registered = [] {
            CErrorTrace* error = scene::registerSceneClasses();
            EXPECT_EQ(error, nullptr) << takeText(error);
            return true;
        }();
        (void)registered;
    }
    // Opens the scene window; the tree belongs to `w`. A visual scale, when given, is the tree root's.
    void open(CSceneWindow& w, const char* rootAttrs = "", const char* name = "scene",
              const char* rendererAttrs = "fps=\"40\"", const char* extra = "", double visualScale = 0.0) {
        CObject* root = createPlainObject();
        root->setupRoot(new CEventHub());
        if (visualScale != 0.0) ASSERT_EQ(root->setAttrDouble(CString("VisualScale"), visualScale, true), nullptr);
        CObject* ui = add(root, "ui", "test:bridge");
        CErrorTrace* error =
            w.open(root, ui, compileSchemeText(scene::sceneSchemeXml(rootAttrs, rendererAttrs, extra), name));
        ASSERT_EQ(error, nullptr) << takeText(error);
        ASSERT_NE(w.renderer, nullptr);
        ASSERT_NE(w.window, nullptr);
    }
    // Ticks until a paint has been served (at most one second of virtual time).
    static void tickUntilPainted(CSceneWindow& w) {
        for (int i = 0; i < 40; ++i)
            if (w.tick() > 0) return;
        ADD_FAILURE() << "no paint within one second";
    }
};

TEST_F(CWindowRendererTest, OpensCentredAndTheTimerDrivesTheFirstFrame) {
    CSceneWindow w;
    open(w);
    // Centred in the work area (0, 25, 1440, 875): (1440 - 622) / 2, (875 - 540) / 2 + 25 = 192.5 -> 193.
    ASSERT_FALSE(w.system.calls.empty());
    EXPECT_EQ(w.system.calls[0], "create main 409 193 622 540");
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_TRUE(w.renderer->isWindowCreated);
    EXPECT_EQ(w.renderer->windowRect, (CWindowRect{409, 193, 622, 540}));
    EXPECT_EQ(w.shared->windowRegistry.size(), 1u);
    EXPECT_EQ(w.shared->getMainWindow(), w.renderer);
    // The sector map: 3 x 4 tiles of 240 x 144, the last column 142 wide, the last row 108 high.
    EXPECT_EQ(w.renderer->sectorMap->columns, 3);
    EXPECT_EQ(w.renderer->sectorMap->rows, 4);

    // Before the first paint the render timer only stamps the clock; the new window's first paint draws
    // every sector and presents the whole content.
    EXPECT_EQ(w.renderer->paintCount, 0);
    tickUntilPainted(w);
    EXPECT_EQ(w.renderer->paintCount, 1);
    EXPECT_EQ(w.window->presentCount, 12);
    EXPECT_DOUBLE_EQ(w.shared->uiClock, double(w.clock.nowNanos()) * 1e-9);
    // Nothing is dirty afterwards: ticks request no display.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w.tick(), 0);
    EXPECT_EQ(w.renderer->paintCount, 1);
}

// The platform window takes dropped files only for a renderer with "is-drop-files-enabled".
TEST_F(CWindowRendererTest, OnlyAWindowThatTakesDropsAsksForThem) {
    for (bool takes : {false, true}) {
        CSceneWindow w;
        open(w, "", takes ? "drops-on" : "drops-off", takes ? "fps=\"40\" is-drop-files-enabled=\"true\"" : "fps=\"40\"");
        EXPECT_EQ(std::count(w.system.calls.begin(), w.system.calls.end(), "accept-drops"), takes ? 1 : 0) << takes;
    }
}

TEST_F(CWindowRendererTest, GoldenFramesAtBackingScalesOneAndTwo) {
    struct Case {
        double backing;
        int32_t width, height;
        uint64_t checksum;
        const char* name;
    } const cases[] = {
        {1.0, 622, 540, 0x5e1d28148cd6fb54ull, "scene-1x"},
        {2.0, 1244, 1080, 0xaa410be840f24471ull, "scene-2x"},
    };
    for (const Case& c : cases) {
        CSceneWindow w;
        w.system.backingScale = c.backing;
        open(w, "", c.name);
        tickUntilPainted(w);
        EXPECT_EQ(w.renderer->devicePixelScale(), c.backing);
        ASSERT_EQ(w.window->pixelWidth(), c.width);
        ASSERT_EQ(w.window->pixelHeight(), c.height);
        frames::writeIfAsked(w.window, c.name);
        EXPECT_EQ(frames::checksum(w.window), c.checksum) << c.name << std::hex << " 0x" << frames::checksum(w.window);
    }
}

TEST_F(CWindowRendererTest, AnyNumberOfWorkersGivesTheSamePixels) {
    uint64_t first = 0;
    for (int32_t workers : {0, 1, 3, 6}) {
        CSceneWindow w;
        w.system.backingScale = 2.0;
        open(w, "", "workers");
        w.renderer->forcedRenderWorkers = workers;
        w.shared->forcedPrepareWorkers = workers;
        tickUntilPainted(w);
        // A second, full frame after a scale change of the layers' cache is reused.
        const uint64_t sum = frames::checksum(w.window);
        if (workers == 0) first = sum;
        EXPECT_EQ(sum, first) << workers << " workers";
    }
}

TEST_F(CWindowRendererTest, OneKnobRepaintsOnlyItsSectors) {
    CSceneWindow w;
    open(w);
    tickUntilPainted(w);
    std::vector<uint8_t> before(w.window->pixelAt(0, 0), w.window->pixelAt(0, 0) + 622 * 540 * 4);
    const int32_t presents = w.window->presentCount;
    CView* knob = w.view("ui.main.knob2");
    ASSERT_NE(knob, nullptr);
    ASSERT_EQ(knob->setAttrDouble(CString("value"), 0.9, true), nullptr);
    knob->invalidate();
    EXPECT_EQ(w.tick(), 1);
    // knob2 covers (220, 30) .. (280, 90): sectors of the first row, columns 0 and 1.
    EXPECT_EQ(w.window->presentCount - presents, 2);
    int32_t changedOutside = 0, changedInside = 0;
    for (int32_t y = 0; y < 540; ++y)
        for (int32_t x = 0; x < 622; ++x) {
            const bool differs = std::memcmp(w.window->pixelAt(x, y), &before[(size_t(y) * 622 + x) * 4], 3) != 0;
            const bool inside = x >= 220 && x < 280 && y >= 30 && y < 90;
            (inside ? changedInside : changedOutside) += differs;
        }
    EXPECT_GT(changedInside, 0);
    EXPECT_EQ(changedOutside, 0);
}

TEST_F(CWindowRendererTest, AResizeIsHeldToTheNextTick) {
    CSceneWindow w;
    open(w);
    tickUntilPainted(w);
    CView* main = w.view("ui.main");
    w.system.calls.clear();
    for (const char* width : {"700", "650"}) {
        ASSERT_EQ(main->setAttrString(CString("width"), CString(width), true), nullptr);
        ASSERT_EQ(main->updateLayout(), nullptr);
    }
    EXPECT_TRUE(w.renderer->isResizePending);
    EXPECT_EQ(w.window->getContentFrame().width, 622);  // not yet
    w.tick();
    EXPECT_FALSE(w.renderer->isResizePending);
    EXPECT_EQ(w.window->getContentFrame().width, 650);
    int32_t frames = 0;
    for (const std::string& call : w.system.calls) frames += call.rfind("frame ", 0) == 0;
    EXPECT_EQ(frames, 1);  // only the last size reached the window
    EXPECT_EQ(w.renderer->windowRect.width, 650);
}

TEST_F(CWindowRendererTest, DisplayRequestsInPointsAndTheWindowEventsFailures) {
    CSceneWindow w;
    w.system.backingScale = 2.0;
    open(w);
    tickUntilPainted(w);
    w.system.calls.clear();
    w.renderer->requestDisplay({10, 20, 1, 1});  // one pixel at scale 2: one point at (5, 10)
    w.renderer->requestDisplay({10, 20, 0, 4});  // nothing
    w.window->servePaint();
    ASSERT_FALSE(w.system.calls.empty());
    EXPECT_EQ(w.system.calls[0], "paint 5 10 1 1");

    for (const char* mode : {"", "3"}) {
        CEventParams p;
        if (*mode) p.getOrAdd(CString("mode"))->value.setFromString(mode);
        CErrorTrace* error = w.renderer->runEvent(CString("update-window-scale"), p);
        EXPECT_NE(takeText(error).find("Invalid mode."), std::string::npos) << mode;
    }
    CEventParams store;
    store.getOrAdd(CString("mode"))->value.setInt(1);
    CErrorTrace* error = w.renderer->runEvent(CString("update-window-scale"), store);
    EXPECT_EQ(error, nullptr) << takeText(error);
    CEventParams rescale;
    rescale.getOrAdd(CString("mode"))->value.setInt(2);
    error = w.renderer->runEvent(CString("update-window-scale"), rescale);
    EXPECT_EQ(error, nullptr) << takeText(error);
}

TEST_F(CWindowRendererTest, VisualScaleAndFrameRateRules) {
    // The visual scale times the backing scale is the window scale; one that is not a positive number counts
    // as 1, and the rest is kept within 0.5 .. 4. The frame size in points follows the visual scale.
    struct Case {
        double visual;
        double total;
        int32_t width;
    } const cases[] = {{1.5, 1.5, 933}, {-3.0, 1.0, 622}, {10.0, 4.0, 2488}, {0.2, 0.5, 311}};
    for (const Case& c : cases) {
        CSceneWindow w;
        open(w, "", "visual", "fps=\"40\"", "", c.visual);
        EXPECT_DOUBLE_EQ(w.renderer->windowScaleValue(), c.total) << c.visual;
        EXPECT_EQ(w.renderer->windowRect.width, c.width) << c.visual;
    }
    // A frame rate outside 1 .. 1000 runs the window at 40 frames per second.
    for (const char* fps : {"fps=\"0\"", "fps=\"5000\"", "fps=\"fast\""}) {
        CSceneWindow w;
        open(w, "", "fps", fps);
        EXPECT_EQ(w.renderer->getAttrDouble("fps"), 40.0) << fps;
        ASSERT_NE(w.renderer->renderTimer, nullptr);
        EXPECT_EQ(w.renderer->renderTimer->interval, 25) << fps;
    }
}

TEST_F(CWindowRendererTest, ModalWindowsBlockTheOthersAndRetinaModeFollowsTheMainWindow) {
    const char* dialog = R"(<ui:view name="dialog" is-root-view="true" width="200" height="100"
        window-alignment="center" is-modal-window="true">
      <ui:window-renderer name="window-renderer" fps="40">
        <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
        <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
      </ui:window-renderer>
    </ui:view>
)";
    CSceneWindow w;
    open(w, "", "modal", "fps=\"40\"", dialog);
    CView* main = w.view("ui.main");
    CView* box = w.view("ui.dialog");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(w.shared->windowRegistry.size(), 2u);
    EXPECT_TRUE(main->getAttrBool("is-blocked"));
    EXPECT_FALSE(box->getAttrBool("is-blocked"));
    EXPECT_EQ(w.system.windows.size(), 2u);

    // Retina mode switched on the main window reaches every window.
    ASSERT_EQ(w.renderer->setAttrInt(CString("is-retina-mode"), 1, true), nullptr);
    auto* dialogRenderer = dynamic_cast<CWindowRenderer*>(w.root->findObject(CString("ui.dialog.window-renderer")));
    ASSERT_NE(dialogRenderer, nullptr);
    EXPECT_EQ(w.renderer->devicePixelScale(), 2.0);
    EXPECT_EQ(dialogRenderer->devicePixelScale(), 2.0);

    // An entry that no longer resolves is dropped, not fatal; the modal window gone, nothing is blocked.
    w.shared->windowRegistry.push_back(CString("ui.gone.window-renderer"));
    box->destroy();
    EXPECT_EQ(w.shared->windowRegistry.size(), 1u);
    EXPECT_FALSE(main->getAttrBool("is-blocked"));
    EXPECT_EQ(w.system.windows.size(), 1u);
    // Losing the main window forgets it; the process goes on.
    main->destroy();
    EXPECT_EQ(w.shared->getMainWindow(), nullptr);
    EXPECT_TRUE(w.system.windows.empty());
}

// A 120 x 80 window, painted in the panel colour, whose "box" cross-fades to its hover colours in one second;
// a command on "mouse-enter" toggles the box's "checked".
const char* const kHoverWindow = R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <ui:dynamic-palette name="palette"/>
  <ui:view name="main" is-root-view="true" width="120" height="80" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <test:painted-view name="panel" placement="overlay" width="120" height="80"/>
    <test:painted-view name="box" placement="overlay" width="60" height="40" outer-border="L30 T20"
                       has-view-states="true" checked="false">
      <ui:view-state name="s1" state-name="hover" state-attrs="color-state" color-state="Hover" morph-duration="1"/>
      <ui:view-command name="c1" on-event="mouse-enter" toggle-attr="checked" toggle-attr-target="."/>
    </test:painted-view>
  </ui:view>
</ui>
)";

TEST_F(CWindowRendererTest, AHoverCrossFadeReachesTheWindowFrameByFrame) {
    CSceneWindow w;
    CObject* root = createPlainObject();
    root->setupRoot(new CEventHub());
    CObject* ui = add(root, "ui", "test:bridge");
    const std::string compiled = compileSchemeText(kHoverWindow, "hover");
    CErrorTrace* error = w.open(root, ui, compiled);
    ASSERT_EQ(error, nullptr) << takeText(error);
    auto* palette = dynamic_cast<CTestPalette*>(root->findObject(CString("ui.palette")));
    ASSERT_NE(palette, nullptr);
    palette->setColor("Panel", 200, 40, 40);
    palette->setColor("Panel_Hover", 40, 40, 200);
    CView* box = w.view("ui.main.box");
    ASSERT_NE(box, nullptr);
    tickUntilPainted(w);
    for (int i = 0; i < 4; ++i) w.tick();  // start-up morphs end
    auto centre = [&] {
        const uint8_t* p = w.window->pixelAt(60, 40);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(centre(), (std::vector<int>{200, 40, 40}));

    // The pointer arrives on the box (the hover the pointer routing would set): its command runs and the
    // cross-fade starts; the render timer carries it to the window, 25 ms a frame.
    ASSERT_EQ(w.shared->setHoverView(box), nullptr);
    EXPECT_TRUE(box->getAttrBool("checked"));
    const double start = w.shared->uiClock;
    std::vector<int> previous = centre();
    int changes = 0;
    while (w.shared->uiClock - start < 0.5 - 1e-9) {
        w.tick();
        changes += centre() != previous;
        previous = centre();
    }
    EXPECT_GE(changes, 15);  // nearly every frame moved the colour on
    // Halfway (the eased position m): over the panel's own colour the old look changes nothing, and the new
    // look goes over it at m.
    const double m = box->stateTable->lookMorphPosition;
    EXPECT_GT(m, 0.2);
    EXPECT_LT(m, 0.8);
    const std::vector<int> got = centre();
    const double want[3] = {200 + (40 - 200) * m, 40, 40 + (200 - 40) * m};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[size_t(c)], want[c], 1.0) << "channel " << c << " m " << m;
    // Outside the box the window keeps the panel colour.
    EXPECT_EQ(w.window->pixelAt(10, 10)[0], 200);
    frames::writeIfAsked(w.window, "hover-halfway");
    EXPECT_EQ(frames::checksum(w.window), 0x5d5586356d375d83ull) << std::hex << "0x" << frames::checksum(w.window);

    // Once the fade is over, the hover look stays and nothing more is drawn.
    for (int i = 0; i < 30; ++i) w.tick();
    EXPECT_EQ(centre(), (std::vector<int>{40, 40, 200}));
    const int32_t presents = w.window->presentCount;
    for (int i = 0; i < 5; ++i) w.tick();
    EXPECT_EQ(w.window->presentCount, presents);
}

// A 300 x 200 point main window that stores its position as "winpos-settings".
const char* const kStoredWindow = R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <ui:dynamic-palette name="palette"/>
  <ui:view name="main" is-root-view="true" width="300" height="200" window-alignment="bottom"
           is-window-position-stored="true" is-window-position-storing-enabled="true" window-position-id="settings">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
  </ui:view>
</ui>
)";

TEST_F(CWindowRendererTest, StoredPositionsOnA1440By900Screen) {
    char pattern[] = "/tmp/qel-winpos-XXXXXX";
    const std::string base = mkdtemp(pattern);
    platform::setPreferencesFolderOverride((base + "/").c_str());
    createAppDataStores("Brelmak", "Audio Plug-Ins", "Wendarium");
    const std::string compiled = compileSchemeText(kStoredWindow, "winpos");
    // One 1440 x 900 display whose work area spans y 23 to 900. Without a usable stored value the main
    // window is centred: (1440 - 300) / 2, (877 - 200) / 2 + 23 = 361.5 -> 362.
    struct Case {
        const char* stored;
        int32_t x, y;
    } const cases[] = {{"100 200", 100, 200}, {"1300 200", 1140, 200}, {"100 5", 100, 23},
                       {"100", 570, 362},     {"1 2 3", 570, 362},     {"5000 5000", 570, 362}};
    for (const Case& c : cases) {
        CAppData::writeString(getAppDataLocal(), CString("winpos-settings"), CString(c.stored), nullptr);
        CSceneWindow w;
        w.system.screens[0].workArea = {0, 23, 1440, 877};
        CObject* root = createPlainObject();
        root->setupRoot(new CEventHub());
        CErrorTrace* error = w.open(root, add(root, "ui", "test:bridge"), compiled);
        ASSERT_EQ(error, nullptr) << takeText(error);
        EXPECT_EQ(w.renderer->windowRect, (CWindowRect{c.x, c.y, 300, 200})) << c.stored;
        EXPECT_EQ(w.window->getContentFrame(), (platform::CPointRect{double(c.x), double(c.y), 300, 200})) << c.stored;
    }
    // Leaving the tree stores where the window is, once the pointer has been over it.
    {
        CSceneWindow w;
        w.system.screens[0].workArea = {0, 23, 1440, 877};
        CObject* root = createPlainObject();
        root->setupRoot(new CEventHub());
        CErrorTrace* error = w.open(root, add(root, "ui", "test:bridge"), compiled);
        ASSERT_EQ(error, nullptr) << takeText(error);
        w.window->setContentFrame({640, 300, 300, 200});
        CEventParams move;
        ASSERT_EQ(w.renderer->runEvent(CString("mouse-move"), move), nullptr);
        w.view("ui.main")->destroy();
        w.root->destroy();
        w.root = nullptr;
    }
    EXPECT_EQ(str(CAppData::readString(getAppDataLocal(), CString("winpos-settings"), CString())), "640 300");
    releaseAppDataStores();
    platform::setPreferencesFolderOverride(nullptr);
    std::filesystem::remove_all(base);
}

// A client connector that counts how often the queued base data was asked for, and fails when told to.
class CPollCountingConnector : public CParamInterfaceClientConnector {
public:
    static CObject* create() { return createObject<CPollCountingConnector>(); }
    bool sendClientData(CByteBuffer&) override { return true; }
    [[nodiscard]] CErrorTrace* pollBaseData() override {
        ++polls;
        return fail ? QEL_FAIL(CString("base data lost")) : nullptr;
    }
    int polls = 0;
    bool fail = false;
};

CObject* createPlainInterfaceClient() { return createObject<CParamInterfaceClient>(); }

TEST_F(CWindowRendererTest, TheMainWindowDeliversTheQueuedBaseDataWhileItOpens) {
    static const bool registered = [] {
        static const CClassTableEntry table[] = {
            {"test:poll-counting-connector", &CPollCountingConnector::create, &CObject::registerEvents},
            {"test:plain-interface-client", &createPlainInterfaceClient, &CObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = ::qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeText(error);
        return true;
    }();
    (void)registered;
    const std::string compiled = compileSchemeText(scene::sceneSchemeXml(), "client-flush");
    for (const bool fail : {false, true}) {
        CSceneWindow w;
        CObject* root = createPlainObject();
        root->setupRoot(new CEventHub());
        CObject* ui = add(root, "ui", "test:bridge");
        auto* connector = dynamic_cast<CPollCountingConnector*>(add(ui, "connector", "test:poll-counting-connector"));
        auto* client = dynamic_cast<CParamInterfaceClient*>(add(ui, "interface-client", "test:plain-interface-client"));
        ASSERT_NE(connector, nullptr);
        ASSERT_NE(client, nullptr);
        client->connector = connector;
        connector->fail = fail;
        CErrorTrace* error = w.open(root, ui, compiled);
        // Once, during the window's own initialisation: no timer has run yet.
        EXPECT_EQ(connector->polls, 1);
        if (fail) {
            const std::string text = takeText(error);
            EXPECT_NE(text.find("base data lost"), std::string::npos) << text;
            EXPECT_NE(text.find("window-renderer"), std::string::npos) << text;
        } else {
            EXPECT_EQ(error, nullptr) << takeText(error);
        }
        client->connector = nullptr;
    }
}

}  // namespace
}  // namespace qel::testing
