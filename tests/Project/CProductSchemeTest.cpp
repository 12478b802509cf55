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
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/TextTestSupport.h"
#include "Other/CFontObject.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "Platform/CPlatformPaths.h"
#include "Project/CProductInit.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CParamBridge.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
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
