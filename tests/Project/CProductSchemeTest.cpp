// The product's editor scheme as the module embeds it, checked whole: an instance of the plug-in and an
// editor tree built from the embedded "UserInterface.xml" in the test process, its windows (the templates
// "ui:win-...") opened through the off-screen window system and painted on a virtual clock. Every bridge
// names a parameter of the instance; every image set, range, font and template that a view names exists;
// every object path a view binds to resolves; every one of the 26 embedded image sets loads; and building
// the editor, painting the main window and opening each window logs no error and no unknown colour.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioWrapper.h"
#include "Core/CApplication.h"
#include "Core/CAttrValue.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CSharedAttribute.h"
#include "Core/TextTestSupport.h"
#include "Other/CFontObject.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "Platform/CPlatformPaths.h"
#include "Project/CProductInit.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CParamBridge.h"
#include "UI/CTextView.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/RenderScene.h"

using namespace qel;
using qel::testing::CCollectingConsole;
using qel::testing::str;

namespace {

// The plug-in instance without a host: what the editor's client connector reaches through the root.
class CSchemeCheckWrapper : public CAudioWrapper {
public:
    void notifyHostParamChange(int32_t, double) override {}
    void notifyHostProgramChange() override {}
    void hostBeginEdit(int32_t) override {}
    void hostEndEdit(int32_t) override {}
};

// Log lines that report a failure: error records (whose context lines read "path( line )"), unknown colours
// ("Color not found"), unknown image ranges ("Range not found"), other unresolved names, a colour slot a
// view never named ("WRONG SLOT INDEX"), a colour editor without its colour ("target null") and bad markup
// ("Errors in caption").
bool isSchemeCheckFailureLine(const std::string& line) {
    for (const char* pattern : {"( ", "not found", "Unable to", "WRONG SLOT", "target null", "Errors in"})
        if (line.find(pattern) != std::string::npos) return true;
    return false;
}

class CProductScheme : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel-scheme-check-XXXXXX";
        prefs = mkdtemp(pattern);
        platform::setPreferencesFolderOverride((prefs + "/").c_str());
        frameworkStaticInit();
        wrapper = new CSchemeCheckWrapper();
        CErrorTrace* error = wrapper->init();
        ASSERT_EQ(error, nullptr) << qel::testing::takeText(error);
        wrapper->start();
    }
    void TearDown() override {
        if (root != nullptr) root->destroy();
        CPostedCallQueue::ofCurrentThread()->drain();
        delete wrapper;
        frameworkShutdown();
        platform::setPreferencesFolderOverride(nullptr);
        std::system(("rm -rf '" + prefs + "'").c_str());
    }
    // The editor tree as the VST3 view builds it, without a host window: the main window opens off-screen.
    void buildEditor() {
        ASSERT_EQ(CApplication::initRootObject(root, CString()), nullptr);
        instanceRoot = wrapper->root;
        EXPECT_EQ(root->setAttrInt(CString("IsVST3"), 1, true), nullptr);
        EXPECT_EQ(root->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, true), nullptr);
        EXPECT_EQ(root->setAttrDouble(CString("VisualScale"), 1.0, true), nullptr);
        CErrorTrace* error = root->loadXMLData(CString("UserInterface.xml"), true);
        ASSERT_EQ(error, nullptr) << qel::testing::takeText(error);
    }
    // Runs the virtual loop for `seconds`; the paints served.
    int32_t run(double seconds) {
        int32_t painted = 0;
        for (int i = 0; i < int(seconds * 40); ++i) painted += scene.tick();
        return painted;
    }
    void expectNoFailureLines(const CCollectingConsole& console, const char* when) {
        for (const std::string& line : console.lines)
            if (isSchemeCheckFailureLine(line)) ADD_FAILURE() << when << ": " << line;
    }
    // Every object of the tree below `o`, depth first.
    static void collect(CObject* o, std::vector<CObject*>& out) {
        out.push_back(o);
        for (int32_t i = 0; i < o->childCount; ++i) collect(o->children[i], out);
    }

    scene::CSceneWindow scene;
    std::string prefs;
    CSchemeCheckWrapper* wrapper = nullptr;
    CObject* instanceRoot = nullptr;
    CObject* root = nullptr;
};

TEST_F(CProductScheme, EveryNameTheEditorUsesResolvesAndNothingLogsAnError) {
    CCollectingConsole console;
    buildEditor();
    ASSERT_NE(root, nullptr);
    auto* renderer = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.main-window.window-renderer")));
    ASSERT_NE(renderer, nullptr);
    EXPECT_GT(run(1.0), 0) << "the main window never painted";
    expectNoFailureLines(console, "main window");
    // The palette took the user's colours (the embedded default) through its parameter, and the embedded
    // cache held the tables of every colour: nothing was rebuilt.
    auto* palette = dynamic_cast<CDynamicPalette*>(root->findObject(CString("ui.palette")));
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(palette->colors.find(CString("Accent")), palette->colors.end());
    EXPECT_TRUE(palette->colors[CString("Accent")]->isActivated) << "the palette data never reached the palette";
    EXPECT_FALSE(palette->isCacheDirty);

    std::vector<CObject*> objects;
    collect(root, objects);
    std::set<std::string> reported;
    auto report = [&reported](const std::string& text) {
        if (reported.insert(text).second) ADD_FAILURE() << text;
    };
    for (CObject* o : objects) {
        const std::string where = str(o->getFullName());
        // A bridge names a parameter of the instance, and the instance answered with its information.
        if (auto* bridge = dynamic_cast<CParamBridge*>(o)) {
            const CString param = o->getAttrString("param");
            if (param.isEmpty() || wrapper->collector->getParam(param) == nullptr)
                report(where + ": bridge of an unknown parameter '" + str(param) + "'");
            else if (!bridge->hasInfo())
                report(where + ": no information for '" + str(param) + "'");
        }
        // Image sets, their ranges (the view's own and those its states switch to) and fonts.
        auto imageSetOf = [](CObject* view) -> CImageSetObject* {
            const CString path = view->getAttrString("image-set");
            return path.isEmpty() ? nullptr : dynamic_cast<CImageSetObject*>(view->findObject(path));
        };
        const CString setPath = o->getAttrString("image-set");
        if (!setPath.isEmpty()) {
            CImageSetObject* set = imageSetOf(o);
            if (set == nullptr || set->imageSet == nullptr) report(where + ": no image set '" + str(setPath) + "'");
            const CString range = o->getAttrString("image-set-range");
            if (set != nullptr && set->imageSet != nullptr && !range.isEmpty() &&
                set->imageSet->ranges.find(range) == nullptr)
                report(str(setPath) + " has no range '" + str(range) + "' (" + where + ")");
        }
        if (o->tag == "ui:view-state" && o->parent != nullptr) {
            const CString range = o->getAttrString("image-set-range");
            CImageSetObject* set = imageSetOf(o->parent);
            if (!range.isEmpty() && set != nullptr && set->imageSet != nullptr &&
                set->imageSet->ranges.find(range) == nullptr)
                report(str(o->parent->getAttrString("image-set")) + " has no range '" + str(range) + "' (" + where +
                       ")");
        }
        const CString font = o->getAttrString("font-name");
        if (!font.isEmpty() && dynamic_cast<CFontObject*>(o->findObject(font)) == nullptr)
            report(where + ": no font '" + str(font) + "'");
        // Templates named by "...-tag" attributes; object paths of the usual reference attributes.
        for (auto& node : o->attrs) {
            const std::string name = str(node.key);
            const std::string value = str(node.value.stringValue);
            if (value.empty() || value.find('{') != std::string::npos) continue;
            const bool isTag = name.size() > 4 && name.compare(name.size() - 4, 4, "-tag") == 0 && name != "window-tag";
            if (isTag && !o->hasTemplate(CString(value.c_str())))
                report(where + ": " + name + " names no template '" + value + "'");
            // A value written as a path into the editor or the shared tree ("ui.", "shared::" or "^...",
            // one word) names an object; so do the reference attributes whatever their form.
            const bool looksLikePath =
                (value.rfind("ui.", 0) == 0 || value.rfind("shared::", 0) == 0 || value[0] == '^') &&
                value.find_first_of(" ;=") == std::string::npos;
            const bool isReference = name == "bridge" || name == "interface-client" || name == "color-swatch" ||
                                     name == "palette" || name == "min-max" || name == "value-list" ||
                                     name == "text-source" || name == "ui-param" || name == "color-list";
            // Commands and state switches resolve from the view they belong to.
            const CString path(value.c_str());
            if ((looksLikePath || isReference) && o->findObject(path) == nullptr &&
                (o->parent == nullptr || o->parent->findObject(path) == nullptr))
                report(where + ": " + name + " '" + value + "' names no object");
        }
    }

    // Each utility window opened from the main window: built, painted, closed, without a failure line.
    CObject* mainView = root->findObject(CString("ui.main-window"));
    ASSERT_NE(mainView, nullptr);
    // The windows are the scheme's templates named "ui:win-..." (utility windows and message windows).
    std::vector<std::string> windows;
    for (auto& node : root->templates)
        if (str(node.key).rfind("ui:win-", 0) == 0) windows.push_back(str(node.key));
    EXPECT_FALSE(windows.empty());
    for (const std::string& tag : windows) {
        SCOPED_TRACE(tag);
        console.lines.clear();
        CObject* window = nullptr;
        CErrorTrace* error = mainView->createChild(window, CString(tag.c_str()), CString("checked-window"), true);
        EXPECT_EQ(error, nullptr) << qel::testing::takeText(error);
        const int32_t painted = run(0.5);
        // Every window shows itself at once: the utility windows and the message windows sized by their text.
        if (window != nullptr) EXPECT_GT(painted, 0) << "the window never painted";
        expectNoFailureLines(console, tag.c_str());
        // A list or text that scrolls shows its scroller bar: a child that scrolls it.
        std::vector<CObject*> inWindow;
        if (window != nullptr) collect(window, inWindow);
        for (CObject* o : inWindow) {
            if (!o->getAttrBool("is-scrollable")) continue;
            bool hasBar = false;
            for (int32_t i = 0; i < o->childCount; ++i)
                hasBar = hasBar || !o->children[i]->getAttrString("scrolled-view").isEmpty();
            EXPECT_TRUE(hasBar) << str(o->getFullName()) << " scrolls without a scroller bar";
        }
        if (window != nullptr) window->destroy();
        run(0.1);
    }
}

// The decorations the display settings drive, in the main window and in every window it opens: each panel
// frame holds its grain and its light, six large panels their band of light, the shadows sit under panels;
// each follows the style's output for its setting. Then the status line, the swatches, the surfaces' tools
// and CSV messages, the progress window, the windows' titles and their title bars.
TEST_F(CProductScheme, DecorationsToolsAndWindowsAreThereAndFollowTheirSettings) {
    CCollectingConsole console;
    buildEditor();
    ASSERT_NE(root, nullptr);
    run(0.5);
    auto* mainView = dynamic_cast<CView*>(root->findObject(CString("ui.main-window")));
    ASSERT_NE(mainView, nullptr);
    std::vector<std::string> windows;
    for (auto& node : root->templates)
        if (str(node.key).rfind("ui:win-", 0) == 0) windows.push_back(str(node.key));
    std::vector<CObject*> opened;
    for (const std::string& tag : windows) {
        CObject* window = nullptr;
        CErrorTrace* error = mainView->createChild(window, CString(tag.c_str()), CString(("w-" + tag.substr(7)).c_str()), true);
        EXPECT_EQ(error, nullptr) << qel::testing::takeText(error);
        if (window != nullptr) opened.push_back(window);
    }
    run(0.5);
    std::vector<CObject*> objects;
    collect(mainView, objects);
    auto isTexture = [](CObject* o) { return o->tag == "ui:frame-base" && o->getAttrString("image-set") == "shared::is.texture"; };
    std::vector<CObject*> shadows, gradients, lights, textures;
    for (CObject* o : objects) {
        const std::string where = str(o->getFullName());
        if (o->tag == "ui:shadow") shadows.push_back(o);
        if (o->tag == "ui:gradient-base") gradients.push_back(o);
        if (o->tag == "ui:spotlight-base") lights.push_back(o);
        if (isTexture(o)) textures.push_back(o);
        // A panel: a bordered frame in a panel colour. It holds one light and one grain.
        const CString colour = o->getAttrString("color");
        const bool isPanel = o->tag == "ui:frame-base" && o->getAttrString("image-set") == "shared::is.framex1" &&
                             o->getAttrBool("has-borders") && (colour == "Panel" || colour == "Surface");
        if (!isPanel) continue;
        int32_t light = 0, grain = 0;
        for (int32_t i = 0; i < o->childCount; ++i) {
            light += o->children[i]->tag == "ui:spotlight-base";
            grain += isTexture(o->children[i]);
        }
        EXPECT_EQ(light, 1) << where << " holds no global light";
        EXPECT_EQ(grain, 1) << where << " holds no grain";
    }
    EXPECT_GE(shadows.size(), 6u);
    EXPECT_EQ(gradients.size(), 6u);
    EXPECT_GE(lights.size(), 10u);
    for (CObject* g : gradients) {
        EXPECT_FALSE(g->getAttrBool("is-rgb-mode")) << str(g->getFullName());
        EXPECT_EQ(g->getAttrDouble("mult-top"), 1.0);
        EXPECT_EQ(g->getAttrDouble("mult-center"), 1.2);
        EXPECT_EQ(g->getAttrDouble("mult-bottom"), 1.0);
    }
    for (CObject* shadow : shadows) {
        EXPECT_EQ(str(shadow->getAttrString("image-set")), "shared::is.shadow") << str(shadow->getFullName());
        EXPECT_LT(shadow->getAttrDouble("draw-opacity"), 1.0);
        EXPECT_TRUE(shadow->getAttrBool("is-decorative"));
    }
    // Each setting reaches every view it names: switched through the global data, as its check box does,
    // and flat panels through its colour.
    auto storeSetting = [this](const char* name, const char* value) {
        auto* shared = dynamic_cast<CSharedAttribute*>(root->findObject(CString((std::string("ui.global-data.") + name).c_str())));
        ASSERT_NE(shared, nullptr) << name;
        CErrorTrace* error = shared->storeValue(CString(value));
        EXPECT_EQ(error, nullptr) << qel::testing::takeText(error);
        run(0.1);
    };
    auto expectAll = [](const std::vector<CObject*>& views, const char* attr, double value, const char* when) {
        for (CObject* v : views) {
            const double actual = std::string(attr) == "is-hidden" ? double(v->getAttrBool(attr)) : v->getAttrDouble(attr);
            EXPECT_EQ(actual, value) << str(v->getFullName()) << " " << attr << " " << when;
        }
    };
    expectAll(shadows, "is-hidden", 0, "with shadows");
    expectAll(lights, "is-hidden", 0, "with the global light");
    expectAll(textures, "draw-opacity", 0.75, "with textured flat panels");
    expectAll(gradients, "draw-opacity", 0.0, "with flat panels");
    storeSetting("ui-shadows", "false");
    expectAll(shadows, "is-hidden", 1, "without shadows");
    storeSetting("ui-spotlight", "false");
    expectAll(lights, "is-hidden", 1, "without the global light");
    storeSetting("ui-textures", "false");
    expectAll(textures, "draw-opacity", 0.0, "without textures");
    CObject* flatPanels = root->findObject(CString("ui.palette.FlatPanels"));
    ASSERT_NE(flatPanels, nullptr);
    EXPECT_EQ(flatPanels->setAttrInt(CString("brightness"), -60, true), nullptr);
    run(0.1);
    expectAll(textures, "draw-opacity", 0.33, "without textures nor flat panels");
    expectAll(gradients, "draw-opacity", 1.0, "without flat panels nor the global light");
    EXPECT_EQ(flatPanels->setAttrInt(CString("brightness"), 60, true), nullptr);
    for (const char* name : {"ui-shadows", "ui-spotlight", "ui-textures"}) storeSetting(name, "true");
    expectAll(shadows, "is-hidden", 0, "with shadows again");
    expectAll(gradients, "draw-opacity", 0.0, "with flat panels again");
    // Every display setting has its check box in the global settings window.
    CObject* globalSettings = mainView->findObject(CString(".w-global-settings.content"));
    ASSERT_NE(globalSettings, nullptr);
    for (const char* name : {"ui-shadows", "ui-spotlight", "ui-textures", "ui-flat-meters"}) {
        CObject* box = globalSettings->findObject(CString((std::string(".") + name + ".box").c_str()));
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(str(box->getAttrString("shared-attribute")), std::string("ui.global-data.") + name);
    }

    // The status line: the hint panel that gives way to the pointer, with the text the window writes hints to.
    auto* status = dynamic_cast<CStatusLineController*>(mainView->findObject(CString(".status-line")));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(str(status->getAttrString("color")), "HintPanel");
    EXPECT_EQ(str(status->getAttrString("placement")), "bottom");
    auto* hints = dynamic_cast<CTextView*>(mainView->findObject(CString(".") + mainView->getAttrString("window-status-path")));
    ASSERT_NE(hints, nullptr);
    EXPECT_EQ(hints->parent, status);

    // The swatches: the user's eight colours and the sixteen of the spectrum, from index 0.
    const struct {
        const char* path;
        const char* prefix;
        int32_t count;
    } swatches[] = {{"ui.color-swatch", "Custom", 8}, {"ui.color-swatch-spectrum", "CustomSpec", 16}};
    for (const auto& sw : swatches) {
        auto* swatch = dynamic_cast<CColorSwatch*>(root->findObject(CString(sw.path)));
        ASSERT_NE(swatch, nullptr) << sw.path;
        ASSERT_EQ(int32_t(swatch->colorNames.size()), sw.count) << sw.path;
        for (int32_t i = 0; i < sw.count; ++i)
            EXPECT_EQ(str(swatch->colorNames[i]), sw.prefix + std::to_string(i + 1)) << sw.path;
    }

    // The surfaces' Scale and Invert: the commands the engine answers, aimed at an engine bound to the surface,
    // its values and its count; the CSV messages.
    auto commandOf = [](CObject* view, const char* event) -> CObject* {
        for (int32_t i = 0; i < view->childCount; ++i)
            if (view->children[i]->tag == "ui:view-command" && view->children[i]->getAttrString("on-event") == event)
                return view->children[i];
        return nullptr;
    };
    for (const char* panel : {"time", "drymix"}) {
        SCOPED_TRACE(panel);
        const std::string base = std::string("ui.main-window.surfaces.") + panel;
        CObject* surface = root->findObject(CString((base + "." + panel + "-surface").c_str()));
        CObject* scale = root->findObject(CString((base + ".header.tools.scale").c_str()));
        CObject* invert = root->findObject(CString((base + ".header.tools.invert").c_str()));
        ASSERT_NE(surface, nullptr);
        ASSERT_NE(scale, nullptr);
        ASSERT_NE(invert, nullptr);
        auto* engine = dynamic_cast<CUIParamController*>(scale->findObject(CString(".scale-controller")));
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(root->findObject(engine->getAttrString("control-surface")), surface);
        EXPECT_EQ(root->findObject(engine->getAttrString("ui-param")),
                  surface->findObject(CString(".sliders.ui-param-y")));
        EXPECT_EQ(root->findObject(engine->getAttrString("ui-param-count")),
                  surface->findObject(CString(".sliders.ui-param-count")));
        EXPECT_NE(engine->findObject(engine->getAttrString("scale-readout")), nullptr);
        const struct {
            CObject* view;
            const char* on;
            const char* run;
        } commands[] = {{scale, "mouse-press", "start-scale"},
                        {scale, "mouse-move", "advance-scale"},
                        {scale, "mouse-release", "finish-scale"},
                        {invert, "mouse-release", "scale"}};
        for (const auto& c : commands) {
            CObject* command = commandOf(c.view, c.on);
            ASSERT_NE(command, nullptr) << c.on;
            EXPECT_EQ(str(command->getAttrString("run-event")), c.run);
            EXPECT_EQ(c.view->findObject(command->getAttrString("run-event-target")), engine) << c.run;
        }
        EXPECT_EQ(str(commandOf(scale, "mouse-move")->getAttrString("run-event-forward-params")), "is-shift");
        CObject* factor = commandOf(invert, "mouse-release")->findObject(CString(".p.scale"));
        ASSERT_NE(factor, nullptr);
        EXPECT_EQ(str(factor->getAttrString("attr")), "scale");
        EXPECT_EQ(factor->getAttrDouble("value"), -1.0);
        // A CSV file that cannot be read or written: the surface tells the user in a message window, in the
        // words the surface passes when it passes any (a refused save names the file and the reason).
        const char* const told = "File write error.\n\"/home/u/out.csv\"\ncould not be written (Permission denied).";
        const struct {
            const char* event;
            const char* title;
            const char* message;
            const char* given;
        } messages[] = {{"error-csv-load", "Loading CSV file", "File open error.", nullptr},
                        {"error-csv-save", "Saving CSV file", "File write error.", nullptr},
                        {"error-csv-save", "Saving CSV file", told, told}};
        for (const auto& m : messages) {
            auto* view = dynamic_cast<CView*>(surface);
            ASSERT_NE(view, nullptr);
            CEventParams given;
            if (m.given != nullptr) given.getOrAdd(CString("title-message"))->value.setString(CString(m.given));
            CErrorTrace* error = view->runCommand(CString(m.event), m.given != nullptr ? &given : nullptr);
            EXPECT_EQ(error, nullptr) << qel::testing::takeText(error);
            run(0.2);
            CObject* message = nullptr;
            for (int32_t i = 0; i < view->childCount; ++i)
                if (view->children[i]->getAttrString("window-tag") == "ui:win-message") message = view->children[i];
            ASSERT_NE(message, nullptr) << m.event << " opened no message";
            EXPECT_EQ(str(message->getAttrString("title")), m.title);
            EXPECT_EQ(str(message->getAttrString("title-message")), m.message);
            message->destroy();
            run(0.1);
        }
    }

    // The progress window: built from the scheme, its bars follow the fractions, Pause and the overall bar
    // show when asked for.
    CProgressBar* bar = nullptr;
    CErrorTrace* error = CProgressBar::open(mainView, bar, CString("Analysing"), true, true);
    ASSERT_EQ(error, nullptr) << qel::testing::takeText(error);
    ASSERT_NE(bar, nullptr);
    run(0.2);
    EXPECT_EQ(bar->setCurrentProgress(0.25), nullptr);
    EXPECT_EQ(bar->setOverallProgress(0.5), nullptr);
    EXPECT_EQ(bar->setCurrentCaption(CString("Step 2")), nullptr);
    EXPECT_EQ(str(bar->findObject(CString(".c.current.fill"))->getAttrString("width")), "25.0000%");
    EXPECT_EQ(str(bar->findObject(CString(".c.overall.fill"))->getAttrString("width")), "50.0000%");
    EXPECT_FALSE(bar->findObject(CString(".c.overall"))->getAttrBool("is-hidden"));
    EXPECT_FALSE(bar->findObject(CString(".c.buttons.pause"))->getAttrBool("is-hidden"));
    EXPECT_EQ(str(bar->findObject(CString(".c.current-caption"))->getAttrString("title")), "Step 2");
    EXPECT_NE(dynamic_cast<CWinDrag*>(bar->findObject(CString(".window-title"))), nullptr);
    opened.push_back(bar);

    // The windows' titles, and a title bar that drags and a drawn close button in every window.
    const struct {
        const char* window;
        const char* title;
    } titles[] = {{"w-uicolor-editor", "UI Color Editor"}, {"w-global-settings", "Global Settings"}};
    for (const auto& t : titles) {
        CObject* renderer = mainView->findObject(CString((std::string(".") + t.window + ".window-renderer").c_str()));
        ASSERT_NE(renderer, nullptr) << t.window;
        EXPECT_EQ(str(renderer->getAttrString("title")), t.title);
    }
    for (CObject* window : opened) {
        SCOPED_TRACE(str(window->getFullName()));
        std::vector<CObject*> inWindow;
        collect(window, inWindow);
        int32_t drags = 0, closers = 0;
        for (CObject* o : inWindow) {
            if (dynamic_cast<CWinDrag*>(o) != nullptr && o != window && o->getAttrDouble("height") > 0) ++drags;
            if (o->getShortName() != "close" || dynamic_cast<CView*>(o) == nullptr) continue;
            ++closers;
            EXPECT_FALSE(o->getAttrString("image-set").isEmpty()) << "an undrawn close button " << str(o->getFullName());
            EXPECT_NE(commandOf(o, "mouse-release"), nullptr);
        }
        EXPECT_EQ(drags, 1) << "no title bar to drag the window by";
        EXPECT_GE(closers, 1);
    }
    for (CObject* window : opened) window->destroy();
    run(0.1);
    expectNoFailureLines(console, "decorations and tools");
}

TEST_F(CProductScheme, EveryEmbeddedImageSetLoadsWithTheRangesTheCodeNames) {
    const char* const sets[] = {"button",       "buttonab", "checkbox",   "colorpicker", "csurface",   "csurfacebg2",
                                "csurfacebg2b", "editbox",  "framedecor", "framex1",     "framex2",    "groupcaption",
                                "knob3",        "knob4",    "knoblabels", "multichange", "popup2",     "popup",
                                "ruler",        "scroller", "shadow",     "shadowhard",  "shadowknob", "statusbar",
                                "texture",      "brelmak"};
    for (const char* name : sets) {
        const std::string resource = std::string("../../../Gfx/Imagesets/") + name + ".is";
        EXPECT_NE(findResource(CString(resource.c_str())), nullptr) << resource;
        CImageSet set;
        CErrorTrace* error = set.loadResource(CString(resource.c_str()));
        EXPECT_EQ(error, nullptr) << resource << ": " << qel::testing::takeText(error);
        EXPECT_GT(set.imageCount, 0) << resource;
    }
    // Ranges that the code names in list markup ("[IMG=is.button#<range>:<colour>]"): separators, colour
    // swatches, the invisible icon of group titles and the change log's bullets.
    const struct {
        const char* set;
        const char* range;
    } named[] = {{"button", "HR"}, {"button", "Color"}, {"button", "IconCMD"}, {"button", "DynListCircle"}};
    for (const auto& n : named) {
        CImageSet set;
        const std::string resource = std::string("../../../Gfx/Imagesets/") + n.set + ".is";
        ASSERT_EQ(set.loadResource(CString(resource.c_str())), nullptr) << resource;
        EXPECT_NE(set.ranges.find(CString(n.range)), nullptr) << n.set << " " << n.range;
    }
}

TEST_F(CProductScheme, TheChangeLogLeadsWithTheCurrentVersion) {
    // The entries are the shared root's first children, newest first; the newest is the product's version.
    CObject* shared = getSharedObject();
    ASSERT_NE(shared, nullptr);
    ASSERT_GT(shared->childCount, 0);
    CObject* project = shared->findObject(CString("project"));
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(str(shared->children[0]->getShortName()), "whatsnew");
    EXPECT_EQ(str(shared->children[0]->getAttrString("version")), str(project->getAttrString("app-version")));
    bool pastEntries = false;
    for (int32_t i = 0; i < shared->childCount; ++i) {
        CObject* entry = shared->children[i];
        const bool isEntry = str(entry->getShortName()).rfind("whatsnew", 0) == 0;
        EXPECT_FALSE(isEntry && pastEntries) << "a change-log entry after other objects is not shown first";
        pastEntries = pastEntries || !isEntry;
        if (!isEntry) continue;
        EXPECT_FALSE(entry->getAttrString("date").isEmpty());
        int32_t lines = 0;
        for (int32_t p = 0; p < entry->childCount; ++p)
            for (int32_t l = 0; l < entry->children[p]->childCount; ++l)
                lines += entry->children[p]->children[l]->getAttrString("value").isEmpty() ? 0 : 1;
        EXPECT_GT(lines, 0) << str(entry->getAttrString("version"));
    }
}

}  // namespace
