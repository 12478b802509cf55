// A musician's flows through the product's editor in the test process, with the X server's own clicks and
// keys (XTest) in a host window on our host's frame and run loop: typing values into the read-outs, the A/B
// compare across closing and reopening the editor and across two editors, and the presets reached from the
// top bar (the preset button's cascade, the preset manager with its files and the default preset). Each
// flow is checked where the host sees it (the component handler, the host's parameters and state) and on
// the screen.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../Core/CEventTestSupport.h"
#include "../Core/FileSizeLimitSupport.h"
#include "../Core/NoFileAccessOverrideSupport.h"
#include "ComponentHandlerTestSupport.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Core/CMemoryReader.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CParamBridge.h"
#include "UI/CTextParagraph.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParamValue.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CSelector.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/CUIParam.h"
#include "EditorXTestSupport.h"

namespace qel {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr ParamID kType = 1, kMDryMix = 2, kOutGain = 3, kStereo = 4;

// A home folder of its own for a flow that opens the built-in file chooser (it starts in the home folder),
// with no desktop portal to answer first; HOME and the session bus come back, and the folder goes, when the
// flow ends, however it ends.
class FlowChooserHome {
public:
    explicit FlowChooserHome(const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
        const char* home = std::getenv("HOME");
        savedHome = home != nullptr ? home : "";
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        savedBus = bus != nullptr ? bus : "";
        setenv("HOME", folder.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-bus", 1);
    }
    ~FlowChooserHome() {
        restore("HOME", savedHome);
        restore("DBUS_SESSION_BUS_ADDRESS", savedBus);
        if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
    }
    FlowChooserHome(const FlowChooserHome&) = delete;
    FlowChooserHome& operator=(const FlowChooserHome&) = delete;

    std::string folder;

private:
    static void restore(const char* name, const std::string& value) {
        if (value.empty()) unsetenv(name);
        else setenv(name, value.c_str(), 1);
    }
    std::string savedHome, savedBus;
};

class CEditorFlowTest : public testing::CEditorXTest {
protected:
    // Pressed on the control (a slider on its handle) and moved by (dx, dy) sixteen times, then released.
    void drag(CView* control, int dx, int dy) {
        const CRect r = onScreen(control);
        int x = int(r.x + r.width / 2), y = int(r.y + r.height / 2);
        if (auto* slider = dynamic_cast<CSimpleSlider*>(control)) {
            x = int(r.x + slider->handleX - slider->area->totalRect.x);
            y = int(r.y + slider->handleY - slider->area->totalRect.y);
        }
        XTestFakeMotionEvent(display, -1, x, y, 0);
        serve();
        XTestFakeButtonEvent(display, 1, 1, 0);
        serve();
        for (int step = 1; step <= 16; ++step) {
            XTestFakeMotionEvent(display, -1, x + dx * step, y + dy * step, 0);
            serve();
        }
        XTestFakeButtonEvent(display, 1, 0, 0);
        serve(5);
    }
    void SetUp() override {
        CEditorXTest::SetUp();
        if (IsSkipped() || display == nullptr) return;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) GTEST_SKIP() << "no XTest";
        ASSERT_EQ(wrapper->setComponentHandler(&handler), kResultTrue);
    }
    void TearDown() override {
        for (CAudioWrapperVST3Editor* view : views) {
            view->removed();
            view->release();
        }
        if (wrapper != nullptr) wrapper->setComponentHandler(nullptr);
        CEditorXTest::TearDown();
    }
    // A new editor of the instance, attached and drawn.
    CAudioWrapperVST3Editor* open() {
        CAudioWrapperVST3Editor* view = newView();
        views.push_back(view);
        EXPECT_EQ(attach(view), kResultOk);
        EXPECT_TRUE(painted(view));
        serve(3);
        return view;
    }
    void close(CAudioWrapperVST3Editor* view) {
        EXPECT_EQ(view->removed(), kResultOk);
        std::erase(views, view);
        view->release();
    }
    // The audio side's value of a parameter below "plugin.modMain.", element 0 of group 0, as stored.
    double audioValue(const char* name) {
        CAudioParam* p = wrapper->collector->getParam(CString("plugin.modMain.", CString(name)));
        CAudioParamLock lock(p, nullptr);
        return p->values.getElementCount(0) > 0 ? p->values.getGroupValues(0)[0] : -99.0;
    }
    // The host's text of its parameter as the plug-in prints it now.
    std::string hostText(ParamID id) {
        String128 text{};
        wrapper->getParamStringByValue(id, wrapper->getParamNormalized(id), text);
        std::string out;
        for (int i = 0; text[i] != 0; ++i) out += char(text[i]);
        return out;
    }
    // The newest window opened from `opener` (its child "popup-<n>"), or null; waits a little for it.
    CView* popupOf(CObject* opener) {
        for (int round = 0; round < 50; ++round) {
            for (int32_t i = opener != nullptr ? opener->childCount : 0; i-- > 0;) {
                CObject* child = opener->children[i];
                if (testing::str(child->getShortName()).rfind("popup-", 0) == 0)
                    if (auto* window = dynamic_cast<CView*>(child))
                        if (window->getWindowRenderer() != nullptr && window->getWindowRenderer()->paintCount > 0)
                            return window;
            }
            serve();
        }
        return nullptr;
    }
    // Waits until the window is gone.
    bool closed(CAudioWrapperVST3Editor* view, const std::string& fullName) {
        for (int round = 0; round < 50; ++round) {
            if (view->getUIRoot()->findObject(CString(fullName.c_str())) == nullptr) return true;
            serve();
        }
        return false;
    }
    // The texts of a list's paragraphs.
    static std::vector<std::string> items(CView* list) {
        std::vector<std::string> out;
        auto* text = dynamic_cast<CTextView*>(list);
        if (text == nullptr) return out;
        text->wrapper->update();
        for (int32_t i = 0; i < text->wrapper->getParagraphCount(); ++i)
            out.push_back(testing::str(text->wrapper->getParagraph(i)->text));
        return out;
    }
    // Selects a list's paragraph with a click unless it is selected already (a click on the selected one
    // starts renaming it).
    void select(CView* list, int32_t index) {
        auto* text = dynamic_cast<CTextView*>(list);
        ASSERT_NE(text, nullptr);
        if (text->wrapper->selectedParagraph != index) clickItem(list, index);
    }
    // A click on a list's paragraph, where it is drawn.
    void clickItem(CView* list, int32_t index, unsigned int button = 1) {
        auto* text = dynamic_cast<CTextView*>(list);
        ASSERT_NE(text, nullptr);
        ASSERT_LT(index, text->wrapper->getParagraphCount());
        const CTextParagraph* p = text->wrapper->getParagraph(index);
        const CRect r = onScreen(list);
        const int x = int(r.x + 24), y = int(r.y + p->y + p->height / 2 + text->area->value(CViewArea::innerTop));
        // The list learns the paragraph under the pointer from its moves before the click.
        XTestFakeMotionEvent(display, -1, x, y, 0);
        serve(3);
        clickAt(x, y, button);
    }
    // The pointer rests on the status line, away from every control, so that nothing shows hover.
    void park() {
        XTestFakeMotionEvent(display, -1, 300, 532, 0);
        serve(8);
    }
    static std::string shown(CView* readout) {
        auto* text = dynamic_cast<CTextView*>(readout);
        if (text == nullptr || text->wrapper == nullptr || text->wrapper->getParagraphCount() < 1) return "";
        return testing::str(text->wrapper->getParagraph(0)->text);
    }

    // The windows of a template open anywhere below `from` now, drawn or not.
    static int windowCount(CObject* from, const char* tag) {
        int count = 0;
        std::vector<CObject*> stack{from};
        while (!stack.empty()) {
            CObject* o = stack.back();
            stack.pop_back();
            for (int32_t i = 0; i < o->childCount; ++i) stack.push_back(o->children[i]);
            if (dynamic_cast<CView*>(o) != nullptr && testing::str(o->getShortName()).rfind("popup-", 0) == 0 &&
                testing::str(o->getAttrString("window-tag")) == tag)
                ++count;
        }
        return count;
    }
    // The error message window the user sees now: drawn on the screen (its text is there in pixels of more
    // than one colour); returns its text and closes it with its button.
    std::string takeErrorWindow(CAudioWrapperVST3Editor* view) {
        CView* window = windowOf(view->getUIRoot(), "ui:win-error-message");
        if (window == nullptr) return "";
        writeScreen("flow-error-message");
        CView* message = below(window, "c.frame.message");
        EXPECT_NE(message, nullptr);
        if (message == nullptr) return "";
        const std::vector<unsigned long> shownPixels = pixels(message);
        EXPECT_GT(std::set<unsigned long>(shownPixels.begin(), shownPixels.end()).size(), 1u)
            << "the message is not on the screen";
        std::string text;
        for (const std::string& line : items(message)) text += line;
        const std::string name = testing::str(window->getFullName());
        clickView(below(window, "c.frame.buttons.close"));
        EXPECT_TRUE(closed(view, name));
        return text;
    }
    static std::string fileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<none>");
    }
    static void writeBytes(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The banks are every instance's: a test leaves none behind (an empty list stored, the file and the
    // process's copy alike).
    static void storeNoBanks() {
        CByteBuffer none;
        none.setSize(4);
        std::fill(none.data(), none.data() + 4, uint8_t(0));
        EXPECT_TRUE(getAppDataLocal()->writeItem(CString("shared-banks"), none, nullptr, kAppDataTagList));
    }
    CView* openManager(CAudioWrapperVST3Editor* view) {
        clickView(viewAt(view, "ui.main-window.top-bar.preset-manager"));
        return windowOf(view->getUIRoot(), "ui:win-preset-manager");
    }

    // The manager's second bank saved as a file into `folder` through the built-in chooser, as proposed. A new
    // file each time: no question of replacing one comes first.
    void saveBankFile(CAudioWrapperVST3Editor* view, CView* manager, const std::string& folder) {
        ASSERT_NE(manager, nullptr);
        std::system(("rm -f '" + folder + "'/*.cbf").c_str());
        select(below(manager, "c.banks.frame.list"), 1);
        clickView(below(manager, "c.banks.buttons.save"));
        CView* chooser = windowOf(view->getUIRoot(), "ui:win-file-chooser");
        ASSERT_NE(chooser, nullptr);
        clickView(below(chooser, "buttons.ok"));
        serve(5);
    }
    // A new bank with one preset of the current settings, each named as it opens for editing.
    void addBankAndPreset(CView* manager, const char* bank, const char* preset) {
        clickView(below(manager, "c.banks.buttons.add"));
        typeText(std::string(bank) + "\n");
        clickView(below(manager, "c.presets.buttons.add"));
        typeText(std::string(preset) + "\n");
    }
    // A manager's button that asks first, confirmed; until the question's window is gone.
    void confirmed(CAudioWrapperVST3Editor* view, CView* manager, const char* button) {
        clickView(below(manager, button));
        CView* ask = windowOf(manager, "ui:win-confirmation");
        ASSERT_NE(ask, nullptr) << button;
        writeScreen("flow-confirm");
        const std::string name = testing::str(ask->getFullName());
        clickView(below(ask, "c.frame.buttons.confirm"));
        EXPECT_TRUE(closed(view, name)) << button;
    }
    // Moves a read-out's parameter to a normalised value, as the host or another control would.
    void showNormalized(CReadOut* readout, double x) {
        CUIParam* param = readout->getUIParam();
        ASSERT_NE(param, nullptr);
        CUIParamValue value;
        value[0] = x;
        param->beginChange(false, -1, nullptr, true);
        param->setNormalized(readout->element, -1, value);
        param->endChange(false);
        serve(3);
    }
    // The read-out above band `band`'s bar of a surface ("time" or "drymix").
    CReadOut* bandReadout(CAudioWrapperVST3Editor* view, const char* surface, size_t band) {
        auto* ruler = dynamic_cast<CRuler*>(
            viewAt(view, (std::string("ui.main-window.surfaces.") + surface + ".ruler-values").c_str()));
        if (ruler == nullptr || band >= ruler->labelReadouts.size()) return nullptr;
        return dynamic_cast<CReadOut*>(ruler->labelReadouts[band]);
    }
    static bool editing(CTextView* readout) { return !readout->editBoxName.isEmpty(); }
    // The pixels of `target` while the edit box of `field` is open, taken in the caret's hidden phase so that
    // two images of one text compare whatever the time the test took to get there. Empty when the caret
    // never settles (or there is no box).
    std::vector<unsigned long> pixelsWithCaretHidden(CAudioWrapperVST3Editor* view, CView* target, CTextView* field) {
        auto* box = dynamic_cast<CTextView*>(view->getUIRoot()->findObject(CString(field->editBoxName, ".readout")));
        if (box == nullptr) return {};
        for (int tries = 0; tries < 40; ++tries) {
            while (!box->wrapper->isCursorShown && tries++ < 40) serve();
            while (box->wrapper->isCursorShown && tries++ < 40) serve();
            // Just hidden: the next frames draw it so, long before it blinks on again.
            serve(2);
            if (box->wrapper->isCursorShown) continue;
            return pixels(target);
        }
        return {};
    }

    testing::CRecordingHandler handler{false};
    std::vector<CAudioWrapperVST3Editor*> views;
};

// A click on a read-out opens its edit box; "-6" and Return set the value, which the audio side holds (and
// the host hears, for its own parameters); the read-out then shows it.
TEST_F(CEditorFlowTest, TypedValuesReachTheAudioSideAndTheReadOut) {
    struct Case {
        const char* readout;  // below "ui.main-window."
        const char* typed;
        const char* param;    // below "plugin.modMain."
        double stored;        // the audio side's value as stored
        int hostId;           // -1: not one of the host's parameters
        const char* hostText, *readoutText;
    };
    const Case cases[] = {
        {"right.knobs.outgain.knob-base.readout", "-6", "modOutGain.gain", std::pow(10.0, -6.0 / 20.0), kOutGain,
         "-6.0", "-6.0"},
        {"right.knobs.stereo.knob-base.readout", "55", "modWendarium.stereo", 0.55, kStereo, "55.0", "55.0"},
        {"band-row.band-count.box.readout", "8", "modWendarium.param-group-mb.band-count", 8.0, -1, "", "8"},
        {"band-row.min-freq.box.readout", "100", "modWendarium.param-group-mb.min-freq", 100.0, -1, "", "100"},
        {"band-row.seed.box.readout", "1234", "modWendarium.seed", 1234.0, -1, "", "1234"},
    };
    CAudioWrapperVST3Editor* view = open();
    for (const Case& c : cases) {
        const std::string path = std::string("ui.main-window.") + c.readout;
        CView* readout = viewAt(view, path.c_str());
        ASSERT_NE(readout, nullptr);
        const std::vector<unsigned long> before = pixels(readout);
        handler.calls.clear();
        handler.values.clear();
        clickView(readout);
        writeScreen(("flow-typing-" + std::string(c.param)).c_str());
        EXPECT_NE(view->getUIRoot()->findObject(CString((path + ".temp-editbox").c_str())), nullptr)
            << c.readout << ": no edit box";
        typeText(std::string(c.typed) + "\n");
        EXPECT_EQ(view->getUIRoot()->findObject(CString((path + ".temp-editbox").c_str())), nullptr) << c.readout;
        EXPECT_NEAR(audioValue(c.param), c.stored, 1e-6 * std::max(1.0, c.stored)) << c.readout;
        if (c.hostId >= 0) {
            const std::string id = std::to_string(c.hostId);
            EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin " + id, "perform " + id, "end " + id}))
                << c.readout;
            EXPECT_EQ(hostText(ParamID(c.hostId)), c.hostText) << c.readout;
        }
        serve(5);
        EXPECT_EQ(shown(readout), c.readoutText) << c.readout;
        EXPECT_NE(pixels(readout), before) << c.readout << ": the screen did not change";
    }
}

// A/B lives on the audio side: the slot shown is the one that plays, after closing and reopening the editor
// and in a second editor of the instance; the slot stays out of the host's parameters and of saved states.
TEST_F(CEditorFlowTest, TheSlotShownIsTheOneThatPlays) {
    const int32 hostParams = wrapper->getParameterCount();
    CAudioWrapperVST3Editor* view = open();
    const char* kAB = "ui.main-window.top-bar.ab";
    const char* kGain = "ui.main-window.right.knobs.outgain.knob-base.readout";
    park();
    const std::vector<unsigned long> shownA = pixels(viewAt(view, kAB));
    const double gainA = wrapper->getParamNormalized(kOutGain);
    clickView(viewAt(view, kAB));
    EXPECT_EQ(audioValue("ab-state"), 1.0);
    clickView(viewAt(view, kGain));
    typeText("-6\n");
    const double gainB = wrapper->getParamNormalized(kOutGain);
    ASSERT_NE(gainB, gainA);
    park();
    const std::vector<unsigned long> shownB = pixels(viewAt(view, kAB));
    EXPECT_NE(shownB, shownA);

    // Closed and opened again: B is shown, and the next click brings back A with its gain.
    close(view);
    view = open();
    auto* ab = dynamic_cast<CButtonAB*>(viewAt(view, kAB));
    ASSERT_NE(ab, nullptr);
    park();
    EXPECT_FALSE(ab->isStateA);
    EXPECT_EQ(pixels(ab), shownB);
    EXPECT_EQ(wrapper->getParamNormalized(kOutGain), gainB);

    // A second editor shows B too; a click there switches both to A, and A plays.
    CAudioWrapperVST3Editor* second = open();
    auto* ab2 = dynamic_cast<CButtonAB*>(viewAt(second, kAB));
    ASSERT_NE(ab2, nullptr);
    EXPECT_FALSE(ab2->isStateA);
    // The second editor's window lies over the first one: the user clicks what they see.
    clickView(ab2);
    park();
    EXPECT_TRUE(ab2->isStateA);
    EXPECT_TRUE(ab->isStateA);
    EXPECT_EQ(audioValue("ab-state"), 0.0);
    EXPECT_NEAR(wrapper->getParamNormalized(kOutGain), gainA, 1e-9);
    EXPECT_EQ(pixels(ab2), shownA);
    close(second);

    // The host's parameter list is unchanged; a state saved in B loads in a new instance as the settings
    // that played, starting that instance in A.
    EXPECT_EQ(wrapper->getParameterCount(), hostParams);
    clickView(viewAt(view, kAB));
    ASSERT_EQ(audioValue("ab-state"), 1.0);
    CWriteSeqBuffer state;
    ASSERT_EQ(wrapper->CAudioWrapper::getState(state), nullptr);
    CByteBuffer bytes;
    state.getData(bytes);
    auto* other = new CAudioWrapperVST3();
    ASSERT_EQ(other->initialize(&hostApp), kResultOk);
    CMemoryReader reader(bytes.data(), bytes.size());
    CErrorTrace* restored = other->CAudioWrapper::setState(reader);
    EXPECT_EQ(restored, nullptr) << testing::takeMessage(restored);
    EXPECT_NEAR(other->getParamNormalized(kOutGain), gainB, 1e-9);
    CAudioParam* slot = other->collector->getParam(CString("plugin.modMain.ab-state"));
    {
        CAudioParamLock lock(slot, nullptr);
        EXPECT_EQ(slot->values.getGroupValues(0)[0], 0.0);
    }
    other->terminate();
    other->release();
}


// The preset button's pop-up cascades from "Session Bank", "Factory ROM" and the manager's banks to their
// presets; a factory preset chosen there plays: the host hears its values and the button shows its name.
TEST_F(CEditorFlowTest, AFactoryPresetChosenFromThePresetButtonPlays) {
    CAudioWrapperVST3Editor* view = open();
    CView* button = viewAt(view, "ui.main-window.top-bar.preset");
    const std::vector<unsigned long> before = pixels(button);
    clickView(button);
    CView* banks = below(popupOf(button), "frame.list");
    ASSERT_NE(banks, nullptr) << "no pop-up";
    EXPECT_EQ(items(banks), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    clickItem(banks, 1);
    CView* factory = below(popupOf(banks), "frame.list");
    writeScreen("flow-preset-cascade");
    ASSERT_NE(factory, nullptr) << "no factory list";
    const std::vector<std::string> names = items(factory);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "Default");
    EXPECT_EQ(names[1], "Intimate Booth");
    handler.calls.clear();
    handler.values.clear();
    clickItem(factory, 1);
    serve(5);
    // "Intimate Booth": Closest, width 90 % of 120, master dry mix 35 %.
    EXPECT_NEAR(wrapper->getParamNormalized(kType), 0.0, 1e-9);
    EXPECT_NEAR(wrapper->getParamNormalized(kStereo), 0.75, 1e-6);
    EXPECT_NEAR(wrapper->getParamNormalized(kMDryMix), 0.35, 1e-6);
    EXPECT_NE(std::find(handler.calls.begin(), handler.calls.end(), "perform 4"), handler.calls.end())
        << ::testing::PrintToString(handler.calls);
    EXPECT_EQ(testing::str(button->getAttrString("title")), "Intimate Booth");
    EXPECT_EQ(popupOf(button), nullptr) << "the pop-up stays open";
    park();
    EXPECT_NE(pixels(button), before);
}

// The preset manager opened from the top bar: a new bank and a preset of the current settings, both named by
// typing; the settings changed and the preset activated again; the preset renamed by a click and a pause;
// the bank written to a ".cbf" file and both deleted after their confirmation; the file read in a second
// instance, whose preset goes to a ".cpf" file and back into the current program, and then becomes the
// default preset that a third instance starts with.
TEST_F(CEditorFlowTest, PresetManagerKeepsBanksPresetsFilesAndTheDefault) {
    const FlowChooserHome home("qel-presets");
    const std::string& folder = home.folder;
    const char* kBands = "ui.main-window.band-row.band-count.box.readout";
    const char* kBandCount = "modWendarium.param-group-mb.band-count";

    CAudioWrapperVST3Editor* view = open();
    // Settings to keep: 8 bands.
    clickView(viewAt(view, kBands));
    typeText("8\n");
    ASSERT_EQ(audioValue(kBandCount), 8.0);
    CView* manager = openManager(view);
    ASSERT_NE(manager, nullptr) << "no preset manager";
    writeScreen("flow-preset-manager");
    // The band-count read-out stays reachable beside the manager.
    const CRect m = onScreen(manager), b = onScreen(viewAt(view, kBands));
    ASSERT_TRUE(b.y >= m.y + m.height || b.x + b.width <= m.x || b.x >= m.x + m.width)
        << "the manager covers the band count";
    CView* banks = below(manager, "c.banks.frame.list");
    CView* presets = below(manager, "c.presets.frame.list");
    ASSERT_NE(banks, nullptr);
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(items(banks), (std::vector<std::string>{"Session Bank", "Factory ROM"}));

    // A new bank, named as it opens for editing; then a preset of the current settings, named the same way.
    clickView(below(manager, "c.banks.buttons.add"));
    typeText("Mine\n");
    EXPECT_EQ(items(banks), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));
    clickView(below(manager, "c.presets.buttons.add"));
    typeText("Wide\n");
    EXPECT_EQ(items(presets), std::vector<std::string>{"Wide"});
    writeScreen("flow-preset-added");

    // Changed settings come back when the preset is activated.
    clickView(viewAt(view, kBands));
    typeText("4\n");
    ASSERT_EQ(audioValue(kBandCount), 4.0);
    clickItem(presets, 0);
    clickView(below(manager, "c.presets.buttons.activate"));
    EXPECT_EQ(audioValue(kBandCount), 8.0);

    // Renamed: a click on the selected preset, a pause, the new name.
    clickItem(presets, 0);
    for (int i = 0; i < 40; ++i) serve();
    writeScreen("flow-rename");
    typeText("Wi");
    writeScreen("flow-rename-typing");
    typeText("der\n");
    EXPECT_EQ(items(presets), std::vector<std::string>{"Wider"});

    // The bank written to a file through the chooser, which proposes the product's and the bank's names.
    // A file chooser opened by one of the manager's buttons, answered with the proposed name (`pick` null) or
    // with a listed file.
    auto choose = [&](const char* button, const char* pick) {
        clickView(below(manager, button));
        CView* chooser = windowOf(view->getUIRoot(), "ui:win-file-chooser");
        ASSERT_NE(chooser, nullptr) << button << ": no file chooser";
        writeScreen("flow-chooser");
        if (pick != nullptr) {
            CView* files = below(chooser, "list");
            const std::vector<std::string> rows = items(files);
            const auto row = std::find(rows.begin(), rows.end(), pick);
            ASSERT_NE(row, rows.end()) << ::testing::PrintToString(rows);
            clickItem(files, int32_t(row - rows.begin()));
        }
        clickView(below(chooser, "buttons.ok"));
        serve(5);
    };
    select(banks, 2);
    choose("c.banks.buttons.save", nullptr);
    const std::string bankFile = folder + "/Wendarium_Mine.cbf";
    EXPECT_EQ(access(bankFile.c_str(), R_OK), 0) << bankFile;

    // Deleted after asking: first the preset, then the bank.
    auto confirm = [&](const char* button) { confirmed(view, manager, button); };
    select(presets, 0);
    confirm("c.presets.buttons.delete");
    EXPECT_EQ(items(presets), std::vector<std::string>{"<no items>"});
    confirm("c.banks.buttons.delete");
    EXPECT_EQ(items(banks), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    close(view);

    // A second instance reads the file back and makes its preset the default preset.
    {
        wrapper->setComponentHandler(nullptr);
        auto* second = new CAudioWrapperVST3();
        ASSERT_EQ(second->initialize(&hostApp), kResultOk);
        std::swap(wrapper, second);
        EXPECT_EQ(audioValue(kBandCount), 16.0);
        view = open();
        manager = openManager(view);
        ASSERT_NE(manager, nullptr);
        banks = below(manager, "c.banks.frame.list");
        presets = below(manager, "c.presets.frame.list");
        choose("c.banks.buttons.load", "Wendarium_Mine.cbf");
        EXPECT_EQ(items(banks), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));
        select(banks, 2);
        EXPECT_EQ(items(presets), std::vector<std::string>{"Wider"});
        select(presets, 0);
        clickView(below(manager, "c.presets.buttons.activate"));
        EXPECT_EQ(audioValue(kBandCount), 8.0);
        // The preset written to a ".cpf" file, then read into the current program over changed settings.
        choose("c.presets.buttons.save", nullptr);
        const std::string presetFile = folder + "/Wendarium_Wider.cpf";
        EXPECT_EQ(access(presetFile.c_str(), R_OK), 0) << presetFile;
        clickView(viewAt(view, kBands));
        typeText("4\n");
        ASSERT_EQ(audioValue(kBandCount), 4.0);
        select(banks, 0);
        choose("c.presets.buttons.load", "Wendarium_Wider.cpf");
        EXPECT_EQ(audioValue(kBandCount), 8.0);
        select(banks, 2);
        select(presets, 0);
        confirm("c.presets.buttons.set-default");
        // The banks are every instance's: the test leaves none behind.
        confirm("c.banks.buttons.delete");
        EXPECT_EQ(items(banks), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
        close(view);
        std::swap(wrapper, second);
        second->terminate();
        second->release();
    }
    // A new instance starts with the default preset.
    {
        auto* third = new CAudioWrapperVST3();
        ASSERT_EQ(third->initialize(&hostApp), kResultOk);
        CAudioParam* p = third->collector->getParam(CString("plugin.modMain.", CString(kBandCount)));
        {
            CAudioParamLock lock(p, nullptr);
            EXPECT_EQ(p->values.getGroupValues(0)[0], 8.0);
        }
        third->terminate();
        third->release();
    }
    // Nor a default preset: the next instances start from the scheme's defaults again.
    getAppDataLocal()->writeItem(CString("default-preset"), CByteBuffer(), nullptr, kAppDataTagPreset);
}

// Every window of its own that the editor opens carries its title as its name on the desktop, where a window
// manager's title bar, task bar and window switcher read it (the title drawn inside the window is only
// pixels): WM_NAME as ICCCM text (STRING, Latin-1) and _NET_WM_NAME as UTF-8, read back from the X server
// through the test's own connection. The windows are opened as the user opens them, by their buttons; the
// message windows, which errors open, through the request an error makes. Pop-ups are override-redirect:
// no window manager shows them, and they need no name.
TEST_F(CEditorFlowTest, EveryWindowIsNamedOnTheDesktopByItsTitle) {
    const FlowChooserHome home("qel-names");

    // A property of a window as the server holds it: the name of its type and its bytes (no type: unset).
    auto property = [this](Window window, const char* name) {
        std::pair<std::string, std::string> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XSync(display, 0);
        if (XGetWindowProperty(display, window, XInternAtom(display, name, 0), 0, 4096, 0, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            type != 0) {
            char* typeName = XGetAtomName(display, type);
            out.first = typeName != nullptr ? typeName : "?";
            if (typeName != nullptr) XFree(typeName);
            if (format == 8 && data != nullptr) out.second.assign(reinterpret_cast<const char*>(data), count);
        }
        if (data != nullptr) XFree(data);
        return out;
    };
    // The window's names against its title; `latin1` is WM_NAME's bytes when the title is not plain ASCII.
    auto expectNamed = [&](CView* window, const std::string& title, const char* latin1 = nullptr) {
        ASSERT_NE(window, nullptr) << title << ": did not open";
        CWindowRenderer* renderer = window->getWindowRenderer();
        ASSERT_TRUE(renderer != nullptr && renderer->contentView != nullptr) << title;
        const auto xid = Window(renderer->contentView->nativeHandle());
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(display, xid, &a)) << title;
        EXPECT_FALSE(a.override_redirect) << title << ": not a window the window manager handles";
        EXPECT_EQ(property(xid, "_NET_WM_NAME"), std::make_pair(std::string("UTF8_STRING"), title)) << title;
        EXPECT_EQ(property(xid, "WM_NAME"), std::make_pair(std::string("STRING"), std::string(latin1 ? latin1 : title.c_str())))
            << title;
    };
    // Opens a window by a click on `button` (a path below `opener`) and checks its names.
    auto opened = [&](CView* opener, const char* button, const char* tag, const char* title) {
        clickView(below(opener, button));
        CView* window = windowOf(opener->getTopRootView(), tag);
        SCOPED_TRACE(tag);
        expectNamed(window, title);
        return window;
    };
    auto closeWindow = [&](CView* window) {
        if (window == nullptr) return;
        const std::string name = testing::str(window->getFullName());
        CErrorTrace* error = window->runEvent(CString("close-window"));
        EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        EXPECT_TRUE(closed(views.back(), name)) << name;
    };

    CAudioWrapperVST3Editor* view = open();
    CView* mainWindow = viewAt(view, "ui.main-window");
    ASSERT_NE(mainWindow, nullptr);
    CView* settings = opened(mainWindow, "top-bar.settings", "ui:win-settings", "Information and Settings");
    ASSERT_NE(settings, nullptr);
    closeWindow(opened(settings, "buttons.global-settings", "ui:win-global-settings", "Global Settings"));
    closeWindow(opened(settings, "buttons.whatsnew", "ui:win-whatsnew", "What's new"));
    closeWindow(settings);
    CView* colours = opened(mainWindow, "top-bar.colors", "ui:win-uicolor-editor", "UI Color Editor");
    ASSERT_NE(colours, nullptr);
    closeWindow(opened(colours, "presets-row.color-presets", "ui:presets", "UI Color Presets"));
    closeWindow(colours);

    CView* manager = opened(mainWindow, "top-bar.preset-manager", "ui:win-preset-manager", "Preset Manager");
    ASSERT_NE(manager, nullptr);
    addBankAndPreset(manager, "Mine", "Wide");
    const struct {
        const char* button;
        const char* tag;
        const char* title;
    } managerWindows[] = {
        {"c.presets.buttons.delete", "ui:win-confirmation", "Delete preset?"},
        {"c.banks.buttons.delete", "ui:win-confirmation", "Delete bank?"},
        {"c.presets.buttons.replace", "ui:win-confirmation", "Update preset?"},
        {"c.presets.buttons.load", "ui:win-file-chooser", "Open File"},
        {"c.banks.buttons.save", "ui:win-file-chooser", "Save File"},
    };
    for (const auto& row : managerWindows) closeWindow(opened(manager, row.button, row.tag, row.title));
    // The banks as the other flows find them.
    confirmed(view, manager, "c.banks.buttons.delete");
    closeWindow(manager);
    storeNoBanks();

    // The message windows as an error opens them: the title it gives (any text, in UTF-8), or the window's
    // own when it gives none.
    const struct {
        const char* tag;
        const char* title;  // given by the opener, or null
        const char* shown;
        const char* latin1;
    } messages[] = {
        {"ui:win-message", "Gr\u00f6\u00dfe \u2013 na\u00efve", "Gr\u00f6\u00dfe \u2013 na\u00efve",
         "Gr\xf6\xdf" "e ? na\xef" "ve"},
        {"ui:win-error-message", nullptr, "Error occurred", nullptr},
    };
    for (const auto& row : messages) {
        SCOPED_TRACE(row.tag);
        CEventParams p;
        p.getOrAdd(CString("popup-tag"))->value.setString(CString(row.tag));
        p.getOrAdd(CString("owner-window"))->value.setString(CString("ui.main-window"));
        p.getOrAdd(CString("title-message"))->value.setString(CString("Text"));
        if (row.title != nullptr) {
            CString title;
            title.assignUtf8(row.title);
            p.getOrAdd(CString("title"))->value.setString(title);
        }
        CErrorTrace* error = mainWindow->runEvent(CString("popup-toggle"), p);
        ASSERT_EQ(error, nullptr) << testing::takeMessage(error);
        CView* window = windowOf(mainWindow, row.tag);
        expectNamed(window, row.shown, row.latin1);
        closeWindow(window);
    }

    // The preset button's list: a pop-up outside the window manager's care.
    clickView(viewAt(view, "ui.main-window.top-bar.preset"));
    CView* list = windowOf(mainWindow, "ui:window-app-popup-list");
    ASSERT_NE(list, nullptr);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, Window(list->getWindowRenderer()->contentView->nativeHandle()), &a));
    EXPECT_TRUE(a.override_redirect);

}

// The colour presets window, opened beside the colour preset selector: the current colours kept as a preset
// of the user's, named by typing; the selector then offers it after its own presets.
TEST_F(CEditorFlowTest, ColourPresetsWindowKeepsTheUsersColours) {
    CAudioWrapperVST3Editor* view = open();
    clickView(viewAt(view, "ui.main-window.top-bar.colors"));
    CView* colours = windowOf(view->getUIRoot(), "ui:win-uicolor-editor");
    ASSERT_NE(colours, nullptr) << "no colour editor";
    clickView(below(colours, "presets-row.color-presets"));
    CView* window = windowOf(view->getUIRoot(), "ui:presets");
    ASSERT_NE(window, nullptr) << "no colour presets window";
    CView* presets = below(window, "c.presets.frame.list");
    ASSERT_NE(presets, nullptr);
    clickView(below(window, "c.presets.buttons.add"));
    typeText("Mine\n");
    writeScreen("flow-colour-presets");
    EXPECT_EQ(items(presets), std::vector<std::string>{"Mine"});
    auto* selector = dynamic_cast<CQuickPresetSelector*>(below(colours, "presets-row.color-preset"));
    ASSERT_NE(selector, nullptr);
    serve(5);
    ASSERT_EQ(selector->userNames.count(), 1);
    EXPECT_EQ(testing::str(selector->userNames[0]), "Mine");
}

// A stored list as the store writes it, cut in half: its block no longer decodes.
std::string cutStoredBlock(const std::string& folder, uint32_t tag) {
    CByteBuffer list;
    list.setSize(64);
    for (int32_t i = 0; i < list.size(); ++i) list.data()[i] = uint8_t(i < 4 ? (i == 0 ? 1 : 0) : 'a' + i % 26);
    EXPECT_TRUE(getAppDataLocal()->writeItem(CString("flow-scratch"), list, nullptr, tag));
    std::ifstream in(folder + "flow-scratch", std::ios::binary);
    const std::string whole(std::istreambuf_iterator<char>(in), {});
    std::remove((folder + "flow-scratch").c_str());
    EXPECT_GT(whole.size(), 8u);
    return whole.substr(0, whole.size() / 2);
}

// The user banks stored by an earlier session were damaged (the file cut short): opening the editor (whose
// preset button lists them) says so at once in a message window, naming the file and the copy of its bytes
// kept beside it; the damaged file itself is untouched until the banks are saved. The preset manager then opens
// with the factory banks without another word, and the banks the user adds are stored.
TEST_F(CEditorFlowTest, DamagedStoredBanksAreKeptAsideAndTheUserToldOnce) {
    const std::string folder = testing::str(getAppDataLocal()->getFolder());
    const std::string item = folder + "shared-banks", aside = item + "-damaged";
    const std::string damaged = cutStoredBlock(folder, kAppDataTagList);
    writeBytes(item, damaged);

    CAudioWrapperVST3Editor* view = open();
    serve(2);
    writeScreen("flow-damaged-open");
    const std::string told = takeErrorWindow(view);
    EXPECT_NE(told.find("\"" + item + "\""), std::string::npos) << told;
    EXPECT_NE(told.find("saved as \"shared-banks-damaged\""), std::string::npos) << told;
    EXPECT_EQ(fileBytes(item), damaged);
    EXPECT_EQ(fileBytes(aside), damaged);
    CView* manager = openManager(view);
    ASSERT_NE(manager, nullptr) << "no preset manager";
    serve(2);
    EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0) << "told twice";
    CView* banks = below(manager, "c.banks.frame.list");
    EXPECT_EQ(items(banks), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    clickView(below(manager, "c.banks.buttons.add"));
    typeText("First\n");
    clickView(below(manager, "c.banks.buttons.add"));
    typeText("Also\n");
    EXPECT_EQ(items(banks), (std::vector<std::string>{"Session Bank", "Factory ROM", "First", "Also"}));
    EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0) << "told twice";
    EXPECT_EQ(fileBytes(aside), damaged);
    EXPECT_EQ(fileBytes(item + "-damaged-2"), "<none>");
    close(view);
    // A new window reads the banks back from the item.
    view = open();
    manager = openManager(view);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(items(below(manager, "c.banks.frame.list")),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "First", "Also"}));
    close(view);
    storeNoBanks();
    std::remove(aside.c_str());
}

// The default preset stored by an earlier session was damaged: opening the editor says so at once in a message
// window over the main window, naming the file and the copy kept; the file is left for the next "Set default".
TEST_F(CEditorFlowTest, DamagedDefaultPresetIsToldWhenTheEditorOpens) {
    const std::string folder = testing::str(getAppDataLocal()->getFolder());
    const std::string item = folder + "default-preset", aside = item + "-damaged";
    const std::string damaged = cutStoredBlock(folder, kAppDataTagPreset);
    writeBytes(item, damaged);

    CAudioWrapperVST3Editor* view = open();
    serve(2);
    const std::string told = takeErrorWindow(view);
    EXPECT_NE(told.find("\"" + item + "\""), std::string::npos) << told;
    EXPECT_NE(told.find("saved as \"default-preset-damaged\""), std::string::npos) << told;
    EXPECT_EQ(fileBytes(item), damaged);
    EXPECT_EQ(fileBytes(aside), damaged);
    close(view);
    // Told once in the process: another editor opened later says nothing.
    view = open();
    serve(2);
    EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0) << "told twice";
    close(view);
    std::remove(item.c_str());
    std::remove(aside.c_str());
}

// A setting whose reader falls back to its default without a word (a shared setting, a file dialog's last
// folder) was left by an earlier session in a file that cannot be opened or is damaged: opening the editor
// says so once in the process, naming the file (and the reason, or the copy kept); the file stays as it was.
TEST_F(CEditorFlowTest, UnreadableOrDamagedSettingIsToldWhenTheEditorOpens) {
    const std::string damaged = cutStoredBlock(testing::str(getAppDataLocal()->getFolder()), kAppDataTagString);
    struct Case {
        const char* name;
        CAppData* store;
        const char* item;
        bool unopenable;
        const char* told;
    };
    for (const Case& c : {Case{"unreadable shared setting", getAppDataGlobal(), "frames-per-second", true,
                               "cannot be read ("},
                          Case{"damaged shared setting", getAppDataLocal(), "peak-level-hold-time", false,
                               "saved as \"peak-level-hold-time-damaged\""},
                          Case{"unreadable last folder", getAppDataGlobal(), "defpath-colors", true,
                               "cannot be read ("}}) {
        SCOPED_TRACE(c.name);
        const std::string path = testing::str(c.store->getFolder()) + c.item;
        const std::string stored = c.unopenable ? std::string("stored by an earlier session") : damaged;
        writeBytes(path, stored);
        if (c.unopenable) {
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
        }
        {
            testing::CWithoutFileAccessOverride withoutOverride;
            if (c.unopenable) {
                ASSERT_TRUE(testing::isUnopenable(path));
                // A store refused meanwhile (logged) leaves the telling to the next open.
                CAppData::writeString(c.store, CString(c.item), CString("30"), nullptr);
            }
            CAudioWrapperVST3Editor* view = open();
            serve(2);
            const std::string told = takeErrorWindow(view);
            EXPECT_NE(told.find("\"" + path + "\""), std::string::npos) << told;
            EXPECT_NE(told.find(c.told), std::string::npos) << told;
            close(view);
            // Told once in the process: another editor opened later says nothing.
            view = open();
            serve(2);
            EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0) << "told twice";
            close(view);
        }
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        EXPECT_EQ(fileBytes(path), stored) << "the file was changed";
        std::remove(path.c_str());
        std::remove((path + "-damaged").c_str());
    }
}

// What an earlier session or a crash can leave in a stored item's place, and how the test puts it there and
// takes it away again. Each case first stores the item as empty through the store (which forgets what was
// told of it, so that every case is told afresh) and ends the same way, its copies kept aside removed.
enum class EPlaceDamage { cut, randomBytes, zeros, folder, unreadable };

struct CDamagedItem {
    CAppData* store;
    std::string item;
    uint32_t tag;
    std::string path() const { return testing::str(store->getFolder()) + item; }
    void storeEmpty() const {
        CByteBuffer none;
        if (tag == kAppDataTagList) {
            none.setSize(4);
            std::fill(none.data(), none.data() + 4, uint8_t(0));
        }
        EXPECT_TRUE(store->writeItem(CString(item.c_str()), none, nullptr, tag)) << item;
    }
    // The bytes left in the item's place ("" for a folder).
    std::string damage(EPlaceDamage kind) const {
        storeEmpty();
        const std::string at = path();
        std::string bytes;
        switch (kind) {
            case EPlaceDamage::cut: bytes = cutStoredBlock(testing::str(getAppDataLocal()->getFolder()), tag); break;
            case EPlaceDamage::randomBytes: bytes = std::string("\x93\x11zq\x00\xfe\x42 not a block at all", 26); break;
            case EPlaceDamage::zeros: bytes = std::string(64, '\0'); break;
            case EPlaceDamage::unreadable: bytes = "stored by an earlier session"; break;
            case EPlaceDamage::folder: break;
        }
        std::remove(at.c_str());
        if (kind == EPlaceDamage::folder) {
            EXPECT_EQ(mkdir(at.c_str(), 0755), 0);
            return "";
        }
        std::ofstream(at, std::ios::binary | std::ios::trunc) << bytes;
        if (kind == EPlaceDamage::unreadable) {
            EXPECT_EQ(chmod(at.c_str(), 0), 0);
        }
        return bytes;
    }
    void repair() const {
        const std::string at = path();
        chmod(at.c_str(), 0644);
        rmdir(at.c_str());
        storeEmpty();
        std::remove(at.c_str());
        std::remove((at + "-damaged").c_str());
        for (int i = 2; i < 6; ++i) std::remove((at + "-damaged-" + std::to_string(i)).c_str());
    }
};

// Every stored item whose reader does not tell on its own, damaged in every way a crash or the user can leave
// it (cut, random bytes, zeros, a folder in its place, a file that cannot be opened): opening the editor says
// so at once, once in the process, in words that name what the item holds, with its path and what was kept;
// the colour presets (which only the colour editor's windows read) are told as colour presets, not as banks
// or as a setting.
TEST_F(CEditorFlowTest, EveryDamagedStoredItemIsToldInItsOwnWordsWhenTheEditorOpens) {
    struct Item {
        CDamagedItem stored;
        const char* holds;
    };
    const Item items[] = {
        {{getAppDataGlobal(), "uicolor-presets-user", kAppDataTagList}, "the colour presets"},
        {{getAppDataGlobal(), "frames-per-second", kAppDataTagString}, "the setting \"frames-per-second\""},
        {{getAppDataLocal(), "defpath-bank", kAppDataTagData}, "the setting \"defpath-bank\""},
    };
    const struct {
        const char* name;
        EPlaceDamage kind;
        const char* told;
    } kinds[] = {
        {"cut", EPlaceDamage::cut, "-damaged\"."},
        {"random bytes", EPlaceDamage::randomBytes, "-damaged\"."},
        {"zeros", EPlaceDamage::zeros, "-damaged\"."},
        {"folder", EPlaceDamage::folder, "there is a folder"},
        {"unreadable", EPlaceDamage::unreadable, "cannot be read ("},
    };
    for (const Item& item : items)
        for (const auto& kind : kinds) {
            SCOPED_TRACE(item.stored.item + " / " + kind.name);
            const std::string path = item.stored.path();
            const std::string left = item.stored.damage(kind.kind);
            {
                testing::CWithoutFileAccessOverride asAUser;
                if (kind.kind == EPlaceDamage::unreadable) {
                    ASSERT_TRUE(testing::isUnopenable(path));
                }
                CAudioWrapperVST3Editor* view = open();
                serve(2);
                const std::string told = takeErrorWindow(view);
                EXPECT_NE(told.find("\"" + path + "\""), std::string::npos) << told;
                EXPECT_NE(told.find(item.holds), std::string::npos) << told;
                EXPECT_NE(told.find(kind.told), std::string::npos) << told;
                if (item.stored.tag == kAppDataTagList) {
                    EXPECT_EQ(told.find("bank"), std::string::npos) << told;
                }
                EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0) << "told twice";
                close(view);
                view = open();
                serve(2);
                EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0) << "told twice";
                close(view);
            }
            if (kind.kind != EPlaceDamage::folder) {
                chmod(path.c_str(), 0644);
                EXPECT_EQ(fileBytes(path), left) << "the item was changed";
            }
            item.stored.repair();
        }
}

// The colour presets damaged after the editor opened (another instance stored them as the process crashed):
// opening the colour editor, whose preset button reads them, says so in words that name them, once.
TEST_F(CEditorFlowTest, ColourPresetsDamagedLaterAreToldWhenTheColourEditorOpens) {
    const CDamagedItem stored{getAppDataGlobal(), "uicolor-presets-user", kAppDataTagList};
    stored.storeEmpty();
    CAudioWrapperVST3Editor* view = open();
    serve(2);
    ASSERT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0);
    stored.damage(EPlaceDamage::cut);
    for (int round = 0; round < 2; ++round) {
        clickView(viewAt(view, "ui.main-window.top-bar.colors"));
        CView* colours = windowOf(view->getUIRoot(), "ui:win-uicolor-editor");
        ASSERT_NE(colours, nullptr);
        serve(2);
        if (round == 0) {
            const std::string told = takeErrorWindow(view);
            EXPECT_NE(told.find("The file of the colour presets is damaged:"), std::string::npos) << told;
            EXPECT_NE(told.find("\"" + stored.path() + "\""), std::string::npos) << told;
            EXPECT_NE(told.find("saved as \"uicolor-presets-user-damaged\"."), std::string::npos) << told;
        } else {
            EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0) << "told twice";
        }
        clickView(below(colours, "title-bar.close"));
        serve(3);
    }
    close(view);
    stored.repair();
}

// A setting whose place holds a folder or a file that cannot be opened cannot be saved: every press of a
// frame-rate button, every file chosen in a dialog that remembers its folder, says so in a message over the
// window where it was made, naming the setting and its path.
TEST_F(CEditorFlowTest, SettingThatCannotBeSavedIsToldAtEveryPress) {
    const FlowChooserHome home("qel-refused");
    struct Case {
        CDamagedItem stored;
        std::function<void(CAudioWrapperVST3Editor*, int)> press;  // the gesture that saves it, the n-th time
    };
    const Case cases[] = {
        {{getAppDataGlobal(), "frames-per-second", kAppDataTagString},
         [&](CAudioWrapperVST3Editor* view, int n) {
             CView* global = windowOf(view->getUIRoot(), "ui:win-global-settings");
             if (global == nullptr) {
                 clickView(viewAt(view, "ui.main-window.top-bar.settings"));
                 CView* settings = windowOf(view->getUIRoot(), "ui:win-settings");
                 ASSERT_NE(settings, nullptr);
                 clickView(below(settings, "buttons.global-settings"));
                 global = windowOf(view->getUIRoot(), "ui:win-global-settings");
             }
             ASSERT_NE(global, nullptr);
             auto* fps = dynamic_cast<CSelector*>(below(global, "content.fps-row.fps"));
             ASSERT_NE(fps, nullptr);
             clickView(fps->buttonAt(n == 0 ? 1 : 3));
         }},
        {{getAppDataLocal(), "defpath-bank", kAppDataTagData},
         [&](CAudioWrapperVST3Editor* view, int) {
             CView* manager = windowOf(view->getUIRoot(), "ui:win-preset-manager");
             if (manager == nullptr) manager = openManager(view);
             saveBankFile(view, manager, home.folder);
         }},
    };
    for (const Case& c : cases)
        for (const EPlaceDamage kind : {EPlaceDamage::folder, EPlaceDamage::unreadable}) {
            SCOPED_TRACE(c.stored.item + (kind == EPlaceDamage::folder ? " / folder" : " / unreadable"));
            c.stored.damage(kind);
            {
                testing::CWithoutFileAccessOverride asAUser;
                CAudioWrapperVST3Editor* view = open();
                serve(2);
                EXPECT_NE(takeErrorWindow(view), "") << "not told at the opening";
                for (int n = 0; n < 2; ++n) {
                    c.press(view, n);
                    const std::string told = takeErrorWindow(view);
                    EXPECT_NE(told.find("The setting \"" + c.stored.item + "\" could not be saved:"), std::string::npos)
                        << told;
                    EXPECT_NE(told.find("\"" + c.stored.path() + "\""), std::string::npos) << told;
                }
                close(view);
            }
            c.stored.repair();
        }
    std::system(("rm -f '" + home.folder + "'/*.cbf").c_str());
}

// A setting refused for a cause outside its place (its link leads into a folder that does not exist, or into
// one without write permission) names the setting, the file the save tried and the system's reason: a press
// at once, a slider's or a parameter knob's drag once, the preset manager's selection (saved as its window closes) at the editor's
// next opening, a file dialog's folder when a file is chosen; told once, never again at the next opening.
TEST_F(CEditorFlowTest, SettingRefusedForAnyCauseNamesTheFileAndTheSystemsReason) {
    const FlowChooserHome home("qel-refused-cause");
    struct Case {
        const char* item;
        CAppData* store;
        uint32_t tag;
        bool atNextOpening;  // saved as a window closes: told when the editor opens again
        std::function<void(CAudioWrapperVST3Editor*)> gesture;
    };
    auto globalSettings = [&](CAudioWrapperVST3Editor* view) {
        CView* global = windowOf(view->getUIRoot(), "ui:win-global-settings");
        if (global != nullptr) return global;
        clickView(viewAt(view, "ui.main-window.top-bar.settings"));
        CView* settings = windowOf(view->getUIRoot(), "ui:win-settings");
        if (settings == nullptr) return settings;
        clickView(below(settings, "buttons.global-settings"));
        return windowOf(view->getUIRoot(), "ui:win-global-settings");
    };
    // A drag of many steps, each one a store: told once.
    auto dragAcross = [&](CAudioWrapperVST3Editor* view, CView* control, int dx, int dy) {
        ASSERT_NE(control, nullptr);
        drag(control, dx, dy);
        EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 1);
    };
    const Case cases[] = {
        {"frames-per-second", getAppDataGlobal(), kAppDataTagString, false,
         [&](CAudioWrapperVST3Editor* view) {
             CView* global = globalSettings(view);
             ASSERT_NE(global, nullptr);
             auto* fps = dynamic_cast<CSelector*>(below(global, "content.fps-row.fps"));
             ASSERT_NE(fps, nullptr);
             clickView(fps->buttonAt(3));
         }},
        {"drag-precision", getAppDataGlobal(), kAppDataTagString, false,
         [&](CAudioWrapperVST3Editor* view) {
             CView* global = globalSettings(view);
             ASSERT_NE(global, nullptr);
             dragAcross(view, below(global, "content.drag-precision.slider"), 2, 0);
         }},
        // A knob of a parameter kept as a setting: the audio side stores it, the open editor tells.
        {"release-time", getAppDataLocal(), kAppDataTagString, false,
         [&](CAudioWrapperVST3Editor* view) {
             clickView(viewAt(view, "ui.main-window.top-bar.settings"));
             CView* settings = windowOf(view->getUIRoot(), "ui:win-settings");
             ASSERT_NE(settings, nullptr);
             dragAcross(view, below(settings, "meter-settings.knobs.releasetime.knob-base"), 0, -3);
         }},
        {"preset-manager-selection", getAppDataLocal(), kAppDataTagString, true,
         [&](CAudioWrapperVST3Editor* view) {
             CView* manager = openManager(view);
             ASSERT_NE(manager, nullptr);
             select(below(manager, "c.banks.frame.list"), 1);
             clickView(below(manager, "window-title.close"));
             serve(3);
             EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0) << "told as the window closed";
         }},
        {"defpath-bank", getAppDataLocal(), kAppDataTagData, false,
         [&](CAudioWrapperVST3Editor* view) {
             saveBankFile(view, openManager(view), home.folder);
         }},
    };
    struct Cause {
        const char* name;
        const char* folder;  // the folder the item's link leads into, beside the store's folder
        int error;
        bool locked;  // that folder without write permission
    };
    const Cause causes[] = {
        {"link into a folder that does not exist", "gone", ENOENT, false},
        {"link into a folder without write permission", "locked", EACCES, true},
    };
    for (const Case& c : cases)
        for (const Cause& cause : causes) {
            SCOPED_TRACE(std::string(c.item) + " / " + cause.name);
            const std::string folder = testing::str(c.store->getFolder());
            const std::string path = folder + c.item;
            const std::string aside = folder.substr(0, folder.size() - 1) + "-" + cause.folder + "/";
            const std::string tried = aside + c.item;
            if (cause.locked) {
                ASSERT_EQ(mkdir(aside.c_str(), 0555), 0);
            }
            // What the item holds before, put back at the end: later flows read it.
            CByteBuffer before;
            c.store->readItem(CString(c.item), before, c.tag, false);
            const bool hadFile = std::ifstream(path).good();
            std::remove(path.c_str());
            ASSERT_EQ(symlink(tried.c_str(), path.c_str()), 0);
            {
                testing::CWithoutFileAccessOverride asAUser;
                CAudioWrapperVST3Editor* view = open();
                serve(2);
                ASSERT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0) << takeErrorWindow(view);
                c.gesture(view);
                if (c.atNextOpening) {
                    close(view);
                    view = open();
                    serve(2);
                }
                const std::string told = takeErrorWindow(view);
                EXPECT_NE(told.find("The setting \"" + std::string(c.item) + "\" could not be saved:"),
                          std::string::npos)
                    << told;
                // The file tried on a line of its own, then the system's reason.
                const size_t named = told.find("\"" + tried + "\"");
                EXPECT_NE(named, std::string::npos) << told;
                EXPECT_NE(told.find("could not be written (" + std::string(std::strerror(cause.error)) + ").", named),
                          std::string::npos)
                    << told;
                close(view);
                // Told once: not again when the editor opens next.
                view = open();
                serve(2);
                EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0) << takeErrorWindow(view);
                close(view);
            }
            // Mended: the link goes, and a store that reaches the disk (of what it held) forgets the refusal.
            std::remove(path.c_str());
            if (cause.locked) rmdir(aside.c_str());
            EXPECT_TRUE(c.store->writeItem(CString(c.item), before, nullptr, c.tag));
            if (!hadFile) std::remove(path.c_str());
        }
    std::system(("rm -f '" + home.folder + "'/*.cbf").c_str());
}

// A slider of a setting, or a knob of a parameter kept as a setting (the meter times), stores at every step
// of a drag: a setting that cannot be saved (a folder or a file that does not open in its place) is told
// once, however many drags follow, until a drag saves it again; the same fault after that save is told again.
TEST_F(CEditorFlowTest, SettingThatCannotBeSavedIsToldOnceADragNotAtEveryStep) {
    struct Case {
        CDamagedItem stored;
        const char* window;   // the window that holds the control, opened from the Settings window
        const char* control;  // below that window
        int dx, dy;           // the pointer's move at each step
    };
    const Case cases[] = {
        {{getAppDataGlobal(), "drag-precision", kAppDataTagString}, "ui:win-global-settings",
         "content.drag-precision.slider", 2, 0},
        {{getAppDataLocal(), "release-time", kAppDataTagString}, "ui:win-settings",
         "meter-settings.knobs.releasetime.knob-base", 0, -3},
    };
    for (const Case& c : cases)
        for (const EPlaceDamage kind : {EPlaceDamage::folder, EPlaceDamage::unreadable}) {
            SCOPED_TRACE(c.stored.item + (kind == EPlaceDamage::folder ? " / folder" : " / unreadable"));
            const std::string path = c.stored.path();
            c.stored.damage(kind);
            testing::CWithoutFileAccessOverride asAUser;
            CAudioWrapperVST3Editor* view = open();
            serve(2);
            EXPECT_NE(takeErrorWindow(view), "") << "not told at the opening";
            clickView(viewAt(view, "ui.main-window.top-bar.settings"));
            CView* window = windowOf(view->getUIRoot(), "ui:win-settings");
            ASSERT_NE(window, nullptr);
            if (std::string(c.window) != "ui:win-settings") {
                clickView(below(window, "buttons.global-settings"));
                window = windowOf(view->getUIRoot(), c.window);
                ASSERT_NE(window, nullptr);
            }
            CView* control = below(window, c.control);
            ASSERT_NE(control, nullptr);
            // Moved in many steps, each one a store.
            auto dragAcross = [&](int sign) { drag(control, sign * c.dx, sign * c.dy); };
            auto toldOnce = [&]() {
                EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 1);
                const std::string told = takeErrorWindow(view);
                EXPECT_NE(told.find("The setting \"" + c.stored.item + "\" could not be saved:"), std::string::npos)
                    << told;
                EXPECT_NE(told.find("\"" + path + "\""), std::string::npos) << told;
            };
            dragAcross(1);
            toldOnce();
            dragAcross(-1);
            EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0) << "told again before a save worked";
            // Moved away: the next drag saves the setting, without a word.
            chmod(path.c_str(), 0644);
            rmdir(path.c_str());
            std::remove(path.c_str());
            dragAcross(1);
            EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0);
            EXPECT_TRUE(std::ifstream(path).good()) << "the drag did not save the setting";
            // The same fault again, made outside the store: the next drag tells it again.
            std::remove(path.c_str());
            if (kind == EPlaceDamage::folder) {
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            } else {
                std::ofstream(path) << "stored by an earlier session";
                ASSERT_EQ(chmod(path.c_str(), 0), 0);
            }
            dragAcross(-1);
            toldOnce();
            close(view);
            c.stored.repair();
        }
}

// A stored list that could not be read when its window opened (mode 000) and can be read again while the
// window stays open: the first gesture after it is saved beside what the item holds, with no message; the
// gesture made while it could not be read was refused in words naming what the item holds.
TEST_F(CEditorFlowTest, StoredListReadableAgainTakesTheNextGesture) {
    struct Case {
        const char* name;
        CDamagedItem stored;
        const char* holds;  // in the refusal
    };
    const Case cases[] = {
        {"colour presets", {getAppDataGlobal(), "uicolor-presets-user", kAppDataTagList}, "The colour presets could not be saved"},
        {"user banks", {getAppDataLocal(), "shared-banks", kAppDataTagList}, "The user banks could not be saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool colours = c.stored.item == "uicolor-presets-user";
        c.stored.storeEmpty();
        // The list as an earlier session left it: one entry, "Kept".
        CAudioWrapperVST3Editor* view = open();
        auto openList = [&](CAudioWrapperVST3Editor* editor) -> CView* {
            if (!colours) return openManager(editor);
            clickView(viewAt(editor, "ui.main-window.top-bar.colors"));
            CView* colourEditor = windowOf(editor->getUIRoot(), "ui:win-uicolor-editor");
            if (colourEditor == nullptr) return nullptr;
            clickView(below(colourEditor, "presets-row.color-presets"));
            return windowOf(editor->getUIRoot(), "ui:presets");
        };
        auto add = [&](CView* window, const char* name) {
            clickView(below(window, colours ? "c.presets.buttons.add" : "c.banks.buttons.add"));
            if (name != nullptr) typeText(std::string(name) + "\n");
        };
        auto shown = [&](CView* window) { return items(below(window, colours ? "c.presets.frame.list" : "c.banks.frame.list")); };
        CView* window = openList(view);
        ASSERT_NE(window, nullptr);
        add(window, "Kept");
        close(view);
        const std::string path = c.stored.path(), kept = fileBytes(path);
        // This process holds an empty list, as a process that starts now would: the file is the earlier one's.
        c.stored.storeEmpty();
        writeBytes(path, kept);
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        {
            testing::CWithoutFileAccessOverride asAUser;
            ASSERT_TRUE(testing::isUnopenable(path));
            view = open();
            serve(2);
            EXPECT_NE(takeErrorWindow(view).find("cannot be read ("), std::string::npos);
            window = openList(view);
            ASSERT_NE(window, nullptr);
            add(window, nullptr);
            const std::string refused = takeErrorWindow(view);
            EXPECT_NE(refused.find(c.holds), std::string::npos) << refused;
            EXPECT_NE(refused.find("\"" + path + "\""), std::string::npos) << refused;
            if (colours) {
                EXPECT_EQ(refused.find("bank"), std::string::npos) << refused;
            }
            // The permission is given back while the window stays open.
            ASSERT_EQ(chmod(path.c_str(), 0644), 0);
            add(window, "New");
            EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0)
                << takeErrorWindow(view);
            const std::vector<std::string> expected =
                colours ? std::vector<std::string>{"Kept", "New"}
                        : std::vector<std::string>{"Session Bank", "Factory ROM", "Kept", "New"};
            EXPECT_EQ(shown(window), expected);
            close(view);
        }
        EXPECT_NE(fileBytes(path), kept) << "not saved";
        c.stored.repair();
    }
}

// The user banks cannot reach the disk (the disk is full; a file stands where the settings folder was): a
// bank added in the preset manager brings the error message on the screen, the list shows no bank that was
// not saved and the stored item is as it was; once the disk is reachable again the next bank is saved.
TEST_F(CEditorFlowTest, BanksThatCannotBeSavedAreReportedAndNotListed) {
    const std::string folder = testing::str(getAppDataLocal()->getFolder());
    const std::string item = folder + "shared-banks";
    const std::string place = folder.substr(0, folder.size() - 1), moved = place + "-moved";
    struct Case {
        const char* name;
        bool fullDisk;
    };
    for (const Case c : {Case{"full disk", true}, Case{"a file in the folder's place", false}}) {
        SCOPED_TRACE(c.name);
        CAudioWrapperVST3Editor* view = open();
        CView* manager = openManager(view);
        ASSERT_NE(manager, nullptr) << "no preset manager";
        CView* banks = below(manager, "c.banks.frame.list");
        const std::vector<std::string> before = items(banks);
        ASSERT_EQ(before, (std::vector<std::string>{"Session Bank", "Factory ROM"}));
        const std::string storedBefore = fileBytes(item);
        CView* add = below(manager, "c.banks.buttons.add");
        if (c.fullDisk) {
            testing::underFileSizeLimit(16, [&] { clickView(add); });
        } else {
            ASSERT_EQ(std::rename(place.c_str(), moved.c_str()), 0);
            writeBytes(place, "in the way");
            clickView(add);
        }
        const std::string told = takeErrorWindow(view);
        EXPECT_NE(told.find("could not be saved"), std::string::npos) << told;
        serve(5);
        EXPECT_EQ(items(banks), before);
        if (!c.fullDisk) {
            ASSERT_EQ(std::remove(place.c_str()), 0);
            ASSERT_EQ(std::rename(moved.c_str(), place.c_str()), 0);
        }
        EXPECT_EQ(fileBytes(item), storedBefore);
        // Reachable again: the next bank is saved, without a word.
        clickView(add);
        typeText("Saved\n");
        EXPECT_EQ(windowCount(view->getUIRoot(), "ui:win-error-message"), 0);
        EXPECT_EQ(items(banks), (std::vector<std::string>{"Session Bank", "Factory ROM", "Saved"}));
        EXPECT_NE(fileBytes(item), storedBefore);
        close(view);
        storeNoBanks();
    }
}

// A click on the read-out above a band's bar opens its edit box; a typed value and Return set that band's
// element, as a drag of that bar does (the same element, the same calls to the host), the read-out shows it
// and the bar moves while the other bars stay. Bands past the stored elements show the default the audio
// side plays; writing one stores the bands between with the defaults they showed.
TEST_F(CEditorFlowTest, TypedBandValuesReachTheirBandAsADragOfItsBarDoes) {
    struct Case {
        const char* surface;  // below "ui.main-window.surfaces."
        const char* param;    // below "plugin.modMain."
        int band;             // element index
        const char* typed;
        double stored;  // the audio side's value as stored
        const char* readoutText;
    };
    const Case cases[] = {
        {"time", "modWendarium.time", 2, "60", 0.060, "60.0"},
        {"time", "modWendarium.time", 9, "120", 0.120, "120"},  // past the 6 stored elements
        {"drymix", "modWendarium.drymix", 4, "40", 0.40, "40.0"},  // past the 1 stored element
    };
    // Every stored element of a parameter below "plugin.modMain.", group 0.
    auto elements = [this](const char* name) {
        CAudioParam* p = wrapper->collector->getParam(CString("plugin.modMain.", CString(name)));
        CAudioParamLock lock(p, nullptr);
        const double* v = p->values.getGroupValues(0);
        return std::vector<double>(v, v + p->values.getElementCount(0));
    };
    // The screen's pixels of one column of the surface: where a bar is drawn.
    auto column = [this](CView* surface, int x) {
        const CRect r = onScreen(surface);
        std::vector<unsigned long> out;
        XImage* image = XGetImage(display, DefaultRootWindow(display), int(r.x) + x, int(r.y), 1, unsigned(r.height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        for (int y = 0; y < int(r.height); ++y) out.push_back(XGetPixel(image, 0, y));
        XDestroyImage(image);
        return out;
    };
    CAudioWrapperVST3Editor* view = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.surface) + " band " + std::to_string(c.band + 1));
        const std::string base = std::string("ui.main-window.surfaces.") + c.surface;
        auto* ruler = dynamic_cast<CRuler*>(viewAt(view, (base + ".ruler-values").c_str()));
        auto* surface = dynamic_cast<CControlSurface*>(viewAt(view, (base + "." + c.surface + "-surface").c_str()));
        auto* bridge = dynamic_cast<CParamBridge*>(view->getUIRoot()->findObject(
            CString((std::string("ui.") + c.surface + "-bridge").c_str())));
        ASSERT_NE(ruler, nullptr);
        ASSERT_NE(surface, nullptr);
        ASSERT_NE(bridge, nullptr);
        ASSERT_EQ(ruler->labelReadouts.size(), surface->pointMarks.size()) << "one read-out per bar";
        ASSERT_GT(surface->pointMarks.size(), size_t(c.band + 1));
        auto* readout = dynamic_cast<CTextView*>(ruler->labelReadouts[size_t(c.band)]);
        ASSERT_NE(readout, nullptr);
        // The read-out stands over its bar.
        const auto& mark = surface->pointMarks[size_t(c.band)];
        const CRect& box = readout->area->totalRect;
        EXPECT_NEAR(box.x + box.width / 2, mark->pixelX, 1.0);
        const int x = int(mark->pixelX - surface->area->totalRect.x);
        const int neighbour = int(surface->pointMarks[size_t(c.band + 1)]->pixelX - surface->area->totalRect.x);

        // What the band showed before is what the audio side plays for it.
        const std::vector<double> before = elements(c.param);
        std::vector<double> shownBefore;
        for (size_t i = 0; i < std::max(before.size(), size_t(c.band + 1)); ++i)
            shownBefore.push_back(bridge->getValues(0, int32_t(i))[0]);
        park();
        const std::vector<unsigned long> bar = column(surface, x), other = column(surface, neighbour);
        handler.calls.clear();
        clickView(readout);
        bool editing = false;
        for (int32_t i = 0; i < readout->childCount; ++i)
            editing = editing || testing::str(readout->children[i]->getShortName()) == "temp-editbox";
        EXPECT_TRUE(editing) << "no edit box";
        writeScreen(("flow-band-typing-" + std::string(c.surface)).c_str());
        typeText(std::string(c.typed) + "\n");
        const std::vector<double> typed = elements(c.param);
        ASSERT_EQ(typed.size(), shownBefore.size());
        for (int i = 0; i < int(typed.size()); ++i) {
            if (i == c.band)
                EXPECT_NEAR(typed[size_t(i)], c.stored, 1e-9);
            else
                EXPECT_EQ(typed[size_t(i)], shownBefore[size_t(i)]) << "element " << i << " changed";
        }
        const std::vector<std::string> typedCalls = handler.calls;
        park();
        EXPECT_EQ(shown(readout), c.readoutText);
        EXPECT_NE(column(surface, x), bar) << "the bar did not move";
        EXPECT_EQ(column(surface, neighbour), other) << "another bar moved";

        // A drag of the same bar writes the same element and tells the host the same.
        handler.calls.clear();
        const CRect r = onScreen(surface);
        const int sx = int(r.x) + x, sy = int(r.y + mark->pixelY - surface->area->totalRect.y);
        XTestFakeMotionEvent(display, -1, sx, sy, 0);
        serve(2);
        XTestFakeButtonEvent(display, 1, 1, 0);
        serve();
        for (int step = 1; step <= 6; ++step) {
            XTestFakeMotionEvent(display, -1, sx, sy - 3 * step, 0);
            serve();
        }
        XTestFakeButtonEvent(display, 1, 0, 0);
        serve(5);
        const std::vector<double> dragged = elements(c.param);
        ASSERT_EQ(dragged.size(), typed.size());
        for (int i = 0; i < int(dragged.size()); ++i) {
            if (i == c.band)
                EXPECT_GT(dragged[size_t(i)], typed[size_t(i)]) << "the drag did not raise the band";
            else
                EXPECT_EQ(dragged[size_t(i)], typed[size_t(i)]) << "the drag changed element " << i;
        }
        // (The per-band parameters are not among the host's, so neither edit calls the host.)
        EXPECT_EQ(handler.calls, typedCalls);
    }
}


// The presets' "Sort" button shows while there is more than one preset to sort; when deleting leaves one,
// the title bar looks as it did before the button came: no piece of it stays behind.
TEST_F(CEditorFlowTest, TheSortButtonLeavesNothingBehindWhenItHides) {
    CAudioWrapperVST3Editor* view = open();
    CView* manager = openManager(view);
    ASSERT_NE(manager, nullptr) << "no preset manager";
    CView* presets = below(manager, "c.presets.frame.list");
    CView* titleBar = below(manager, "c.presets.title-bar");
    CView* sort = below(manager, "c.presets.title-bar.sort-button");
    ASSERT_NE(presets, nullptr);
    ASSERT_NE(titleBar, nullptr);
    ASSERT_NE(sort, nullptr);
    addBankAndPreset(manager, "Sorted", "B");
    park();
    const std::vector<unsigned long> before = pixels(titleBar);
    ASSERT_FALSE(before.empty());
    clickView(below(manager, "c.presets.buttons.add"));
    typeText("A\n");
    park();
    EXPECT_EQ(items(presets), (std::vector<std::string>{"B", "A"}));
    EXPECT_NE(pixels(titleBar), before) << "no Sort button for two presets";

    select(presets, 1);
    confirmed(view, manager, "c.presets.buttons.delete");
    park();
    EXPECT_EQ(items(presets), std::vector<std::string>{"B"});
    writeScreen("flow-sort-hidden");
    EXPECT_EQ(pixels(titleBar), before) << "the hidden Sort button left pixels behind";
    confirmed(view, manager, "c.banks.buttons.delete");
    close(view);
    storeNoBanks();
}

// The preset manager's names are edited in place the same way: a bank's or a preset's new name typed over
// two different old names looks the same on the screen.
TEST_F(CEditorFlowTest, RenamingShowsOnlyTheTypedName) {
    CAudioWrapperVST3Editor* view = open();
    CView* manager = openManager(view);
    ASSERT_NE(manager, nullptr) << "no preset manager";
    auto* banks = dynamic_cast<CTextView*>(below(manager, "c.banks.frame.list"));
    auto* presets = dynamic_cast<CTextView*>(below(manager, "c.presets.frame.list"));
    ASSERT_NE(banks, nullptr);
    ASSERT_NE(presets, nullptr);
    addBankAndPreset(manager, "Mine", "Wide");
    const struct {
        CTextView* list;
        int32_t index;
        const char* names[2];
    } lists[] = {{banks, 2, {"Mine", "Other bank"}}, {presets, 0, {"Wide", "Narrower one"}}};
    for (const auto& l : lists) {
        std::vector<unsigned long> image[2];
        for (int k = 0; k < 2; ++k) {
            select(l.list, l.index);
            l.list->wrapper->update();
            if (items(l.list)[size_t(l.index)] != l.names[k]) {
                ASSERT_EQ(l.list->setEditedParagraph(l.index, true), nullptr);
                ASSERT_EQ(l.list->updateLayout(), nullptr);
                serve(3);
                typeText(std::string(l.names[k]) + "\n");
            }
            ASSERT_EQ(items(l.list)[size_t(l.index)], l.names[k]);
            park();
            ASSERT_EQ(l.list->setEditedParagraph(l.index, true), nullptr);
            ASSERT_EQ(l.list->updateLayout(), nullptr);
            serve(3);
            ASSERT_FALSE(l.list->editBoxName.isEmpty()) << l.names[k] << ": no edit box";
            typeText("X");
            auto* box = dynamic_cast<CView*>(view->getUIRoot()->findObject(l.list->editBoxName));
            ASSERT_NE(box, nullptr);
            writeScreen(("flow-rename-box-" + std::to_string(&l - lists) + "-" + std::to_string(k)).c_str());
            image[k] = pixelsWithCaretHidden(view, box, l.list);
            typeKey(XK_Escape);
            serve(3);
        }
        ASSERT_FALSE(image[0].empty());
        EXPECT_EQ(image[0], image[1]) << "the old name shows through the edit box";
    }
    select(banks, 2);
    confirmed(view, manager, "c.banks.buttons.delete");
    close(view);
    storeNoBanks();
}

// While a field is edited only the typed text, its caret and selection show in it: the same text typed into
// a read-out that showed two different values looks the same on the screen, pixel for pixel, at each scale.
TEST_F(CEditorFlowTest, TheEditBoxShowsOnlyWhatIsTypedOverWhateverTheFieldShowed) {
    struct Field {
        const char* path;  // below "ui.main-window.", or the surface of a band's read-out
        size_t band;
        const char* typed;
        double first, second;  // normalised values shown before; the knob's arc, which reaches into its
                               // read-out's lower corners, differs only near the top between these two
    };
    const Field fields[] = {
        {"right.knobs.outgain.knob-base.readout", 0, "-6", 0.6, 0.4},
        {"band-row.max-freq.box.readout", 0, "12k", 0.83, 0.21},
        {"band-row.bandwidth.box.readout", 0, "Wi", 0.83, 0.21},
        {"time", 1, "7", 0.83, 0.21},
        {"drymix", 15, "40", 0.83, 0.21},
    };
    for (const char* scale : {"0.8", "1.0"}) {
        setScale(scale);
        CAudioWrapperVST3Editor* view = open();
        park();
        for (const Field& f : fields) {
            SCOPED_TRACE(std::string(f.path) + " at scale " + scale);
            CReadOut* readout = std::string(f.path).find('.') == std::string::npos
                                    ? bandReadout(view, f.path, f.band)
                                    : dynamic_cast<CReadOut*>(viewAt(view, (std::string("ui.main-window.") + f.path).c_str()));
            ASSERT_NE(readout, nullptr);
            std::string before[2];
            std::vector<unsigned long> image[2];
            for (int k = 0; k < 2; ++k) {
                showNormalized(readout, k == 0 ? f.first : f.second);
                before[k] = shown(readout);
                openEditBox(readout);
                ASSERT_TRUE(editing(readout)) << "no edit box";
                typeText(f.typed);
                writeScreen(("flow-editbox-" + std::string(scale) + "-" + std::to_string(&f - fields) + "-" +
                             std::to_string(k)).c_str());
                image[k] = pixelsWithCaretHidden(view, readout, readout);
                typeKey(XK_Escape);
                serve(3);
                EXPECT_FALSE(editing(readout));
            }
            EXPECT_NE(before[0], before[1]);
            ASSERT_FALSE(image[0].empty()) << "the field is off the screen";
            EXPECT_GT(std::set<unsigned long>(image[0].begin(), image[0].end()).size(), 2u) << "nothing typed shows";
            EXPECT_EQ(image[0], image[1]) << "the text shown before the edit shows through the edit box";
        }
        close(view);
    }
}

// Every read-out of the main window takes back the text it shows: shown at one value and moved to another,
// its first text typed and committed brings back that text. A frequency typed in kilohertz reads as such.
TEST_F(CEditorFlowTest, EveryReadOutTakesBackTheTextItShows) {
    CAudioWrapperVST3Editor* view = open();
    park();
    // Every typed read-out of a parameter, by its name; of the bands, the first and the last. The band count
    // goes last: it makes the bands' read-outs anew.
    std::vector<std::string> names;
    std::vector<CObject*> stack{view->getUIRoot()->findObject(CString("ui.main-window"))};
    ASSERT_NE(stack[0], nullptr);
    while (!stack.empty()) {
        CObject* o = stack.back();
        stack.pop_back();
        for (int32_t i = 0; i < o->childCount; ++i) stack.push_back(o->children[i]);
        auto* readout = dynamic_cast<CReadOut*>(o);
        if (readout == nullptr || readout->getUIParam() == nullptr || readout->getUIParam()->getBridge() == nullptr ||
            !readout->getAttrBool("is-editbox-on-singleclick"))
            continue;
        names.push_back(testing::str(readout->getFullName()));
    }
    std::vector<std::string> rows;
    for (const char* surface : {"time", "drymix"})
        for (size_t band : {size_t(0), size_t(15)})
            if (CReadOut* r = bandReadout(view, surface, band)) rows.push_back(testing::str(r->getFullName()));
    for (const std::string& name : names)
        if (name.find(".surfaces.") == std::string::npos && name.find("band-count") == std::string::npos)
            rows.push_back(name);
    for (const std::string& name : names)
        if (name.find("band-count") != std::string::npos) rows.push_back(name);
    EXPECT_EQ(rows.size(), 12u) << "4 band read-outs, 3 knobs, 5 of the band row";

    for (const std::string& name : rows) {
        SCOPED_TRACE(name);
        auto* readout = dynamic_cast<CReadOut*>(view->getUIRoot()->findObject(CString(name.c_str())));
        ASSERT_NE(readout, nullptr);
        const double original = readout->getUIParam()->getNormalized(readout->element, -1)[0];
        showNormalized(readout, 0.83);
        const std::string first = shown(readout);
        const double firstValue = readout->getUIParam()->getNormalized(readout->element, -1)[0];
        showNormalized(readout, 0.21);
        ASSERT_NE(shown(readout), first);
        openEditBox(readout);
        ASSERT_TRUE(editing(readout)) << "no edit box";
        typeText(first + "\n");
        EXPECT_FALSE(editing(readout));
        EXPECT_EQ(shown(readout), first);
        // The same value, to the precision of the text.
        EXPECT_NEAR(readout->getUIParam()->getNormalized(readout->element, -1)[0], firstValue, 0.005);
        showNormalized(readout, original);
    }

    // Kilohertz, as the upper frequency shows them ("18.0k").
    auto* high = dynamic_cast<CReadOut*>(viewAt(view, "ui.main-window.band-row.max-freq.box.readout"));
    ASSERT_NE(high, nullptr);
    const struct {
        const char* typed;
        double hertz;
        const char* shownText;
    } kilo[] = {{"12k", 12000.0, "12.0k"}, {"12.5k", 12500.0, "12.5k"}, {"440", 440.0, "440"}, {"2K", 2000.0, "2.00k"}};
    for (const auto& k : kilo) {
        openEditBox(high);
        ASSERT_TRUE(editing(high));
        typeText(std::string(k.typed) + "\n");
        EXPECT_DOUBLE_EQ(audioValue("modWendarium.param-group-mb.max-freq"), k.hertz) << k.typed;
        EXPECT_EQ(shown(high), k.shownText) << k.typed;
    }
}

// The editor scheme as a user meets it, checked where the user notices: the host's calls, the settings kept
// for the next instance and the pixels of the main window. Each flow may close its instance and open a new
// one (as after a restart of the host) to see what was stored.
class CEditorUserFlow : public testing::CEditorXTest {
protected:
    // The colours and meter settings these flows store stay in a preferences folder of their own: the suites
    // after them find the folder they had before.
    static void SetUpTestSuite() {
        const char* before = std::getenv("QEL_PREFERENCES_DIR");
        preferencesBefore() = before != nullptr ? before : "";
        char folder[] = "/tmp/qel-userflow-XXXXXX";
        if (mkdtemp(folder) != nullptr) setenv("QEL_PREFERENCES_DIR", folder, 1);
        frameworkStaticInit();
        if (const char* log = std::getenv("QEL_TEST_LOG")) setLogFilePath(log);
    }
    static void TearDownTestSuite() {
        frameworkShutdown();
        if (preferencesBefore().empty())
            unsetenv("QEL_PREFERENCES_DIR");
        else
            setenv("QEL_PREFERENCES_DIR", preferencesBefore().c_str(), 1);
    }
    static std::string& preferencesBefore() {
        static std::string folder;
        return folder;
    }

    void SetUp() override {
        CEditorXTest::SetUp();
        if (IsSkipped() || display == nullptr) return;
        if (!hasXTest()) GTEST_SKIP() << "no XTest";
    }
    void TearDown() override {
        closeEditor();
        CEditorXTest::TearDown();
    }

    // The editor attached and drawn; a new instance first when the last one was closed.
    void openEditor() {
        if (wrapper == nullptr) {
            wrapper = new CAudioWrapperVST3();
            ASSERT_EQ(wrapper->initialize(&hostApp), kResultOk);
        }
        view = newView();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(attach(view), kResultOk);
        ASSERT_TRUE(painted(view));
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
    CObject* find(const char* path) { return view->getUIRoot()->findObject(CString(path)); }
    CView* findView(const char* path) { return viewAt(view, path); }
    // The first object below `from` (itself included) whose tag is `tag`.
    static CObject* findTagged(CObject* from, const char* tag) {
        if (from->tag == tag) return from;
        for (int32_t i = 0; i < from->childCount; ++i)
            if (CObject* found = findTagged(from->children[i], tag)) return found;
        return nullptr;
    }
    // A point of a view (fractions of its area) on the screen.
    static void screenPoint(CView* v, double fx, double fy, int& x, int& y) {
        const CRect r = onScreen(v);
        x = int(r.x + r.width * fx);
        y = int(r.y + r.height * fy);
    }
    void moveTo(CView* v, double fx, double fy) {
        int x = 0, y = 0;
        screenPoint(v, fx, fy, x, y);
        XTestFakeMotionEvent(display, -1, x, y, 0);
        serve(2);
    }
    void click(CView* v, double fx = 0.5, double fy = 0.5) {
        int x = 0, y = 0;
        screenPoint(v, fx, fy, x, y);
        clickAt(x, y);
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
    auto tone = [](CObject* color) { return testing::str(color->getAttrString("tone")); };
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
    EXPECT_EQ(testing::str(hexBox->getAttrString("title")), tone(find("ui.palette.PanelGradient")));
    // Back to the window background, the colour of most of the main window.
    click(list, 0.5, paragraphY(1));
    ASSERT_EQ(w->selectedParagraph, 1);
    EXPECT_EQ(testing::str(hexBox->getAttrString("title")), "1e2127");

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
    typeKey(XK_End);
    for (int i = 0; i < 6; ++i) typeKey(XK_BackSpace);
    typeText("804020");
    typeKey(XK_Return);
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
    EXPECT_EQ(testing::str(readout->getAttrString("title")), std::to_string(int(bridge->getValues(0, 0)[0])));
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

// Every window the product opens, as the user meets it: its close button is drawn (its area holds the button's
// body, border and mark, not one flat colour), a drag on its title bar moves the window by as much as the
// pointer moved, and a click on the close button closes it.
TEST_F(CEditorUserFlow, EveryWindowShowsItsCloseButtonAndMovesByItsTitle) {
    openEditor();
    CView* mainView = findView("ui.main-window");
    ASSERT_NE(mainView, nullptr);
    const struct {
        const char* tag;
        const char* close;
        const char* title;
    } rows[] = {
        {"ui:win-settings", "title-bar.close", "title-bar"},
        {"ui:win-global-settings", "title-bar.close", "title-bar"},
        {"ui:win-whatsnew", "title-bar.close", "title-bar"},
        {"ui:win-uicolor-editor", "title-bar.close", "title-bar"},
        {"ui:win-preset-manager", "window-title.close", "window-title"},
        {"ui:win-message", "c.frame.buttons.close", "window-title"},
        {"ui:win-confirmation", "c.frame.buttons.close", "window-title"},
        {"ui:win-error-message", "window-title.close", "window-title"},
        {"ui:win-file-chooser", "window-title.close", "window-title"},
        {"ui:progress-bar", "window-title.close", "window-title"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        CView* window = nullptr;
        if (std::string(row.tag) == "ui:progress-bar") {
            CProgressBar* bar = nullptr;
            CErrorTrace* error = CProgressBar::open(mainView, bar, CString("Analysing"), true, true);
            ASSERT_EQ(error, nullptr) << testing::takeText(error);
            window = bar;
            for (int i = 0; i < 50 && (bar->getWindowRenderer() == nullptr || bar->getWindowRenderer()->paintCount == 0); ++i)
                serve();
        } else {
            CEventParams p;
            p.getOrAdd(CString("popup-tag"))->value.setString(CString(row.tag));
            p.getOrAdd(CString("owner-window"))->value.setString(CString("ui.main-window"));
            p.getOrAdd(CString("title"))->value.setString(CString("Window"));
            p.getOrAdd(CString("chooser-folder"))->value.setString(CString("/tmp"));
            CErrorTrace* error = mainView->runEvent(CString("popup-toggle"), p);
            ASSERT_EQ(error, nullptr) << testing::takeText(error);
            window = windowOf(mainView, row.tag);
        }
        ASSERT_NE(window, nullptr) << "did not open";
        CWindowRenderer* renderer = window->getWindowRenderer();
        ASSERT_NE(renderer, nullptr);
        serve(5);
        CView* close = below(window, row.close);
        CView* title = below(window, row.title);
        ASSERT_NE(close, nullptr);
        ASSERT_NE(title, nullptr);
        const std::vector<unsigned long> button = pixels(close);
        ASSERT_FALSE(button.empty());
        EXPECT_GE(std::set<unsigned long>(button.begin(), button.end()).size(), 3u) << "the close button is not drawn";
        // A drag on the title bar, away from its caption's text and its buttons.
        const double x0 = renderer->getAttrDouble("actual-x"), y0 = renderer->getAttrDouble("actual-y");
        const CRect t = onScreen(title);
        const int px = int(t.x + t.width * 0.55), py = int(t.y + t.height / 2);
        XTestFakeMotionEvent(display, -1, px, py, 0);
        serve();
        XTestFakeButtonEvent(display, 1, 1, 0);
        serve();
        for (int step = 1; step <= 5; ++step) {
            XTestFakeMotionEvent(display, -1, px + 8 * step, py + 5 * step, 0);
            serve();
        }
        XTestFakeButtonEvent(display, 1, 0, 0);
        for (int i = 0; i < 60 && std::fabs(renderer->getAttrDouble("actual-y") - y0 - 25.0) > 0.5; ++i) serve();
        EXPECT_NEAR(renderer->getAttrDouble("actual-x") - x0, 40.0, 1.0) << "the title bar does not drag";
        EXPECT_NEAR(renderer->getAttrDouble("actual-y") - y0, 25.0, 1.0) << "the title bar does not drag";
        // The close button closes the window.
        clickView(below(window, row.close));
        // Open while a window of the template is still below the main window.
        auto isOpen = [&row](CObject* from) {
            std::vector<CObject*> stack{from};
            while (!stack.empty()) {
                CObject* o = stack.back();
                stack.pop_back();
                if (o->tag == row.tag || o->getAttrString("window-tag") == row.tag) return true;
                for (int32_t i = 0; i < o->childCount; ++i) stack.push_back(o->children[i]);
            }
            return false;
        };
        for (int i = 0; i < 40 && isOpen(mainView); ++i) serve();
        EXPECT_FALSE(isOpen(mainView)) << "the close button left the window open";
    }
}

// The band surfaces' tools: Invert mirrors the bands' values and a second click brings them back; a drag down
// on Scale narrows them towards their middle, showing the factor while it runs and hiding it at the release.
TEST_F(CEditorUserFlow, SurfaceInvertAndScaleReachTheBands) {
    openEditor();
    auto* bridge = dynamic_cast<CParamBridge*>(find("ui.time-bridge"));
    ASSERT_NE(bridge, nullptr);
    auto values = [bridge]() {
        std::vector<double> out;
        for (int32_t i = 0; i < 16; ++i) out.push_back(bridge->getValues(0, i)[0]);
        return out;
    };
    auto spread = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end()); };
    const std::vector<double> before = values();
    ASSERT_GT(spread(before), 0.1) << "the default bands are all alike";
    CView* invert = findView("ui.main-window.surfaces.time.header.tools.invert");
    CView* scale = findView("ui.main-window.surfaces.time.header.tools.scale");
    ASSERT_NE(invert, nullptr);
    ASSERT_NE(scale, nullptr);
    click(invert);
    const std::vector<double> inverted = values();
    EXPECT_NE(inverted, before) << "Invert changed nothing";
    EXPECT_LT(inverted[0], before[0]) << "the highest band did not go down";
    click(invert);
    const std::vector<double> back = values();
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], before[i], 0.005) << i;

    CView* readout = findView("ui.main-window.surfaces.time.header.tools.scale.scale-readout-anchor.scale-readout");
    ASSERT_NE(readout, nullptr);
    moveTo(scale, 0.5, 0.5);
    XTestFakeButtonEvent(display, 1, 1, 0);
    serve();
    // Moved as a mouse moves, by relative steps: the engine may hide the pointer and put it back while it drags.
    for (int step = 1; step <= 6; ++step) {
        XTestFakeRelativeMotionEvent(display, 0, 8, 0);
        serve();
    }
    EXPECT_FALSE(readout->getAttrBool("is-hidden")) << "no factor shown during the drag";
    const std::string factor = testing::str(below(readout, "label")->getAttrString("title"));
    EXPECT_NE(factor, "100%");
    EXPECT_EQ(factor.back(), '%');
    XTestFakeButtonEvent(display, 1, 0, 0);
    serve(5);
    EXPECT_TRUE(readout->getAttrBool("is-hidden"));
    const std::vector<double> scaled = values();
    EXPECT_LT(spread(scaled), spread(back) * 0.9) << "a drag down on Scale did not narrow the bands (" << factor << ")";
}

// The hint line gives way to the pointer: entering it moves it to the top edge of the main window, entering it
// there moves it back to the bottom, and it keeps showing the hints.
TEST_F(CEditorUserFlow, HintLineMovesAwayFromThePointer) {
    openEditor();
    CView* line = findView("ui.main-window.status-line");
    CView* main = findView("ui.main-window");
    ASSERT_NE(line, nullptr);
    ASSERT_NE(main, nullptr);
    const double height = main->area->totalRect.height;
    EXPECT_GT(line->area->totalRect.y, height / 2) << "the hint line starts away from the bottom";
    moveTo(line, 0.5, 0.5);
    serve(5);
    EXPECT_EQ(testing::str(line->getAttrString("placement")), "top");
    EXPECT_LT(line->area->totalRect.y, height / 2) << "the hint line stayed under the pointer";
    moveTo(findView("ui.main-window.top-bar.bypass"), 0.5, 0.5);
    EXPECT_EQ(testing::str(find("ui.main-window.status-line.status")->getAttrString("title")),
              "Bypass: passes the input through unchanged.");
    moveTo(line, 0.5, 0.5);
    serve(5);
    EXPECT_EQ(testing::str(line->getAttrString("placement")), "bottom");
    EXPECT_GT(line->area->totalRect.y, height / 2);
}



}  // namespace
}  // namespace qel
