// The editor-like scene that the window tests and the render benchmark draw: a 622 x 540 point window with a
// background, six knobs, 200 glyphs, a meter, a filled curve and a 600-point brush line, built from a
// compiled scheme, opened through the off-screen window system and driven by its render timer on a virtual
// clock. Knobs are dynamic views (their sectors keep the static background) with a "value" from 0 to 1.
//
// No test framework here: the benchmark includes it too. Geometry is computed on the UI thread in
// preparePaint; paint only reads it, so any render worker may paint any sector.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Core/CClassRegistry.h"
#include "Core/CEventBridge.h"
#include "Core/CTimerQueued.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Platform/COffscreenWindowSystem.h"
#include "Platform/CPollMainLoop.h"
#include "UI/CBitmapEffect.h"
#include "UI/CRenderTile.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel::scene {

enum EScenePart : int32_t { kBackground = 0, kKnob = 1, kGlyphs = 2, kMeter = 3, kFilledCurve = 4, kBrushLine = 5 };

// Colours, the glyph design layers (1 channel, 16 x 24 pixels at design scale 2) and their shapes; made once.
struct CSceneAssets {
    CColor panel, knob, pointer, text, meterLow, meterHigh, fill, line;
    std::vector<CImageLayer*> glyphs;

    static CSceneAssets& get() {
        static CSceneAssets* assets = new CSceneAssets();
        return *assets;
    }

private:
    CSceneAssets() {
        panel.buildLinearTable(34, 38, 46);
        knob.buildShadeTable(150, 160, 175, 1.0, 1.0, 1.0);
        pointer.buildLinearTable(250, 200, 80);
        text.buildShadeTable(220, 225, 230, 1.0, 1.0, 1.0);
        meterLow.buildLinearTable(60, 200, 90);
        meterHigh.buildLinearTable(230, 70, 50);
        fill.buildLinearTable(70, 140, 240);
        line.buildLinearTable(240, 240, 120);
        for (int32_t g = 0; g < 26; ++g) {
            auto* layer = new CImageLayer();
            layer->setup(0, 16, 24, 0, 0, 2.0, 18.0, 0, 0, 0, 1, 128, nullptr, 8);
            layer->pixels.setSize(16 * 24);
            uint8_t* p = layer->pixels.data();
            // A letter-like stroke pattern per glyph: bars and a diagonal chosen by the glyph's bits.
            for (int32_t y = 0; y < 24; ++y)
                for (int32_t x = 0; x < 16; ++x) {
                    const bool bar = ((g >> (y / 6)) & 1) && y % 6 < 2 && x > 2 && x < 13;
                    const bool stem = ((g + 1) & 1) ? (x >= 3 && x < 5) : (x >= 11 && x < 13);
                    const bool diagonal = (g % 3 == 0) && std::abs(x - 2 - y / 2) < 2;
                    const int edge = (x == 2 || x == 13) ? 96 : 255;
                    p[y * 16 + x] = uint8_t((bar || (stem && y > 1 && y < 22) || diagonal) ? edge : 0);
                }
            glyphs.push_back(layer);
        }
    }
};

// One part of the scene: "scene-part" (EScenePart) and, for knobs, "value".
class CSceneView : public CView {
public:
    static CObject* create() { return createObject<CSceneView>(); }

    bool preparePaint() override {
        const CRect a = area->totalRect;
        const double s = windowScale();
        part = getAttrInt("scene-part");
        points.clear();
        CSceneAssets& assets = CSceneAssets::get();
        if (part == kKnob) {
            const double cx = a.x + a.width / 2, cy = a.y + a.height / 2, r = a.width / 2 - 3 * s;
            for (int32_t i = 0; i <= 64; ++i) {
                const double t = -2.4 + 4.8 * i / 64.0;
                points.push_back(cx + r * std::sin(t));
                points.push_back(cy - r * std::cos(t));
            }
            const double t = -2.4 + 4.8 * getAttrDouble("value");
            pointerLine = {cx, cy, cx + 0.8 * r * std::sin(t), cy - 0.8 * r * std::cos(t)};
            brush = CBrush::getRoundBrush(3.0 * s);
        } else if (part == kFilledCurve) {
            for (int32_t x = 0; x < int32_t(a.width); ++x) {
                points.push_back(a.x + x);
                points.push_back(a.y + a.height * (0.55 + 0.3 * std::sin(x / (40.0 * s))));
            }
        } else if (part == kBrushLine) {
            for (int32_t i = 0; i < 600; ++i) {
                points.push_back(a.x + a.width * i / 599.0);
                points.push_back(a.y + a.height * (0.45 + 0.35 * std::sin(i * 0.05) * std::cos(i * 0.013)));
            }
            brush = CBrush::getRoundBrush(2.0 * s);
        } else if (part == kGlyphs) {
            glyphItems.assign(200, nullptr);
            glyphAt.clear();
            for (int32_t i = 0; i < 200; ++i) {
                prepareImageLayer(glyphItems[size_t(i)], assets.glyphs[size_t(i % 26)], &assets.text, true, false, 1.0);
                glyphAt.push_back(int32_t(std::lround(a.x + (i % 40) * 13.0 * s)));
                glyphAt.push_back(int32_t(std::lround(a.y + (i / 40) * 22.0 * s)));
            }
        }
        return true;
    }

    void paint(CRenderTile* tile) override {
        CLinearBitmap& t = *tile->target;
        const CPixelRect clip = tile->paintRect;
        const int32_t ox = tile->tileRect.x, oy = tile->tileRect.y;
        const CRect a = area->totalRect;
        const double s = windowScale();
        CSceneAssets& assets = CSceneAssets::get();
        auto local = [&](double x, double y, double w, double h) {
            return clipRect(CPixelRect{int32_t(std::lround(x)) - ox, int32_t(std::lround(y)) - oy,
                                       int32_t(std::lround(w)), int32_t(std::lround(h))},
                            clip);
        };
        CBitmapEffect e;
        switch (part) {
        case kBackground:
            t.fillRect(local(a.x, a.y, a.width, a.height), &assets.panel, 255, 1.0);
            for (double y = a.y + 20 * s; y < a.y + a.height; y += 20 * s)
                t.fillRect(local(a.x, y, a.width, s), &assets.knob, 60, 0.5);
            break;
        case kKnob:
            e.routine = &CLinearBitmap::drawBrushCurve;
            e.points = points.data();
            e.pointCount = int32_t(points.size() / 2);
            e.color = &assets.knob;
            e.brush = brush;
            t.runCurvePass(e, -ox, -oy, clip);
            e.points = pointerLine.data();
            e.pointCount = 2;
            e.color = &assets.pointer;
            t.runCurvePass(e, -ox, -oy, clip);
            break;
        case kGlyphs:
            for (size_t i = 0; i < glyphItems.size(); ++i)
                t.drawRenderItem(*glyphItems[i], glyphAt[2 * i] - ox, glyphAt[2 * i + 1] - oy, clip);
            break;
        case kMeter:
            for (int32_t i = 0; i < 30; ++i) {
                const double h = a.height / 30;
                t.fillRect(local(a.x, a.y + a.height - (i + 1) * h, a.width, h - s), i < 22 ? &assets.meterLow
                                                                                             : &assets.meterHigh,
                           255, i < 18 ? 1.0 : 0.35);
            }
            break;
        case kFilledCurve:
            e.routine = &CLinearBitmap::drawFilledCurve;
            e.points = points.data();
            e.pointCount = int32_t(points.size() / 2);
            e.color = &assets.fill;
            e.alphaGradient = true;
            e.opacity = 0.7;
            e.gradientTop = a.y;
            e.gradientHeight = a.height;
            e.endFactor = 1.0;
            e.kneeFactor = 0.2;
            e.kneePosition = 1.0;
            t.runCurvePass(e, -ox, -oy, clip);
            break;
        case kBrushLine:
            e.routine = &CLinearBitmap::drawBrushCurve;
            e.points = points.data();
            e.pointCount = int32_t(points.size() / 2);
            e.color = &assets.line;
            e.brush = brush;
            t.runCurvePass(e, -ox, -oy, clip);
            break;
        default:
            break;
        }
    }

    int32_t part = kBackground;
    std::vector<double> points;
    std::vector<double> pointerLine;
    const CBrush* brush = nullptr;
    std::vector<CRenderItem*> glyphItems;
    std::vector<int32_t> glyphAt;
};

// The timer classes, the system timer and the scene view (the view classes come from the caller).
inline CErrorTrace* registerSceneClasses() {
    static const CClassTableEntry table[] = {
        {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::registerEvents},
        {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::registerEvents},
        {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::registerEvents},
        {"core:timer", &CTimerQueued::create, &CTimerQueued::registerEvents},
        {"test:scene-view", &CSceneView::create, &CView::registerEvents},
        {nullptr, nullptr, nullptr},
    };
    return qel::testing::registerClassTableOnce(table);
}

// The scheme of the scene window: the shared parts, the system timer template and the root view, with extra
// attributes for the root view and the renderer (its "fps" drives the render timer), and extra objects
// inside "ui" after the window.
inline std::string sceneSchemeXml(const char* rootAttrs = "", const char* rendererAttrs = "fps=\"40\"",
                                  const char* extra = "") {
    std::string xml = R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
  <ui:window-shared-data name="window-shared-data"/>
  <ui:dynamic-palette name="palette"/>
  <ui:view name="main" is-root-view="true" width="622" height="540" window-alignment="bottom" )";
    xml += rootAttrs;
    xml += R"(>
    <ui:window-renderer name="window-renderer" is-main-window="true" )";
    xml += rendererAttrs;
    xml += R"(>
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <test:scene-view name="background" placement="overlay" width="622" height="540" scene-part="0"/>
    <test:scene-view name="glyphs" placement="overlay" width="530" height="110" outer-border="L40 T120"
                     scene-part="2"/>
    <test:scene-view name="meter" placement="overlay" width="20" height="200" outer-border="L20 T300"
                     scene-part="3"/>
    <test:scene-view name="curve" placement="overlay" width="540" height="200" outer-border="L60 T300"
                     scene-part="4"/>
    <test:scene-view name="line" placement="overlay" width="540" height="200" outer-border="L60 T300"
                     scene-part="5"/>
)";
    for (int i = 0; i < 6; ++i) {
        char knob[256];
        std::snprintf(knob, sizeof knob,
                      "    <test:scene-view name=\"knob%d\" placement=\"overlay\" width=\"60\" height=\"60\" "
                      "outer-border=\"L%d T30\" scene-part=\"1\" is-dynamic=\"true\" value=\"%.2f\"/>\n",
                      i, 30 + i * 95, 0.1 + 0.15 * i);
        xml += knob;
    }
    xml += "  </ui:view>\n";
    xml += extra;
    xml += "</ui>\n";
    return xml;
}

// The virtual time every clock of the scene reads.
inline platform::CVirtualClock*& sceneClock() {
    static platform::CVirtualClock* clock = nullptr;
    return clock;
}

// The scene window on the off-screen system and a virtual main loop: open() loads the compiled scheme into
// "ui" of a tree whose "ui" owns an event bridge on this thread; tick() advances 25 ms and runs what is due
// (timers, posted events, paints).
class CSceneWindow {
public:
    CSceneWindow() {
        platform::setWindowSystem(&system);
        platform::setMainLoopTimerService(&loop);
        sceneClock() = &clock;
        savedWindowClock = std::exchange(CWindowSharedData::clockNanos,
                                         []() -> uint64_t { return sceneClock()->nowNanos(); });
        savedTimerClock = std::exchange(CIntervalTimer::clockNanos,
                                        []() -> uint64_t { return sceneClock()->nowNanos(); });
    }
    ~CSceneWindow() {
        if (root != nullptr) root->destroy();
        CPostedCallQueue::ofCurrentThread()->drain();
        platform::setMainLoopTimerService(nullptr);
        platform::setWindowSystem(nullptr);
        // The clocks read this scene's virtual clock, which goes with it: the later tests get theirs back.
        CWindowSharedData::clockNanos = savedWindowClock;
        CIntervalTimer::clockNanos = savedTimerClock;
        sceneClock() = nullptr;
    }
    CSceneWindow(const CSceneWindow&) = delete;
    CSceneWindow& operator=(const CSceneWindow&) = delete;

    // The root must own a hub and "ui" a bridge on this thread (the caller's classes); compiledPath is the
    // scheme compiled from sceneSchemeXml.
    [[nodiscard]] CErrorTrace* open(CObject* treeRoot, CObject* uiObject, const std::string& compiledPath) {
        root = treeRoot;
        ui = uiObject;
        if (CErrorTrace* error = ui->loadXMLData(CString(compiledPath.c_str()), false)) return error;
        renderer = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.main.window-renderer")));
        shared = dynamic_cast<CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
        window = system.windows.empty() ? nullptr : system.windows.back().get();
        return nullptr;
    }
    // One 25 ms step of the virtual loop; returns the paints served.
    int32_t tick() {
        clock.advance(25'000'000);
        loop.runDue();
        CPostedCallQueue::ofCurrentThread()->drain();
        return system.servePaints();
    }
    CView* view(const char* path) { return dynamic_cast<CView*>(root->findObject(CString(path))); }

    platform::CVirtualClock clock;
    platform::CPollMainLoop loop{&clock};
    platform::COffscreenWindowSystem system;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CWindowRenderer* renderer = nullptr;
    CWindowSharedData* shared = nullptr;
    platform::COffscreenWindow* window = nullptr;

private:
    uint64_t (*savedWindowClock)() = nullptr;
    uint64_t (*savedTimerClock)() = nullptr;
};

}  // namespace qel::scene
