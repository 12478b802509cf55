// The product's editor scheme drawn off-screen: an instance of the plug-in with its default settings, the
// editor tree built from the embedded "UserInterface.xml" on the off-screen window system and a virtual
// clock, its main window at every offered UI scale and each utility window at 1, compared by checksum with the
// frames in data/editor-*.png (docs/editor.png is the scale-1 main window). Meters stay silent (no audio runs), so the frames are steady.
//
// To renew the frames after an intended change: QEL_WRITE_FRAMES=<folder> writes each frame as a PPM there,
// scripts/frames-to-png.py turns them into the PNGs; look at every one, then copy the printed checksums here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/Host/CVST3Host.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventBridge.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "Core/TextTestSupport.h"
#include "Platform/CMainLoopTimers.h"
#include "Platform/COffscreenWindowSystem.h"
#include "Platform/CSanitizerBuild.h"
#include "Platform/CPollMainLoop.h"
#include "Project/CProductInit.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CTextParagraph.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CUpdateTimer.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CRuler.h"
#include "UI/FrameCheckSupport.h"
#include "OffscreenEditorSupport.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qel {
namespace {

using namespace Steinberg;

// Docked and inline siblings whose visible rectangles overlap by more than half a pixel, as "a / b" lines.
void collectOverlaps(CViewArea* area, std::vector<std::string>& out) {
    std::vector<CViewArea*> placed;
    for (int32_t i = 0; i < area->childCount; ++i) {
        CViewArea* c = area->children[i];
        collectOverlaps(c, out);
        const bool docked = c->placement >= CViewArea::kPlaceInline && c->placement <= CViewArea::kPlaceRight;
        if (docked && !c->clipRect.isEmpty()) placed.push_back(c);
    }
    auto nameOf = [](CViewArea* a) {
        auto* o = dynamic_cast<CObject*>(a->owner);
        return o != nullptr ? std::string(o->getFullName().narrowed().narrowText()) : std::string("?");
    };
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const CRect& a = placed[i]->clipRect;
            const CRect& b = placed[j]->clipRect;
            const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
            const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
            if (w > 0.5 && h > 0.5) out.push_back(nameOf(placed[i]) + " / " + nameOf(placed[j]));
        }
}

class CEditorSchemeGolden : public COffscreenEditorTest {
protected:
    static void SetUpTestSuite() {
        static char folder[] = "/tmp/qel-scheme-XXXXXX";
        startFramework(folder);
        if (const char* log = std::getenv("QEL_TEST_LOG")) setLogFilePath(log);
    }

    // Builds the editor tree as the VST3 view does, at the given UI scale, and lets it settle.
    void open(double scale) {
        buildEditor(scale);
        renderer = dynamic_cast<CWindowRenderer*>(uiRoot->findObject(CString("ui.main-window.window-renderer")));
        ASSERT_NE(renderer, nullptr);
        settle();
        // QEL_DUMP_VIEWS=1 logs the main window's view tree with every view's layout.
        if (std::getenv("QEL_DUMP_VIEWS") != nullptr)
            if (auto* main = dynamic_cast<CView*>(uiRoot->findObject(CString("ui.main-window"))))
                logAndFree(main->dumpTree(nullptr, 0, nullptr));
    }
    // Runs the virtual loop for two seconds: values arrive from the instance, animations end.
    void settle() {
        for (int i = 0; i < 80; ++i) {
            if (eachTick) eachTick();
            tick();
        }
    }
    // Opens a utility window from its template, as the main window's buttons do.
    // Returns the newest window.
    platform::COffscreenWindow* openWindow(const char* tag) {
        auto* opener = dynamic_cast<CView*>(uiRoot->findObject(CString("ui.main-window")));
        EXPECT_NE(opener, nullptr);
        if (opener == nullptr) return nullptr;
        CEventParams params;
        params.getOrAdd(CString("popup-tag"))->value.setString(CString(tag));
        CErrorTrace* error = opener->runEvent(CString("popup-toggle"), params);
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
        settle();
        return system.windows.size() < 2 ? nullptr : system.windows.back().get();
    }

    // Run before every tick of settle(), when set: audio the instance processes meanwhile.
    std::function<void()> eachTick;
    CWindowRenderer* renderer = nullptr;
};

TEST_F(CEditorSchemeGolden, MainWindowAtScalesOneAndOneAndAHalf) {
    const struct {
        double scale;
        int32_t width, height;
        const char* name;
        uint64_t sum;
    } rows[] = {
        {1.0, 622, 540, "editor-main-1x", 7667749264930466827ull},
        {1.5, 933, 810, "editor-main-1.5x", 15716091697982881014ull},
    };
    for (const auto& row : rows) {
        open(row.scale);
        ASSERT_FALSE(system.windows.empty());
        const platform::COffscreenWindow* w = system.windows.front().get();
        EXPECT_EQ(w->pixelWidth(), row.width) << row.name;
        EXPECT_EQ(w->pixelHeight(), row.height) << row.name;
        testing::frames::writeIfAsked(w, row.name);
        EXPECT_EQ(testing::frames::checksum(w), row.sum) << row.name;
        uiRoot->destroy();
        uiRoot = nullptr;
        CPostedCallQueue::ofCurrentThread()->drain();
    }
}

// Below scale 1 and between whole scales, every framed control keeps its four edges (a thin edge piece
// scaled below one pixel once vanished, leaving the corners alone): the frames of the other offered scales.
TEST_F(CEditorSchemeGolden, MainWindowAtFractionalScales) {
    const struct {
        double scale;
        const char* name;
        uint64_t sum;
    } rows[] = {
        {0.8, "editor-main-0.8x", 7112014376411461233ull},
        {0.9, "editor-main-0.9x", 14583612411784284576ull},
        {1.1, "editor-main-1.1x", 301193081261806784ull},
        {1.25, "editor-main-1.25x", 18291981630518313869ull},
        {1.75, "editor-main-1.75x", 15320656718416466016ull},
    };
    for (const auto& row : rows) {
        open(row.scale);
        ASSERT_FALSE(system.windows.empty());
        const platform::COffscreenWindow* w = system.windows.front().get();
        testing::frames::writeIfAsked(w, row.name);
        EXPECT_EQ(testing::frames::checksum(w), row.sum) << row.name;
        uiRoot->destroy();
        uiRoot = nullptr;
        CPostedCallQueue::ofCurrentThread()->drain();
    }
}

// The main window keeps its size ratio and no two docked views overlap at any offered UI scale.
TEST_F(CEditorSchemeGolden, MainWindowLayoutHoldsFromSmallestToLargestScale) {
    for (double scale : {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75}) {
        open(scale);
        ASSERT_FALSE(system.windows.empty());
        const platform::COffscreenWindow* w = system.windows.front().get();
        EXPECT_EQ(w->pixelWidth(), int32_t(std::lround(622 * scale))) << scale;
        EXPECT_EQ(w->pixelHeight(), int32_t(std::lround(540 * scale))) << scale;
        testing::frames::writeIfAsked(w, "editor-main-scale-" + std::to_string(int(std::lround(scale * 100))));
        auto* main = dynamic_cast<CView*>(uiRoot->findObject(CString("ui.main-window")));
        ASSERT_NE(main, nullptr);
        std::vector<std::string> overlaps;
        collectOverlaps(main->area, overlaps);
        EXPECT_TRUE(overlaps.empty()) << scale << ": " << ::testing::PrintToString(overlaps);
        // The band read-outs over the window: one per bar, apart from each other and inside their panel.
        for (const char* panel : {"time", "drymix"}) {
            const std::string base = std::string("ui.main-window.surfaces.") + panel;
            auto* ruler = dynamic_cast<CRuler*>(uiRoot->findObject(CString((base + ".ruler-values").c_str())));
            auto* box = dynamic_cast<CView*>(uiRoot->findObject(CString(base.c_str())));
            ASSERT_NE(ruler, nullptr);
            ASSERT_NE(box, nullptr);
            ASSERT_EQ(ruler->labelReadouts.size(), 16u) << panel;
            const CRect& p = box->area->clipRect;
            for (size_t i = 0; i < ruler->labelReadouts.size(); ++i) {
                const CRect& r = ruler->labelReadouts[i]->area->clipRect;
                EXPECT_FALSE(r.isEmpty()) << scale << " " << panel << " " << i;
                EXPECT_TRUE(r.x >= p.x && r.y >= p.y && r.x + r.width <= p.x + p.width && r.y + r.height <= p.y + p.height)
                    << scale << " " << panel << " read-out " << i << " sticks out of its panel";
                if (i > 0) {
                    const CRect& q = ruler->labelReadouts[i - 1]->area->clipRect;
                    EXPECT_LE(q.x + q.width, r.x + 0.5) << scale << " " << panel << " read-outs " << i - 1 << "/" << i;
                }
            }
        }
        uiRoot->destroy();
        uiRoot = nullptr;
        CPostedCallQueue::ofCurrentThread()->drain();
    }
}

// The Spatial time surface at its defaults: the height of each band's bar is where the ruler beside it reads
// the band's time, within a pixel. The reading interpolates between the two labels around the value, as a
// user reads a scale (the labels' texts are numbers, their positions pixels of the surface).
TEST_F(CEditorSchemeGolden, SpatialTimeBarsStandWhereTheirRulerReadsThem) {
    open(1.0);
    auto* ruler = dynamic_cast<CRuler*>(uiRoot->findObject(CString("ui.main-window.surfaces.time.ruler-gain")));
    auto* surface =
        dynamic_cast<CControlSurface*>(uiRoot->findObject(CString("ui.main-window.surfaces.time.time-surface")));
    auto* bridge = dynamic_cast<CParamBridge*>(uiRoot->findObject(CString("ui.time-bridge")));
    ASSERT_NE(ruler, nullptr);
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(bridge, nullptr);
    // (value, window pixel row) of every label, top to bottom.
    std::vector<std::pair<double, double>> marks;
    for (const CRulerLabel& label : ruler->scale.labels) {
        const std::string text(label.text.narrowed().narrowText());
        if (!text.empty()) marks.emplace_back(std::stod(text), surface->area->totalRect.y + label.position);
    }
    std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    ASSERT_GE(marks.size(), 5u);
    std::vector<std::string> texts;
    for (const auto& m : marks) texts.push_back(std::to_string(int(m.first)));
    EXPECT_EQ(texts, (std::vector<std::string>{"250", "203", "160", "123", "91", "63", "41", "23", "11", "3", "1"}));
    for (size_t i = 1; i < marks.size(); ++i) EXPECT_LT(marks[i].first, marks[i - 1].first) << "labels out of order";
    // A label between the ends shows its value rounded to a whole ms, so it stands for a value up to half a
    // ms either way: the reading is the range those values give, and the bar must lie within a pixel of it.
    auto readingRange = [&marks](double value, double& low, double& high) {
        low = 1e9;
        high = -1e9;
        for (size_t i = 1; i < marks.size(); ++i) {
            const double slack0 = i - 1 == 0 ? 0.0 : 0.5, slack1 = i + 1 == marks.size() ? 0.0 : 0.5;
            if (value > marks[i - 1].first + slack0 || value < marks[i].first - slack1) continue;
            for (double d0 : {-slack0, slack0})
                for (double d1 : {-slack1, slack1}) {
                    const double v0 = marks[i - 1].first + d0, y0 = marks[i - 1].second;
                    const double v1 = marks[i].first + d1, y1 = marks[i].second;
                    const double y = y1 + (y0 - y1) * (value - v1) / (v0 - v1);
                    low = std::min(low, y);
                    high = std::max(high, y);
                }
        }
    };
    ASSERT_FALSE(surface->pointMarks.empty());
    std::set<double> values;
    for (const auto& mark : surface->pointMarks) {
        const double value = 1000.0 * bridge->getValues(0, mark->ref.point)[0];  // stored in seconds
        values.insert(value);
        double low = 0.0, high = 0.0;
        readingRange(value, low, high);
        EXPECT_GE(mark->pixelY, low - 1.0) << "band " << mark->ref.point + 1 << " at " << value << " ms";
        EXPECT_LE(mark->pixelY, high + 1.0) << "band " << mark->ref.point + 1 << " at " << value << " ms";
    }
    EXPECT_GE(values.size(), 4u) << "the defaults should spread the bars";
}

// Each surface's read-out row follows the band count: one shown read-out over each bar, the ones past the
// count hidden and reused when the count grows again.
TEST_F(CEditorSchemeGolden, BandReadOutsFollowTheBandCount) {
    open(1.0);
    auto* count = dynamic_cast<CUIParam*>(
        uiRoot->findObject(CString("ui.main-window.surfaces.time.time-surface.sliders.ui-param-count")));
    ASSERT_NE(count, nullptr);
    for (int bands : {8, 24, 16}) {
        CUIParamValue value;
        value[0] = bands;
        count->setValue(0, -1, value);
        settle();
        for (const char* panel : {"time", "drymix"}) {
            SCOPED_TRACE(std::string(panel) + " " + std::to_string(bands));
            const std::string base = std::string("ui.main-window.surfaces.") + panel;
            auto* ruler = dynamic_cast<CRuler*>(uiRoot->findObject(CString((base + ".ruler-values").c_str())));
            auto* surface =
                dynamic_cast<CControlSurface*>(uiRoot->findObject(CString((base + "." + panel + "-surface").c_str())));
            ASSERT_NE(ruler, nullptr);
            ASSERT_NE(surface, nullptr);
            ASSERT_EQ(surface->pointMarks.size(), size_t(bands));
            ASSERT_GE(ruler->labelReadouts.size(), size_t(bands));
            for (size_t i = 0; i < ruler->labelReadouts.size(); ++i) {
                CView* readout = ruler->labelReadouts[i];
                EXPECT_EQ(readout->opacity, i < size_t(bands) ? 1.0 : 0.0) << i;
                if (i >= size_t(bands)) continue;
                EXPECT_EQ(readout->getAttrInt("element"), int32_t(i));
                const CRect& r = readout->area->totalRect;
                EXPECT_NEAR(r.x + r.width / 2, surface->pointMarks[i]->pixelX, 1.0) << i;
            }
        }
    }
    EXPECT_EQ(dynamic_cast<CRuler*>(uiRoot->findObject(CString("ui.main-window.surfaces.time.ruler-values")))
                  ->labelReadouts.size(),
              24u)
        << "read-outs are made once and reused";
}

// Where a text view draws its first paragraph, in pixels from the view's left edge: from the first glyph's
// pen position to the last one's (the measured width), and the glyphs' ink. `lines` counts the paragraph's
// lines: a text cut in two or wrapped is no whole text either.
struct CBandTextExtent {
    std::string text;
    double penLeft = 0.0, penRight = 0.0, inkLeft = 0.0, inkRight = 0.0, box = 0.0;
    int32_t lines = 0;
    bool fits() const {
        const double slack = 1e-6;
        return lines == 1 && penLeft >= -slack && penRight <= box + slack && inkLeft >= -slack && inkRight <= box + slack;
    }
    std::string describe() const {
        return "\"" + text + "\" pen " + std::to_string(penLeft) + ".." + std::to_string(penRight) + " ink " +
               std::to_string(inkLeft) + ".." + std::to_string(inkRight) + " in a box of " + std::to_string(box) +
               " (" + std::to_string(lines) + " lines)";
    }
};

CBandTextExtent bandTextExtent(CTextView* view) {
    CBandTextExtent out;
    view->wrapper->update();
    const CTextParagraph* paragraph = view->wrapper->getParagraph(0);
    out.text = paragraph->text.narrowed().narrowText();
    out.lines = paragraph->lineCount;
    out.box = view->area->totalRect.width;
    if (paragraph->lineCount < 1) return out;
    const CTextLine* line = paragraph->lines[0];
    const double s = view->windowScale();
    double pen = line->x;
    out.penLeft = out.inkLeft = pen;
    out.inkRight = pen;
    for (int32_t k = 0; k < line->glyphCount; ++k) {
        const CTextGlyph& glyph = line->glyphs[k];
        if (const CImageLayer* layer = glyph.image != nullptr ? glyph.image->getFirstLayer() : nullptr) {
            out.inkLeft = std::min(out.inkLeft, pen + layer->offsetX * s * layer->invScale);
            out.inkRight = std::max(out.inkRight, pen + (layer->offsetX + layer->width) * s * layer->invScale);
        }
        pen += glyph.advance;
    }
    out.penRight = pen;
    return out;
}

// Every band read-out shows its whole text (nothing cut at its box's edges), at the parameter's ends and at
// its widest texts, whatever the band count and the UI scale; so does the edit box that a click opens over
// it. And the text shown, typed into that box, gives the value it stands for. The band row's frequency
// read-outs show the ends of their range whole too.
TEST_F(CEditorSchemeGolden, BandReadOutsShowTheirWholeText) {
    const struct {
        const char* panel;
        double value;  // plain: a fraction for the dry mix, seconds for the time
        const char* text;
    } values[] = {
        // The ends of each range, and the longest texts between them (digits are equally wide).
        {"drymix", 1.0, "100.0"}, {"drymix", 0.0, "0.0"},  {"drymix", 0.888, "88.8"},
        {"time", 0.25, "250"},    {"time", 0.001, "1.00"}, {"time", 0.0888, "88.8"}, {"time", 0.00888, "8.88"},
    };
    auto find = [this](const std::string& path) { return uiRoot->findObject(CString(path.c_str())); };
    auto press = [](CObject* view, int32_t code) {
        CEventParams key;
        key.getOrAdd(CString("is-ctrl"))->value.setInt(0);
        key.getOrAdd(CString("is-shift"))->value.setInt(0);
        key.getOrAdd(CString("keycode"))->value.setInt(code);
        CErrorTrace* error = view->runEvent(CString("key-press"), key);
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
    };
    // Opens the edit box of a read-out as a click does; its text view, or null.
    auto openBox = [&](CTextView* readout) -> CTextView* {
        CErrorTrace* error = readout->setEditedParagraph(0, false);
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
        settle();
        if (readout->editBoxName.isEmpty()) return nullptr;
        return dynamic_cast<CTextView*>(readout->findObject(CString(readout->editBoxName, ".readout")));
    };
    // A sanitizer build lays the window out and draws it many times slower: the smallest, the usual and the
    // largest scale there.
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
    const std::vector<double> scales = {0.8, 1.0, 2.0};
#else
    const std::vector<double> scales = {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};
#endif
    for (double scale : scales) {
        open(scale);
        auto* count = dynamic_cast<CUIParam*>(find("ui.main-window.surfaces.time.time-surface.sliders.ui-param-count"));
        ASSERT_NE(count, nullptr);
        for (int bands : {16, 64, 1}) {
            CUIParamValue n;
            n[0] = bands;
            count->setValue(0, -1, n);
            for (const auto& v : values) {
                SCOPED_TRACE(std::string(v.panel) + " " + v.text + " at " + std::to_string(bands) + " bands, scale " +
                             std::to_string(scale));
                auto* bridge = dynamic_cast<CParamBridge*>(find(std::string("ui.") + v.panel + "-bridge"));
                auto* ruler = dynamic_cast<CRuler*>(find(std::string("ui.main-window.surfaces.") + v.panel + ".ruler-values"));
                ASSERT_NE(bridge, nullptr);
                ASSERT_NE(ruler, nullptr);
                CUIParamValue value;
                value[0] = v.value;
                for (int i = 0; i < bands; ++i) bridge->setValue(0, i, value);
                settle();
                ASSERT_GE(ruler->labelReadouts.size(), size_t(bands));
                int32_t cut = 0;
                for (int i = 0; i < bands; ++i) {
                    auto* readout = dynamic_cast<CTextView*>(ruler->labelReadouts[size_t(i)]);
                    ASSERT_NE(readout, nullptr);
                    const CBandTextExtent e = bandTextExtent(readout);
                    EXPECT_EQ(e.text, v.text) << "band " << i + 1;
                    if (!e.fits() && cut++ < 2) ADD_FAILURE() << "band " << i + 1 << ": " << e.describe();
                }
                EXPECT_EQ(cut, 0) << "read-outs whose text is cut";
                // The edit boxes of the first and the last band.
                for (int i : {0, bands - 1}) {
                    auto* readout = dynamic_cast<CTextView*>(ruler->labelReadouts[size_t(i)]);
                    CTextView* box = openBox(readout);
                    ASSERT_NE(box, nullptr) << "band " << i + 1 << ": no edit box";
                    const CBandTextExtent e = bandTextExtent(box);
                    EXPECT_EQ(e.text, v.text) << "band " << i + 1 << "'s edit box";
                    EXPECT_TRUE(e.fits()) << "band " << i + 1 << "'s edit box: " << e.describe();
                    EXPECT_EQ(readout->cancelEditBox(), nullptr);
                    settle();
                }
                if (scale != 1.0 || bands != 16) continue;
                // The text typed back: into band 2's box while it shows another value, then Return.
                const double other = std::string(v.panel) == "time" ? 0.05 : 0.5;
                CUIParamValue otherValue;
                otherValue[0] = other;
                bridge->setValue(0, 1, otherValue);
                settle();
                auto* readout = dynamic_cast<CTextView*>(ruler->labelReadouts[1]);
                CTextView* box = openBox(readout);
                ASSERT_NE(box, nullptr);
                for (const char* c = v.text; *c != 0; ++c) press(box, int32_t(*c));
                press(box, 0xE006);  // Return
                settle();
                EXPECT_NEAR(bridge->getValues(0, 1)[0], v.value, 1e-12) << "typed " << v.text;
                EXPECT_EQ(bandTextExtent(readout).text, v.text);
                EXPECT_EQ(bridge->getValues(0, 0)[0], v.value) << "band 1 changed";
            }
        }
        // The band row's frequency read-outs at the ends of their range.
        for (const char* name : {"min-freq", "max-freq"})
            for (const auto& [hz, text] : {std::pair<double, const char*>{20.0, "20.0"}, {21000.0, "21.0k"}}) {
                SCOPED_TRACE(std::string(name) + " " + text + " at scale " + std::to_string(scale));
                auto* bridge = dynamic_cast<CParamBridge*>(find(std::string("ui.") + name + "-bridge"));
                auto* readout = dynamic_cast<CTextView*>(find(std::string("ui.main-window.band-row.") + name + ".box.readout"));
                ASSERT_NE(bridge, nullptr);
                ASSERT_NE(readout, nullptr);
                CUIParamValue value;
                value[0] = hz;
                bridge->setValue(0, 0, value);
                settle();
                const CBandTextExtent e = bandTextExtent(readout);
                EXPECT_EQ(e.text, text);
                EXPECT_TRUE(e.fits()) << e.describe();
                CTextView* box = openBox(readout);
                ASSERT_NE(box, nullptr);
                EXPECT_TRUE(bandTextExtent(box).fits()) << "edit box: " << bandTextExtent(box).describe();
                EXPECT_EQ(readout->cancelEditBox(), nullptr);
                settle();
            }
        uiRoot->destroy();
        uiRoot = nullptr;
        CPostedCallQueue::ofCurrentThread()->drain();
    }
}

// The host-state frames follow their parameters through the instance: shown while the value is 1.
TEST_F(CEditorSchemeGolden, HostStateFramesFollowTheirParameters) {
    const struct {
        const char* bridge;
        const char* frame;
    } rows[] = {
        {"ui.host-offline-bridge", "ui.main-window.right.knobs.host-states.frame"},
        {"ui.host-latency-change-bridge", "ui.main-window.right.knobs.host-states.frame-latency-view.frame-latency"},
    };
    open(1.0);
    for (const auto& row : rows) {
        auto* bridge = dynamic_cast<CParamBridge*>(uiRoot->findObject(CString(row.bridge)));
        auto* frame = dynamic_cast<CView*>(uiRoot->findObject(CString(row.frame)));
        ASSERT_NE(bridge, nullptr) << row.bridge;
        ASSERT_NE(frame, nullptr) << row.frame;
        EXPECT_TRUE(frame->getAttrBool("is-hidden")) << row.frame;
        for (double value : {1.0, 0.0}) {
            CUIParamValue v;
            v[0] = value;
            bridge->setValue(0, 0, v);
            settle();
            EXPECT_EQ(frame->getAttrBool("is-hidden"), value == 0.0) << row.frame << " " << value;
        }
    }
}

// A choice from a band-row pop-up reaches the audio parameter and comes back as the button's caption.
TEST_F(CEditorSchemeGolden, BandRowChoiceWritesTheParameter) {
    const struct {
        const char* button;
        const char* bridge;
        int32_t index;
        double value;
        const char* caption;
    } rows[] = {
        {"ui.main-window.band-row.type.param-value-selector.object0.button", "ui.type-bridge", 3, 3.0, "Far"},
        {"ui.main-window.band-row.rnd.param-value-selector.object0.button", "ui.rnd-bridge", 1, 1.0, "R2"},
    };
    open(1.0);
    for (const auto& row : rows) {
        CObject* button = uiRoot->findObject(CString(row.button));
        auto* bridge = dynamic_cast<CParamBridge*>(uiRoot->findObject(CString(row.bridge)));
        ASSERT_NE(button, nullptr) << row.button;
        ASSERT_NE(bridge, nullptr) << row.bridge;
        CEventParams params;
        params.setInt("index", row.index);
        CErrorTrace* error = button->runEvent(CString("popup-result"), params);
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
        settle();
        EXPECT_EQ(bridge->getValues(0, 0)[0], row.value) << row.bridge;
        EXPECT_EQ(std::string(button->getAttrString("title").narrowed().narrowText()), row.caption) << row.button;
    }
}

// A band-row choice's pop-up marks the current choice, whatever it is.
TEST_F(CEditorSchemeGolden, BandRowChoicePopupMarksTheCurrentItem) {
    open(1.0);
    auto* button = dynamic_cast<CView*>(
        uiRoot->findObject(CString("ui.main-window.band-row.type.param-value-selector.object0.button")));
    ASSERT_NE(button, nullptr);
    for (int32_t index : {3, 1}) {
        CEventParams params;
        params.setInt("index", index);
        CErrorTrace* error = button->runEvent(CString("popup-result"), params);
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
        settle();
        const size_t before = system.windows.size();
        error = button->runCommand(CString("mouse-press"), nullptr);
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
        settle();
        ASSERT_EQ(system.windows.size(), before + 1) << "no pop-up";
        CTextView* list = nullptr;
        for (int32_t i = 0; i < button->childCount && list == nullptr; ++i)
            list = dynamic_cast<CTextView*>(button->children[i]->findObject(CString(".frame.list")));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->wrapper->selectedParagraph, index);
        error = button->runCommand(CString("mouse-press"), nullptr);  // closes it again
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
        settle();
    }
}

// The status line shows the hint of the view under the pointer, or of its nearest ancestor with one.
TEST_F(CEditorSchemeGolden, StatusLineShowsTheHintUnderThePointer) {
    const struct {
        const char* view;
        const char* hint;
    } rows[] = {
        {"ui.main-window.top-bar.bypass", "Bypass: passes the input through unchanged."},
        {"ui.main-window.top-bar.bypass.caption", "Bypass: passes the input through unchanged."},
        {"ui.main-window.band-row.seed.box.readout", "Random variation."},
        {"ui.main-window.top-bar", ""},
    };
    open(1.0);
    auto* shared = dynamic_cast<CWindowSharedData*>(uiRoot->findObject(CString("ui.window-shared-data")));
    CObject* status = uiRoot->findObject(CString("ui.main-window.status-line.status"));
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(status, nullptr);
    for (const auto& row : rows) {
        auto* view = dynamic_cast<CView*>(uiRoot->findObject(CString(row.view)));
        ASSERT_NE(view, nullptr) << row.view;
        CErrorTrace* error = shared->changeHintView(view, renderer);
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
        EXPECT_EQ(std::string(status->getAttrString("title").narrowed().narrowText()), row.hint) << row.view;
    }
}

// A choice from the UI-scale list reaches the selector and is stored with four decimals.
TEST_F(CEditorSchemeGolden, ScaleChoiceIsStored) {
    open(1.0);
    ASSERT_NE(openWindow("ui:win-settings"), nullptr);
    CObject* button = nullptr;
    for (int32_t i = 1; button == nullptr && i < 10; ++i)
        button = uiRoot->findObject(CString(("ui.main-window.popup-" + std::to_string(i) + ".scale-row.ui-scale.button").c_str()));
    ASSERT_NE(button, nullptr);
    // A press opens the list of scales in a pop-up window of its own.
    const size_t before = system.windows.size();
    auto* view = dynamic_cast<CView*>(button);
    ASSERT_NE(view, nullptr);
    CErrorTrace* opened = view->runCommand(CString("mouse-press"), nullptr);
    EXPECT_EQ(opened, nullptr) << testing::takeText(opened);
    // The list shows the selector's scales, cut at their separator.
    auto* list = dynamic_cast<CObject*>(button->findObject(CString(".popup-2.frame.list")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::string(list->getAttrString("text-source").narrowed().narrowText()),
              std::string(button->parent->getFullName().narrowed().narrowText()) + ".ui-scale-titles");
    EXPECT_EQ(std::string(list->getAttrString("separator-char").narrowed().narrowText()), ";");
    EXPECT_EQ(system.windows.size(), before + 1);
    CEventParams params;
    params.setInt("index", 5);
    params.getOrAdd(CString("text"))->value.setString(CString("150%;1.5"));
    CErrorTrace* error = button->runEvent(CString("popup-result"), params);
    EXPECT_EQ(error, nullptr) << testing::takeText(error);
    settle();
    EXPECT_EQ(std::string(CAppData::readString(getAppDataLocal(), CString("ui-scale"), CString()).narrowed().narrowText()),
              "1.5000");
    EXPECT_EQ(std::string(button->getAttrString("title").narrowed().narrowText()), "150%");
    CAppData::writeString(getAppDataLocal(), CString("ui-scale"), CString("1.0000"), nullptr);
}

// The window buttons open their windows (as windows of their own, tagged by template) and close them again.
TEST_F(CEditorSchemeGolden, WindowButtonsOpenAndCloseTheirWindows) {
    open(1.0);
    // The pop-up the button opened: its child whose "window-tag" is set.
    auto popupOf = [](CObject* button) -> CObject* {
        for (int32_t i = 0; i < button->childCount; ++i)
            if (!button->children[i]->getAttrString("window-tag").isEmpty()) return button->children[i];
        return nullptr;
    };
    auto press = [this](CObject* button) {
        auto* view = dynamic_cast<CView*>(button);
        ASSERT_NE(view, nullptr);
        CErrorTrace* error = view->runCommand(CString("mouse-release"), nullptr);
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
        settle();
    };
    CObject* settingsButton = uiRoot->findObject(CString("ui.main-window.top-bar.settings"));
    ASSERT_NE(settingsButton, nullptr);
    press(settingsButton);
    CObject* settings = popupOf(settingsButton);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(std::string(settings->getAttrString("window-tag").narrowed().narrowText()), "ui:win-settings");
    const struct {
        CObject* parent;
        const char* button;
        const char* tag;
    } rows[] = {
        {settings, ".buttons.global-settings", "ui:win-global-settings"},
        {settings, ".buttons.whatsnew", "ui:win-whatsnew"},
        {uiRoot, "ui.main-window.top-bar.colors", "ui:win-uicolor-editor"},
    };
    for (const auto& row : rows) {
        CObject* button = row.parent->findObject(CString(row.button));
        ASSERT_NE(button, nullptr) << row.button;
        const size_t before = system.windows.size();
        press(button);
        CObject* window = popupOf(button);
        ASSERT_NE(window, nullptr) << row.button;
        EXPECT_EQ(std::string(window->getAttrString("window-tag").narrowed().narrowText()), row.tag);
        EXPECT_EQ(system.windows.size(), before + 1) << row.tag;
        press(button);
        EXPECT_EQ(popupOf(button), nullptr) << row.tag;
        EXPECT_EQ(system.windows.size(), before) << row.tag;
    }
}

TEST_F(CEditorSchemeGolden, UtilityWindowsAtScaleOne) {
    const struct {
        const char* tag;
        const char* name;
        uint64_t sum;
    } rows[] = {
        {"ui:win-settings", "editor-settings", 2811729004298198722ull},
        {"ui:win-global-settings", "editor-global-settings", 12216188041932958579ull},
        {"ui:win-whatsnew", "editor-whatsnew", 433945831851735486ull},
        {"ui:win-uicolor-editor", "editor-uicolor-editor", 6757425341599682989ull},
    };
    open(1.0);
    for (const auto& row : rows) {
        const size_t before = system.windows.size();
        platform::COffscreenWindow* w = openWindow(row.tag);
        ASSERT_NE(w, nullptr) << row.name;
        EXPECT_EQ(system.windows.size(), before + 1) << row.name;
        testing::frames::writeIfAsked(w, row.name);
        EXPECT_EQ(testing::frames::checksum(w), row.sum) << row.name;
        // The same command closes it again.
        openWindow(row.tag);
        EXPECT_EQ(system.windows.size(), before) << row.name;
    }
}

// The colour editor's list, at opening and scrolled by fractions of a row, shows in its visible part what a
// repaint of its whole window shows there; and the row cut by the bottom of its rows' clip draws its part
// there: when at least half of the row shows, taking that row's name away changes pixels, all of them
// inside the row's visible part, none in the list's bottom border (half a pixel of scroll moved the clip).
TEST_F(CEditorSchemeGolden, AListDrawsTheRowItsClipCutsAtOpeningAndAfterEveryScroll) {
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        open(scale);
        const platform::COffscreenWindow* w = openWindow("ui:win-uicolor-editor");
        ASSERT_NE(w, nullptr);
        CView* window = nullptr;
        CObject* mainView = uiRoot->findObject(CString("ui.main-window"));
        for (int32_t i = 0; i < mainView->childCount; ++i)
            if (mainView->children[i]->getAttrString("window-tag") == "ui:win-uicolor-editor")
                window = dynamic_cast<CView*>(mainView->children[i]);
        ASSERT_NE(window, nullptr);
        CTextView* list = nullptr;
        std::vector<CObject*> stack{window};
        while (!stack.empty() && list == nullptr) {
            CObject* o = stack.back();
            stack.pop_back();
            for (int32_t i = 0; i < o->childCount; ++i) stack.push_back(o->children[i]);
            if (o->tag == "ui:color-picker")
                list = dynamic_cast<CTextView*>(o->findObject(CString(".color-selector.list")));
        }
        ASSERT_NE(list, nullptr);
        auto* names = dynamic_cast<CValueList*>(uiRoot->findObject(CString("ui.palette.color-list")));
        ASSERT_NE(names, nullptr);

        // The window's pixels in the list's visible part, and the lines (window pixels) where two such differ.
        auto shot = [&] {
            std::vector<uint32_t> pixels;
            const CRect& c = list->area->clipRect;
            for (int32_t y = int32_t(c.y); y < int32_t(c.y + c.height); ++y)
                for (int32_t x = int32_t(c.x); x < int32_t(c.x + c.width); ++x) {
                    const uint8_t* p = w->pixelAt(x, y);
                    pixels.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
                }
            return pixels;
        };
        auto changedLines = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
            std::vector<int32_t> lines;
            const CRect& c = list->area->clipRect;
            const size_t width = size_t(int32_t(c.x + c.width) - int32_t(c.x));
            for (size_t i = 0; i < a.size() && i < b.size(); ++i)
                if (a[i] != b[i] && (lines.empty() || lines.back() != int32_t(c.y) + int32_t(i / width)))
                    lines.push_back(int32_t(c.y) + int32_t(i / width));
            return lines;
        };
        const double contentHeight = list->area->totalRect.height;
        ASSERT_GT(contentHeight, list->area->clipRect.height + 100.0) << "the list does not scroll";
        const double contentBottom = list->area->clipRect.y + list->area->clipRect.height -
                                     list->area->value(CViewArea::innerBottom);

        // Scroll positions in pixels from the top: the opening one, fractions of a row on and back.
        int32_t checkedInk = 0;
        for (double scrolled : {0.0, 0.5, 5.5, 8.25, 12.0, 19.75, 26.5, 41.5, 3.0}) {
            SCOPED_TRACE("scrolled " + std::to_string(scrolled) + " px");
            if (scrolled > 0.0) {
                ASSERT_EQ(list->setAttrDouble(CString("offset-y"), scrolled / contentHeight, true), nullptr);
                settle();
            }
            ASSERT_NEAR(list->area->clipRect.y - list->area->totalRect.y, scrolled, 0.01);
            const std::vector<uint32_t> shown = shot();
            window->invalidate();
            settle();
            EXPECT_EQ(changedLines(shown, shot()), std::vector<int32_t>{}) << "lines a repaint of the window changes";

            // The row cut by the rows' clip, and how much of it shows.
            list->wrapper->update();
            int32_t cut = -1;
            for (int32_t i = 0; i < list->wrapper->getParagraphCount() && cut < 0; ++i) {
                const CTextParagraph* p = list->wrapper->getParagraph(i);
                const double top = list->area->totalRect.y + p->y;
                if (top < contentBottom && top + p->height > contentBottom) cut = i;
            }
            ASSERT_GE(cut, 0) << "no row cut by the list's clip";
            const CTextParagraph* row = list->wrapper->getParagraph(cut);
            const double rowTop = list->area->totalRect.y + row->y, rowHeight = row->height;
            if (contentBottom - rowTop < rowHeight / 2.0) continue;
            ++checkedInk;
            // The item without its name: the swatch and the colour's own name after ';' stay.
            const CStringArray original = names->values;
            CStringArray nameless = original;
            std::string item = testing::str(original[cut]);
            const size_t semicolon = item.find(';'), nameStart = item.rfind(']', semicolon);
            ASSERT_TRUE(semicolon != std::string::npos && nameStart != std::string::npos) << item;
            item.erase(nameStart + 1, semicolon - nameStart - 1);
            nameless[cut] = CString(item.c_str());
            ASSERT_EQ(names->setValues(nameless), nullptr);
            settle();
            list->wrapper->update();
            ASSERT_EQ(list->area->totalRect.height, contentHeight) << "the rows moved";
            const std::vector<int32_t> lines = changedLines(shown, shot());
            ASSERT_EQ(names->setValues(original), nullptr);
            settle();
            EXPECT_FALSE(lines.empty()) << "the cut row " << testing::str(original[cut]) << " shows nothing of itself";
            for (int32_t y : lines)
                EXPECT_TRUE(y >= std::floor(rowTop) && y < contentBottom) << "line " << y << " changes with the name";
        }
        EXPECT_GE(checkedInk, 3);
        closeEditor();
    }
}

// The global settings window holds all it shows at every offered UI scale: each view in it, the frame rate's
// six buttons among them, lies whole inside the window and is cut by nothing around it.
TEST_F(CEditorSchemeGolden, GlobalSettingsWindowHoldsEveryControlAtEveryScale) {
    for (double scale : {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        open(scale);
        const platform::COffscreenWindow* w = openWindow("ui:win-global-settings");
        ASSERT_NE(w, nullptr);
        testing::frames::writeIfAsked(w, "editor-global-settings-scale-" + std::to_string(int(std::lround(scale * 100))));
        CView* settings = nullptr;
        CObject* mainView = uiRoot->findObject(CString("ui.main-window"));
        for (int32_t i = 0; i < mainView->childCount; ++i)
            if (mainView->children[i]->getAttrString("window-tag") == "ui:win-global-settings")
                settings = dynamic_cast<CView*>(mainView->children[i]);
        ASSERT_NE(settings, nullptr);
        const CRect window{0.0, 0.0, double(w->pixelWidth()), double(w->pixelHeight())};
        auto inside = [](const CRect& r, const CRect& in) {
            return r.x >= in.x - 0.5 && r.y >= in.y - 0.5 && r.x + r.width <= in.x + in.width + 0.5 &&
                   r.y + r.height <= in.y + in.height + 0.5;
        };
        int32_t fpsButtons = 0, checked = 0;
        std::vector<CObject*> stack{settings};
        while (!stack.empty()) {
            CObject* o = stack.back();
            stack.pop_back();
            auto* v = dynamic_cast<CView*>(o);
            if (v == nullptr || v->area == nullptr || !v->area->isEffectivelyVisible) continue;
            for (int32_t i = 0; i < o->childCount; ++i) stack.push_back(o->children[i]);
            const CRect& r = v->area->totalRect;
            if (r.width <= 0.0 || r.height <= 0.0) continue;
            const std::string name = testing::str(v->getFullName());
            ++checked;
            EXPECT_TRUE(inside(r, window)) << name << " sticks out of the window";
            EXPECT_TRUE(inside(r, v->area->clipRect)) << name << " is cut";
            if (name.find(".fps-row.fps.") != std::string::npos && v->parentViewAsView() != nullptr &&
                testing::str(v->parentViewAsView()->getShortName()) == "fps")
                ++fpsButtons;
        }
        EXPECT_GT(checked, 30);
        EXPECT_EQ(fpsButtons, 6);
        uiRoot->destroy();
        uiRoot = nullptr;
        CPostedCallQueue::ofCurrentThread()->drain();
    }
}

// Each display setting the user has changes the main window when switched, and switching it back gives the
// same frame again: the four check boxes of the global settings window, pressed as the user does, and flat
// panels, the "FlatPanels" colour that the colour editor's Enable switches.
TEST_F(CEditorSchemeGolden, EachDisplaySettingChangesTheMainWindowAndBack) {
    // A steady sine at -12 dB through the instance, a tick's worth of samples each tick, so that the output
    // meter shows a steady bar for the flat meters to change.
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 1200, 48000.0};
    ASSERT_EQ(wrapper->setupProcessing(setup), kResultOk);
    ASSERT_EQ(wrapper->setProcessing(true), kResultOk);
    std::vector<std::vector<float>> in(2, std::vector<float>(1200)), out(2, std::vector<float>(1200));
    for (int i = 0; i < 1200; ++i) in[0][size_t(i)] = in[1][size_t(i)] = float(0.25 * std::sin(2 * M_PI * i / 48.0));
    eachTick = [this, &in, &out]() {
        float* inPtr[2] = {in[0].data(), in[1].data()};
        float* outPtr[2] = {out[0].data(), out[1].data()};
        host::CBlock block(reinterpret_cast<void**>(inPtr), 2, reinterpret_cast<void**>(outPtr), 2, 1200, false, false,
                           nullptr);
        wrapper->process(block.data);
    };
    open(1.0);
    const platform::COffscreenWindow* main = system.windows.front().get();
    auto grab = [main]() {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < main->pixelHeight(); ++y)
            for (int32_t x = 0; x < main->pixelWidth(); ++x) {
                const uint8_t* p = main->pixelAt(x, y);
                out.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            }
        return out;
    };
    // Pixels that differ by more than one level in a channel: text drawn over the light may round its edge
    // pixels one level apart from one full repaint to the next.
    auto changed = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int32_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            for (int shift : {0, 8, 16})
                if (std::abs(int(a[i] >> shift & 255) - int(b[i] >> shift & 255)) > 1) {
                    ++n;
                    break;
                }
        return n;
    };
    ASSERT_NE(openWindow("ui:win-global-settings"), nullptr);
    CObject* settings = nullptr;
    CObject* mainView = uiRoot->findObject(CString("ui.main-window"));
    for (int32_t i = 0; i < mainView->childCount; ++i)
        if (mainView->children[i]->getAttrString("window-tag") == "ui:win-global-settings") settings = mainView->children[i];
    ASSERT_NE(settings, nullptr);
    settle();
    const std::vector<uint32_t> before = grab();
    struct Row {
        const char* name;
        std::function<void()> toggle;
        int32_t atLeast;
    };
    auto pressBox = [this, settings](const char* row) {
        return [this, settings, row]() {
            auto* box = dynamic_cast<CView*>(settings->findObject(CString((std::string(".content.") + row + ".box").c_str())));
            ASSERT_NE(box, nullptr) << row;
            CErrorTrace* error = box->runCommand(CString("mouse-release"), nullptr);
            EXPECT_EQ(error, nullptr) << testing::takeText(error);
            settle();
        };
    };
    // A changed colour makes the colour preset "User", which the suite's later windows would show: the name is
    // given back with the colour.
    CAudioParam* presetName = wrapper->collector->getParam(CString("plugin.modMain.uicolor-params.mode-name"));
    ASSERT_NE(presetName, nullptr);
    CString namedBefore;
    presetName->getString(namedBefore, 0, 0);
    auto flatPanels = [this, presetName, namedBefore]() {
        CObject* colour = uiRoot->findObject(CString("ui.palette.FlatPanels"));
        ASSERT_NE(colour, nullptr);
        const int32_t brightness = colour->getAttrInt("brightness");
        CErrorTrace* error = colour->setAttrInt(CString("brightness"), -brightness, true);
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
        CAudioParamChangeContext context;
        presetName->setString(0, 0, namedBefore, nullptr, nullptr, context);
        settle();
    };
    // The least each one changes: a shadow shows beside every panel, the grain covers the panels, the light
    // spreads over them, a flat meter drops its relief, flat panels lose their band of light.
    const Row rows[] = {
        {"Shadows", pressBox("ui-shadows"), 200},
        {"Textured panels", pressBox("ui-textures"), 2000},
        {"Global light", pressBox("ui-spotlight"), 20000},
        {"Flat meters", pressBox("ui-flat-meters"), 100},
        {"Flat panels", flatPanels, 20000},
    };
    testing::frames::writeIfAsked(main, "editor-settings-before");
    for (const Row& row : rows) {
        row.toggle();
        testing::frames::writeIfAsked(main, std::string("editor-settings-") + row.name);
        const std::vector<uint32_t> switched = grab();
        EXPECT_GE(changed(before, switched), row.atLeast) << row.name << " switched";
        row.toggle();
        testing::frames::writeIfAsked(main, std::string("editor-settings-") + row.name + "-back");
        EXPECT_EQ(changed(before, grab()), 0) << row.name << " switched back";
    }
    eachTick = nullptr;
    wrapper->setProcessing(false);
}

// The built-in file chooser as a file dialog opens it (saving, a proposed name) on a folder made here, so
// that its listing and path are the same on every run.
TEST_F(CEditorSchemeGolden, BuiltInFileChooserAtScaleOne) {
    const std::string folder = "/tmp/qel-scheme-chooser";
    ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "/Banks' && touch '" + folder +
                           "/Airy.cpf' '" + folder + "/Wide room.cpf' '" + folder + "/notes.txt'")
                              .c_str()),
              0);
    open(1.0);
    auto* owner = dynamic_cast<CView*>(uiRoot->findObject(CString("ui.main-window")));
    ASSERT_NE(owner, nullptr);
    CEventParams p;
    p.getOrAdd(CString("is-popup-toggle-always-create"))->value.setBool(true);
    p.getOrAdd(CString("popup-tag"))->value.setString(CString("ui:win-file-chooser"));
    p.getOrAdd(CString("owner-window"))->value.setString(CString("ui.main-window"));
    p.getOrAdd(CString("title"))->value.setString(CString("Save File"));
    p.getOrAdd(CString("chooser-id"))->value.setInt(0);
    p.getOrAdd(CString("chooser-mode"))->value.setInt(1);
    p.getOrAdd(CString("chooser-types"))->value.setString(CString("cpf"));
    p.getOrAdd(CString("chooser-name"))->value.setString(CString("Preset"));
    p.getOrAdd(CString("chooser-folder"))->value.setString(CString(folder.c_str()));
    CErrorTrace* error = owner->runEvent(CString("popup-toggle"), p);
    ASSERT_EQ(error, nullptr) << testing::takeText(error);
    settle();
    ASSERT_EQ(system.windows.size(), 2u);
    const platform::COffscreenWindow* w = system.windows.back().get();
    EXPECT_EQ(w->pixelWidth(), 384);
    EXPECT_EQ(w->pixelHeight(), 340);
    testing::frames::writeIfAsked(w, "editor-file-chooser");
    EXPECT_EQ(testing::frames::checksum(w), 14307409498000874712ull);
    std::system(("rm -rf '" + folder + "'").c_str());
}

// Every window the editor opens from its buttons lies whole in the screen's work area at every offered UI
// scale, the windows opened from other windows among them, wherever the editor stands: in the middle of a
// 1920 x 1200 screen with a panel along its bottom, or moved by the user to hang off a corner.
TEST_F(CEditorSchemeGolden, EveryWindowOpensWholeOnTheScreenAtEveryScale) {
    // Each window opened by pressing its button in the window of `from` ("" for the main window), the
    // button found by its name.
    const struct {
        const char* tag;
        const char* from;
        const char* button;
    } windows[] = {
        {"ui:win-settings", "", "settings"},
        {"ui:win-global-settings", "ui:win-settings", "global-settings"},
        {"ui:win-whatsnew", "ui:win-settings", "whatsnew"},
        {"ui:win-uicolor-editor", "", "colors"},
        {"ui:presets", "ui:win-uicolor-editor", "color-presets"},
        {"ui:win-preset-manager", "", "preset-manager"},
    };
    // The newest view below `from` whose short name or "window-tag" is `name` (not below another window).
    auto find = [](CObject* from, const char* name, bool byTag) -> CView* {
        CView* found = nullptr;
        std::vector<CObject*> stack{from};
        while (!stack.empty()) {
            CObject* o = stack.back();
            stack.pop_back();
            for (int32_t i = 0; i < o->childCount; ++i) stack.push_back(o->children[i]);
            auto* v = dynamic_cast<CView*>(o);
            if (v != nullptr && (byTag ? v->getAttrString("window-tag") == name : v->getShortName() == name))
                found = v;
        }
        return found;
    };
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
    const std::vector<double> scales = {1.0, 2.0};
#else
    const std::vector<double> scales = {0.8, 1.0, 1.25, 1.5, 1.75, 2.0};
#endif
    const platform::CPointRect workArea{0, 0, 1920, 1170};
    // Where the editor is moved to, as the fraction of it that hangs off the screen's left and top (or, when
    // negative, right and bottom) edges: nowhere, half off the bottom-right corner, half off the top-left.
    const std::vector<std::pair<double, double>> places = {{0, 0}, {-0.5, -0.5}, {0.5, 0.5}};
    for (double scale : scales)
        for (const auto& [x, y] : places) {
        system.screens = {{{0, 0, 1920, 1200}, workArea, 1.0}};
        open(scale);
        CView* mainView = dynamic_cast<CView*>(uiRoot->findObject(CString("ui.main-window")));
        ASSERT_NE(mainView, nullptr);
        if (x != 0) {
            // Moved by the user, who then reaches for a button in the part still on the screen.
            const platform::CPointRect f = system.windows.front()->getContentFrame();
            const double left = x > 0 ? -x * f.width : workArea.width + x * f.width;
            const double top = y > 0 ? -y * f.height : workArea.height + y * f.height;
            system.windows.front()->setContentFrame({left, top, f.width, f.height});
            CEventParams move;
            move.getOrAdd(CString("x"))->value.setDouble(left + f.width * (x > 0 ? 0.75 : 0.25));
            move.getOrAdd(CString("y"))->value.setDouble(top + f.height * (y > 0 ? 0.75 : 0.25));
            CErrorTrace* error = mainView->getWindowRenderer()->runEvent(CString("mouse-move"), move);
            EXPECT_EQ(error, nullptr) << testing::takeText(error);
            settle();
        }
        for (const auto& w : windows) {
            SCOPED_TRACE(std::string(w.tag) + " at scale " + std::to_string(scale) + ", the editor at " +
                         std::to_string(x) + "," + std::to_string(y));
            CView* holder = *w.from == 0 ? mainView : find(uiRoot, w.from, true);
            ASSERT_NE(holder, nullptr);
            CView* button = find(holder, w.button, false);
            ASSERT_NE(button, nullptr);
            const size_t before = system.windows.size();
            CErrorTrace* error = button->runCommand(CString("mouse-release"), nullptr);
            EXPECT_EQ(error, nullptr) << testing::takeText(error);
            settle();
            ASSERT_EQ(system.windows.size(), before + 1);
            const platform::CPointRect f = system.windows.back()->getContentFrame();
            EXPECT_TRUE(f.x >= workArea.x && f.y >= workArea.y && f.x + f.width <= workArea.x + workArea.width &&
                        f.y + f.height <= workArea.y + workArea.height)
                << "the window " << f.x << "," << f.y << " " << f.width << "x" << f.height << " is off the screen";
        }
        uiRoot->destroy();
        uiRoot = nullptr;
        CPostedCallQueue::ofCurrentThread()->drain();
    }
}

}  // namespace
}  // namespace qel
