// A user's flows through the product's editor scheme: the editor attached into a host window of the test on a
// private Xvfb server with our host's frame and run loop, driven with the X server's own input (XTest) as a
// user drives it, and checked where the user notices: the host's calls, the stored settings and the pixels of
// the main window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../Platform/XvfbSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/Host/CVST3HostFrame.h"
#include "Core/CErrorTrace.h"
#include "Core/CObject.h"
#include "Project/CProductInit.h"
#include "UI/CTextParagraph.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CParamBridge.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CKnob.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

#include "EditorXvfbSupport.h"

namespace qel {
namespace {

using namespace Steinberg;

std::string text(const CString& s) { return std::string(s.narrowed().narrowText()); }

class CEditorUserFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static char folder[] = "/tmp/qel-userflow-XXXXXX";
        if (mkdtemp(folder) != nullptr) setenv("QEL_PREFERENCES_DIR", folder, 1);
        frameworkStaticInit();
        if (const char* log = std::getenv("QEL_TEST_LOG")) setLogFilePath(log);
    }
    static void TearDownTestSuite() { frameworkShutdown(); }

    void SetUp() override {
        if (xvfb().name.empty()) GTEST_SKIP() << "no Xvfb";
        setenv("DISPLAY", xvfb().name.c_str(), 1);
        display = XOpenDisplay(xvfb().name.c_str());
        ASSERT_NE(display, nullptr);
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) GTEST_SKIP() << "no XTest";
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1100, 1000, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, 0);
    }
    void TearDown() override {
        closeEditor();
        closeInstance();
        if (display == nullptr) return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }
    static testing::CXvfb& xvfb() { return testing::editorXvfb(); }

    // A new instance with its editor attached and drawn.
    void openEditor() {
        if (wrapper == nullptr) {
            wrapper = new CAudioWrapperVST3();
            ASSERT_EQ(wrapper->initialize(&hostApp), kResultOk);
        }
        view = static_cast<CAudioWrapperVST3Editor*>(wrapper->createView("editor"));
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), "X11EmbedWindowID"), kResultOk);
        for (int i = 0; i < 100 && view->getRenderer()->paintCount == 0; ++i) frame.runFor(20);
        ASSERT_GT(view->getRenderer()->paintCount, 0);
        serve(10);
    }
    void closeEditor() {
        if (view == nullptr) return;
        view->removed();
        view->release();
        view = nullptr;
    }
    void closeInstance() {
        if (wrapper == nullptr) return;
        wrapper->terminate();
        wrapper->release();
        wrapper = nullptr;
    }
    void serve(int rounds = 1) {
        for (int i = 0; i < rounds; ++i) {
            XSync(display, 0);
            frame.runFor(30);
        }
    }
    CObject* find(const char* path) { return view->getUIRoot()->findObject(CString(path)); }
    CView* findView(const char* path) {
        auto* v = dynamic_cast<CView*>(find(path));
        EXPECT_NE(v, nullptr) << path;
        return v;
    }
    // The first object below `from` (itself included) whose tag is `tag`.
    static CObject* findTagged(CObject* from, const char* tag) {
        if (from->tag == tag) return from;
        for (int32_t i = 0; i < from->childCount; ++i)
            if (CObject* found = findTagged(from->children[i], tag)) return found;
        return nullptr;
    }
    // A point of a view (window pixels of its window, fractions of its area) on the screen.
    void screenPoint(CView* v, double fx, double fy, int& x, int& y) {
        const CRect& r = v->area->totalRect;
        Window child = 0;
        const auto window = Window(v->getWindowRenderer()->contentView->nativeHandle());
        XTranslateCoordinates(display, window, DefaultRootWindow(display), int(r.x + r.width * fx),
                              int(r.y + r.height * fy), &x, &y, &child);
    }
    void moveTo(CView* v, double fx, double fy) {
        int x = 0, y = 0;
        screenPoint(v, fx, fy, x, y);
        XTestFakeMotionEvent(display, -1, x, y, 0);
        serve(2);
    }
    void click(CView* v, double fx = 0.5, double fy = 0.5) {
        moveTo(v, fx, fy);
        XTestFakeButtonEvent(display, 1, 1, 0);
        serve();
        XTestFakeButtonEvent(display, 1, 0, 0);
        serve(5);
    }
    // Pressed at one point of `v`, moved in steps to another, released there.
    void drag(CView* v, double fx0, double fy0, double fx1, double fy1) {
        moveTo(v, fx0, fy0);
        XTestFakeButtonEvent(display, 1, 1, 0);
        serve();
        for (int step = 1; step <= 6; ++step) {
            int x = 0, y = 0;
            screenPoint(v, fx0 + (fx1 - fx0) * step / 6, fy0 + (fy1 - fy0) * step / 6, x, y);
            XTestFakeMotionEvent(display, -1, x, y, 0);
            serve();
        }
        XTestFakeButtonEvent(display, 1, 0, 0);
        serve(5);
    }
    void type(const char* keys) {
        for (const char* k = keys; *k != 0; ++k) {
            const char name[2] = {*k, 0};
            const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
            XTestFakeKeyEvent(display, code, 1, 0);
            XTestFakeKeyEvent(display, code, 0, 0);
            serve();
        }
    }
    void pressKey(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, 1, 0);
        XTestFakeKeyEvent(display, code, 0, 0);
        serve(3);
    }
    // The main window's pixels as the server holds them, every third one, in a rectangle of it (all of it
    // when the rectangle is empty).
    std::vector<unsigned long> mainPixels(CRect part = CRect{}) {
        serve(5);
        const auto window = Window(view->getRenderer()->contentView->nativeHandle());
        XWindowAttributes a;
        XGetWindowAttributes(display, window, &a);
        if (part.isEmpty()) part = CRect{0.0, 0.0, double(a.width), double(a.height)};
        const int x0 = std::max(0, int(part.x)), y0 = std::max(0, int(part.y));
        const int x1 = std::min(a.width, int(part.x + part.width)), y1 = std::min(a.height, int(part.y + part.height));
        std::vector<unsigned long> out;
        if (x1 <= x0 || y1 <= y0) return out;
        XImage* image = XGetImage(display, window, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        for (int y = 0; y < y1 - y0; y += 3)
            for (int x = 0; x < x1 - x0; x += 3) out.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return out;
    }
    static int changedPixels(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }

    Display* display = nullptr;
    Window parent = 0;
    host::CVST3HostFrame frame;
    Vst::HostApplication hostApp;
    CAudioWrapperVST3* wrapper = nullptr;
    CAudioWrapperVST3Editor* view = nullptr;
};

// The colour editor as a user meets it: the list of colours answers the pointer and scrolls, a click picks a
// colour, a drag in the field and in the hue strip, a typed web colour and the Brightness slider each change
// the colour, the main window repaints in it, and a new instance opens with it.
TEST_F(CEditorUserFlow, ColourEditorChangesAColourOfTheMainWindowAndKeepsIt) {
    openEditor();
    CView* opener = findView("ui.main-window.top-bar.colors");
    ASSERT_NE(opener, nullptr);
    click(opener);
    auto* picker = dynamic_cast<CView*>(findTagged(view->getUIRoot(), "ui:color-picker"));
    ASSERT_NE(picker, nullptr) << "the colour editor did not open";
    auto at = [&](const char* path) { return dynamic_cast<CView*>(picker->findObject(CString(path))); };
    auto* list = dynamic_cast<CTextView*>(at(".color-selector.list"));
    ASSERT_NE(list, nullptr);
    CObject* back = find("ui.palette.Back");
    ASSERT_NE(back, nullptr);
    auto tone = [](CObject* color) { return text(color->getAttrString("tone")); };
    CView* hexBox = at(".color-editor.color-frame.tone-editor.editbox.readout");
    ASSERT_NE(hexBox, nullptr);

    // The list has more colours than it shows: its scroller bar is there and shown.
    CView* scroller = at(".color-selector.list.scroller-v");
    ASSERT_NE(scroller, nullptr) << "the colour list has no scroller bar";
    EXPECT_FALSE(scroller->area->totalRect.isEmpty());
    // Hover, then a click on the fourth paragraph picks that colour.
    CTextWrapper* w = list->wrapper;
    ASSERT_NE(w, nullptr);
    ASSERT_GT(w->paragraphCount, 4);
    const CRect& lr = list->area->totalRect;
    auto paragraphY = [&](int32_t i) {
        CTextParagraph* p = w->paragraphs[i];
        return (p->y + p->height / 2) / lr.height;
    };
    moveTo(list, 0.5, paragraphY(3));
    EXPECT_EQ(w->hoverParagraph, 3);
    click(list, 0.5, paragraphY(3));
    EXPECT_EQ(w->selectedParagraph, 3);
    EXPECT_EQ(text(hexBox->getAttrString("title")), tone(find("ui.palette.PanelGradient")));
    // Back to the window background, the colour of most of the main window.
    click(list, 0.5, paragraphY(1));
    ASSERT_EQ(w->selectedParagraph, 1);
    EXPECT_EQ(text(hexBox->getAttrString("title")), "1e2127");

    std::vector<unsigned long> before = mainPixels();
    const std::string original = tone(back);
    drag(at(".color-editor.grad-frame.grad"), 0.2, 0.9, 0.9, 0.3);
    const std::string fromField = tone(back);
    EXPECT_NE(fromField, original) << "a drag in the field changes nothing";
    std::vector<unsigned long> after = mainPixels();
    EXPECT_GT(changedPixels(before, after), int(after.size() / 20)) << "the main window kept its colours";

    drag(at(".color-editor.spec-frame.spec"), 0.5, 0.1, 0.5, 0.6);
    EXPECT_NE(tone(back), fromField) << "a drag in the hue strip changes nothing";

    // A typed web colour.
    click(hexBox);
    ASSERT_NE(hexBox->findObject(CString(".temp-editbox.readout")), nullptr) << "a click on the hex box opens no edit box";
    pressKey(XK_End);
    for (int i = 0; i < 6; ++i) pressKey(XK_BackSpace);
    type("804020");
    pressKey(XK_Return);
    serve(5);
    EXPECT_EQ(tone(back), "804020");

    // Brightness, a slider the window background offers.
    const double brightness = back->getAttrDouble("brightness");
    drag(at(".color-editor.color-frame.brightness-slider.slider"), 0.5, 0.5, 0.9, 0.5);
    EXPECT_GT(back->getAttrDouble("brightness"), brightness) << "the Brightness slider changes nothing";
    const double brighter = back->getAttrDouble("brightness");

    // Stored: a new instance's editor opens in the changed colour.
    closeEditor();
    closeInstance();
    openEditor();
    EXPECT_EQ(tone(find("ui.palette.Back")), "804020");
    EXPECT_EQ(find("ui.palette.Back")->getAttrDouble("brightness"), brighter);
}

// The pointer over each of the three main knobs starts its hover glow and shows the ring of scale labels
// around it ("Show knob scale labels" is on by default); leaving it takes both away.
TEST_F(CEditorUserFlow, MainKnobsGlowAndShowTheirScaleUnderThePointer) {
    openEditor();
    for (const char* path : {"ui.main-window.right.knobs.stereo.knob-base", "ui.main-window.right.knobs.mdrymix.knob-base",
                             "ui.main-window.right.knobs.outgain.knob-base"}) {
        SCOPED_TRACE(path);
        auto* knob = dynamic_cast<CKnob*>(find(path));
        ASSERT_NE(knob, nullptr);
        moveTo(findView("ui.main-window.top-bar"), 0.5, 0.5);
        serve(10);
        // The ring lies around the knob, beyond its own square.
        const CRect& k = knob->area->totalRect;
        const CRect ring{k.x - 16.0, k.y - 16.0, k.width + 32.0, k.height + 32.0};
        const std::vector<unsigned long> before = mainPixels(ring);
        moveTo(knob, 0.5, 0.45);
        serve(10);
        EXPECT_TRUE(knob->isHover);
        EXPECT_GT(knob->glowLevel, 0.99);
        auto* labels = dynamic_cast<CView*>(knob->findObject(CString(".knob-labels")));
        ASSERT_NE(labels, nullptr) << "no ring of scale labels";
        EXPECT_GT(labels->area->totalRect.width, k.width) << "the ring is cut to the knob";
        EXPECT_GT(changedPixels(before, mainPixels(ring)), int(before.size() / 4)) << "the ring does not show";
        moveTo(findView("ui.main-window.top-bar"), 0.5, 0.5);
        serve(10);
        EXPECT_FALSE(knob->isHover);
        EXPECT_LT(knob->glowLevel, 0.01);
    }
}

// The meter's three timing settings are the user's: set in one instance's editor, a new instance (as after
// a restart of the host) starts with them.
TEST_F(CEditorUserFlow, MeterTimingSettingsAreKeptForTheNextInstance) {
    const struct {
        const char* bridge;
        double value;
    } rows[] = {
        {"ui.meter-rmstime-bridge", 0.3},  // seconds: 300 ms
        {"ui.meter-releasetime-bridge", 1.127},
        {"ui.meter-peaktime-bridge", 4.2},
    };
    openEditor();
    for (const auto& row : rows) {
        auto* bridge = dynamic_cast<CParamBridge*>(find(row.bridge));
        ASSERT_NE(bridge, nullptr) << row.bridge;
        EXPECT_NE(bridge->getValues(0, 0)[0], row.value) << row.bridge;
        CUIParamValue v;
        v[0] = row.value;
        bridge->setValue(0, 0, v);
    }
    serve(5);
    closeEditor();
    closeInstance();
    openEditor();
    for (const auto& row : rows) {
        auto* bridge = dynamic_cast<CParamBridge*>(find(row.bridge));
        ASSERT_NE(bridge, nullptr) << row.bridge;
        EXPECT_NEAR(bridge->getValues(0, 0)[0], row.value, 1e-9) << row.bridge;
    }
}

// The band count read-out under the wheel: each step is one band, both ways; a drag that ends outside the
// box ends there, and the wheel goes on stepping.
TEST_F(CEditorUserFlow, BandCountStepsOneBandPerWheelStep) {
    openEditor();
    auto* bridge = dynamic_cast<CParamBridge*>(find("ui.band-count-bridge"));
    ASSERT_NE(bridge, nullptr);
    CView* readout = findView("ui.main-window.band-row.band-count.box.readout");
    ASSERT_NE(readout, nullptr);
    const double start = bridge->getValues(0, 0)[0];
    ASSERT_EQ(start, 16.0);
    moveTo(readout, 0.5, 0.5);
    auto wheel = [&](unsigned int button) {
        XTestFakeButtonEvent(display, button, 1, 0);
        XTestFakeButtonEvent(display, button, 0, 0);
        serve(3);
    };
    const struct {
        unsigned int button;
        double expected;
    } steps[] = {{4, 17.0}, {4, 18.0}, {5, 17.0}, {5, 16.0}, {5, 15.0}};
    for (const auto& step : steps) {
        wheel(step.button);
        EXPECT_EQ(bridge->getValues(0, 0)[0], step.expected) << "button " << step.button;
    }
    drag(readout, 0.5, 0.5, 0.5, -1.5);
    EXPECT_GT(bridge->getValues(0, 0)[0], 15.0) << "a drag after the wheel changes nothing";
    // A drag is no click: the edit box its press opened is gone, and the read-out shows the dragged value.
    EXPECT_EQ(find("ui.main-window.band-row.band-count.box.readout.temp-editbox"), nullptr);
    EXPECT_EQ(text(readout->getAttrString("title")), std::to_string(int(bridge->getValues(0, 0)[0])));
    // The drag ended above the box: it ended all the same, and the wheel steps on from where it left.
    const double afterDrag = bridge->getValues(0, 0)[0];
    for (double expected : {afterDrag - 1.0, afterDrag - 2.0, afterDrag - 1.0}) {
        wheel(expected < bridge->getValues(0, 0)[0] ? 5 : 4);
        EXPECT_EQ(bridge->getValues(0, 0)[0], expected) << "the wheel stopped after a drag";
    }
}

// The very first drag on a bar of the Spatial time surface after the editor opens moves that band's time,
// and so does each one after it.
TEST_F(CEditorUserFlow, EveryDragOnASurfaceBarMovesItsBandFromTheFirst) {
    openEditor();
    auto* surface = dynamic_cast<CControlSurface*>(find("ui.main-window.surfaces.time.time-surface"));
    auto* bridge = dynamic_cast<CParamBridge*>(find("ui.time-bridge"));
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(bridge, nullptr);
    ASSERT_GE(surface->pointMarks.size(), 6u);
    const CRect& a = surface->area->totalRect;
    for (int band = 1; band <= 5; ++band) {
        SCOPED_TRACE(band);
        const auto& mark = surface->pointMarks[size_t(band)];
        const double before = bridge->getValues(0, mark->ref.point)[0];
        const double fx = (mark->pixelX - a.x) / a.width, fy = (mark->pixelY - a.y) / a.height;
        drag(surface, fx, fy, fx, fy - 0.15);
        EXPECT_GT(bridge->getValues(0, mark->ref.point)[0], before) << "drag " << band << " moved nothing";
    }
}

}  // namespace
}  // namespace qel
