// Cascading pop-up lists of a dynamic list in real windows on the off-screen system: the product's pop-up
// list template opened by a view's command, items that open a sub-list drawn with the button set's arrow,
// a sub-list opened beside its item by a click or by resting on the item, each list closing its open
// sub-list before it opens the next, and the choice made at any depth reaching the view that opened the
// first list with the list id and the item's own parameters. The preset and bank list of a real instance,
// chosen the same way, activates the preset on the audio side. Golden frames of an open cascade at backing
// scales 1 and 2 (data/cascade-1x.png, -2x.png; QEL_WRITE_FRAMES=<folder> writes them as PPM).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../Audio/PresetTestSupport.h"
#include "../PresetChannelTestSupport.h"
#include "Other/CFontObject.h"
#include "Other/CImageSetObject.h"
#include "UI/CDynList.h"
#include "UI/CTextView.h"
#include "UI/CWindowContent.h"
#include "UI/ClassTableTestSupport.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/SheetTestSupport.h"
#include "UI/TextViewTestSupport.h"

namespace qel::testing {
namespace {

// Tag "test:cascade-list". List 0: "Fruit" (opens list 1), "Veg" (list 2), "Plain", "Gone" (disabled, list
// 3); list 1: "Apple", "Citrus" (list 4); list 2: "Leek"; list 3: "Dust"; list 4: "Lemon", "Lime". A choice
// carries "path" = "<list>/<index>".
class CCascadeList : public CDynListObject {
public:
    int32_t getSubListId(int32_t parent, int32_t item) override {
        if (parent == -1) return 0;
        if (parent == 0) return item == 0 ? 1 : item == 1 ? 2 : item == 3 ? 3 : -1;
        return parent == 1 && item == 1 ? 4 : -1;
    }
    [[nodiscard]] CErrorTrace* getItemParams(int32_t listId, int32_t index, CStringMap& params) override {
        params.getOrAdd(CString("path"))->value = CString((std::to_string(listId) + "/" + std::to_string(index)).c_str());
        return nullptr;
    }
    void getListItems(int32_t listId, CStringArray& titles) override {
        static const std::map<int32_t, std::vector<const char*>> lists = {
            {0, {"Fruit", "Veg", "Plain", "Gone"}}, {1, {"Apple", "Citrus"}}, {2, {"Leek"}}, {3, {"Dust"}},
            {4, {"Lemon", "Lime"}}};
        const auto it = lists.find(listId);
        if (it == lists.end()) return;
        for (const char* title : it->second) titles.add(CString(title));
        if (listId == 0) setItemDisabled(0, 3, true);
    }
};

void registerCascadeClasses() {
    registerViewTreeClasses();
    registerViewAndInputClasses();
    freeErrorTrace(scene::registerSceneClasses());  // other tests of the program may have registered them
    static const CClassTableEntry table[] = {
        {"ui:textview", &CTextView::create, &CTextView::registerEvents},
        {"font", &createObject<CFontObject>, &CObject::registerEvents},
        {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
        {"test:cascade-list", &createObject<CCascadeList>, &CObject::registerEvents},
        {nullptr, nullptr, nullptr},
    };
    registerMissingClasses(table);
}

// The product's base font and its "button" and "popup2" image sets in the shared tree, where the pop-up list
// template finds them; false when the product's resources are not linked into this program.
bool addCascadeSharedParts() {
    if (!registerProductResources()) return false;
    if (findResource(CString("../../../Gfx/Fonts/base.fnt")) == nullptr ||
        findResource(CString("../../../Gfx/Imagesets/popup2.is")) == nullptr)
        return false;
    CObject* shared = getSharedObject();
    if (shared == nullptr) {
        // Kept for the process, as the shared tree of the product is, also when a later test puts another
        // shared tree in its place.
        static CObject* const own = [] {
            CObject* made = createPlainObject();
            made->setupRoot(nullptr);
            return made;
        }();
        shared = own;
        setSharedObject(shared);
    }
    if (shared->findObject(CString("is.popup2")) != nullptr) return true;
    const char* const xml = R"(<?xml version="1.0"?>
<shared>
  <imageset name="is">
    <imageset name="button" file="../../../Gfx/Imagesets/button.is"/>
    <imageset name="popup2" file="../../../Gfx/Imagesets/popup2.is"/>
  </imageset>
  <core:object name="font">
    <font name="base"><core:object name="regular" is-font-style="true" file="../../../Gfx/Fonts/base.fnt"/></font>
  </core:object>
</shared>
)";
    CErrorTrace* error = shared->loadXMLData(CString(compileSchemeText(xml, "cascade-shared").c_str()), false);
    EXPECT_EQ(error, nullptr) << takeText(error);
    return error == nullptr;
}

// A 160 x 100 main window holding `objects` and a view "opener" whose release opens the product's pop-up list
// of `listPath` and which hands every "popup-result" on to `resultEvent` of `resultTarget`.
std::string cascadeWindowXml(const std::string& objects, const char* listPath, const char* resultTarget,
                             const char* resultEvent) {
    return std::string(R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
)") + productEditorTemplates() +
           R"(<ui:window-shared-data name="window-shared-data">
    <ui:window-closer name="window-closer"/><ui:window-opener name="window-opener"/>
  </ui:window-shared-data>
  <ui:global-settings name="global-settings"/>
  <test:listener name="watch"/>
)" + objects + R"(
  <ui:view name="main" is-root-view="true" width="160" height="100" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
    </ui:window-renderer>
    <test:painted-view name="back" placement="overlay" width="160" height="100" color="Back"/>
    <ui:view name="opener" placement="overlay" width="60" height="20" outer-border="L10 T10">
      <ui:view-command name="open" on-event="mouse-release" run-event="popup-toggle" run-event-params=".p">
        <ui:run-event-params name="p" popup-tag="ui:window-app-popup-list">
          <ui:param name="source" attr="popup-text-source" value=")" + listPath + R"("/>
        </ui:run-event-params>
      </ui:view-command>
      <ui:view-command name="result" on-event="popup-result" run-event=")" + resultEvent + R"("
                       run-event-target=")" + resultTarget + R"(" run-event-forward-params="list-id index text path"/>
    </ui:view>
  </ui:view>
</ui>
)";
}

// Loads the palette (with the colours the template names) and then the cascade window into `ui`.
std::string openCascadeWindow(scene::CSceneWindow& w, CObject* root, CObject* ui, const std::string& objects,
                              const char* listPath, const char* resultTarget, const char* resultEvent,
                              const char* name) {
    CTestPalette* palette = loadSheetPalette(root, ui, name);
    if (palette == nullptr) return "no palette";
    palette->setColor("Back", 24, 26, 30);
    palette->setColor("Popup", 44, 48, 56);
    palette->setColor("PopupBorder", 110, 120, 138);
    palette->setColor("PopupText", 225, 228, 232);
    palette->setColor("PopupHover", 70, 78, 92);
    palette->setColor("PopupSelect", 40, 110, 200);
    palette->setColor("PopupSelectText", 255, 255, 255);
    CErrorTrace* error = w.open(root, ui, compileSchemeText(cascadeWindowXml(objects, listPath, resultTarget, resultEvent), name));
    if (error != nullptr) return takeText(error);
    for (int i = 0; i < 4; ++i) w.tick();
    return "";
}

// The list view of the pop-up that `view` has open (its first list, or a list's sub-list), null when none.
CTextView* cascadeOpenList(CObject* root, CView* view) {
    if (view == nullptr || view->localPopupName == nullptr) return nullptr;
    auto* renderer = dynamic_cast<CWindowRenderer*>(root->findObject(*view->localPopupName));
    if (renderer == nullptr || renderer->rootView == nullptr) return nullptr;
    return dynamic_cast<CTextView*>(renderer->rootView->findObject(CString(".frame.list")));
}

// The open lists, first to last: "Fruit|Veg > Apple|Citrus"; empty when no list is open.
std::string cascadeShown(CObject* root) {
    std::string out;
    auto* opener = dynamic_cast<CView*>(root->findObject(CString("ui.main.opener")));
    for (CTextView* list = cascadeOpenList(root, opener); list != nullptr; list = cascadeOpenList(root, list))
        out += (out.empty() ? "" : " > ") + texts(list);
    return out;
}

// The list at `depth` of the open cascade (0 = the first list).
CTextView* cascadeList(CObject* root, int32_t depth) {
    auto* opener = dynamic_cast<CView*>(root->findObject(CString("ui.main.opener")));
    CTextView* list = cascadeOpenList(root, opener);
    for (int32_t i = 0; i < depth && list != nullptr; ++i) list = cascadeOpenList(root, list);
    return list;
}

void cascadeRun(CObject* target, const char* event, double x, double y) {
    CEventParams p;
    p.getOrAdd(CString("x"))->value.setDouble(x);
    p.getOrAdd(CString("y"))->value.setDouble(y);
    CErrorTrace* error = target->runEvent(CString(event), p);
    EXPECT_EQ(error, nullptr) << event << ": " << takeText(error);
}

// Opens the first list as a click on the opener does.
void cascadeOpen(scene::CSceneWindow& w, CObject* root) {
    cascadeRun(root->findObject(CString("ui.main.opener")), "mouse-release", 5.0, 5.0);
    for (int i = 0; i < 4; ++i) w.tick();
}

// The scene of most cases: the test list's window in a fresh tree of `w`, its first list opened; "" or what
// went wrong.
std::string openTestCascade(scene::CSceneWindow& w, const char* name) {
    CObject* ui = addSceneTree(w);
    const std::string error = openCascadeWindow(w, w.root, ui, R"(<test:cascade-list name="cascade"/>)",
                                                "ui.cascade", "ui.watch", "on-note", name);
    if (error.empty()) cascadeOpen(w, w.root);
    return error;
}

// One step on the open cascade: "c<depth>:<item>" clicks the item of the list at that depth, "a<depth>:<item>"
// rests the pointer on it until the window's auto-click, "x<depth>" makes a click on that list's selected
// item close the list; then the windows settle.
void cascadeStep(scene::CSceneWindow& w, CObject* root, const std::string& step) {
    CTextView* list = cascadeList(root, step[1] - '0');
    ASSERT_NE(list, nullptr) << step;
    if (step[0] == 'x') {
        CErrorTrace* error = list->setAttrString(CString("is-selected-paragraph-click-cancels"), CString("true"), true);
        EXPECT_EQ(error, nullptr) << takeText(error);
        return;
    }
    const int32_t item = std::stoi(step.substr(3));
    list->wrapper->update();
    const CTextParagraph* p = list->wrapper->getParagraph(item);
    const double x = 4.0, y = p->y + p->height / 2;
    if (step[0] == 'a') {
        cascadeRun(list, "auto-click", x, y);
    } else {
        cascadeRun(list, "mouse-move", x, y);
        cascadeRun(list, "mouse-press", x, y);
        cascadeRun(list, "mouse-release", x, y);
    }
    for (int i = 0; i < 4; ++i) w.tick();
}

// The last result the listener heard as "<list-id> <index> <text> <path>", empty when none came.
std::string cascadeResult(CObject* root) {
    auto* watch = dynamic_cast<CTestListener*>(root->findObject(CString("ui.watch")));
    if (watch == nullptr || journal().take().empty()) return "";
    const CEventParams& p = watch->lastParams;
    return std::to_string(p.getInt("list-id")) + " " + std::to_string(p.getInt("index")) + " " +
           str(p.getString("text")) + " " + str(p.getString("path"));
}

// The open windows drawn where they stand on the screen, on black: the frame of the whole cascade.
struct CCascadeFrame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* pixelAt(int32_t x, int32_t y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
};

CCascadeFrame composeCascade(const platform::COffscreenWindowSystem& system, double backing) {
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const auto& window : system.windows) {
        const platform::CPointRect f = window->getContentFrame();
        left = std::min(left, f.x);
        top = std::min(top, f.y);
        right = std::max(right, f.x + f.width);
        bottom = std::max(bottom, f.y + f.height);
    }
    CCascadeFrame out;
    if (system.windows.empty()) return out;
    out.width = int32_t(std::lround((right - left) * backing));
    out.height = int32_t(std::lround((bottom - top) * backing));
    out.rgb.assign(size_t(out.width) * size_t(out.height) * 3, 0);
    for (const auto& window : system.windows) {
        const platform::CPointRect f = window->getContentFrame();
        const int32_t ox = int32_t(std::lround((f.x - left) * backing)), oy = int32_t(std::lround((f.y - top) * backing));
        for (int32_t y = 0; y < window->pixelHeight() && oy + y < out.height; ++y)
            for (int32_t x = 0; x < window->pixelWidth() && ox + x < out.width; ++x)
                std::copy(window->pixelAt(x, y), window->pixelAt(x, y) + 3,
                          out.rgb.begin() + std::ptrdiff_t((size_t(oy + y) * size_t(out.width) + size_t(ox + x)) * 3));
    }
    return out;
}

// Writes the frame as <QEL_WRITE_FRAMES>/<name>.ppm when that names a folder.
void writeCascadeFrame(const CCascadeFrame& frame, const std::string& name) {
    const char* folder = std::getenv("QEL_WRITE_FRAMES");
    if (folder == nullptr) return;
    std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << frame.width << " " << frame.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(frame.rgb.data()), std::streamsize(frame.rgb.size()));
}

// Fruit opened, then Citrus; the pointer on Lemon. Checks that each sub-list stands beside its item (5
// points over the right edge of the list that opened it, its top at the item's top) and returns the
// checksum of the whole cascade.
uint64_t paintCascade(double backing, const char* name) {
    scene::CSceneWindow w;
    w.system.backingScale = backing;
    const std::string error = openTestCascade(w, name);
    EXPECT_EQ(error, "");
    if (!error.empty()) return 0;
    CObject* const root = w.root;
    cascadeStep(w, root, "c0:0");
    cascadeStep(w, root, "c1:1");
    EXPECT_EQ(cascadeShown(root), "Fruit|Veg|Plain|Gone > Apple|Citrus > Lemon|Lime");
    for (int32_t depth = 0; depth < 2; ++depth) {
        CTextView* list = cascadeList(root, depth);
        CTextView* sub = cascadeList(root, depth + 1);
        if (list == nullptr || sub == nullptr) {
            ADD_FAILURE() << "depth " << depth;
            return 0;
        }
        const platform::CPointRect a = list->getWindowRenderer()->getWindowRect();
        const platform::CPointRect b = sub->getWindowRenderer()->getWindowRect();
        EXPECT_DOUBLE_EQ(b.x, a.x + a.width - 5.0) << depth;
        EXPECT_DOUBLE_EQ(b.y, a.y + list->wrapper->getParagraph(list->wrapper->selectedParagraph)->y / backing) << depth;
    }
    CTextView* last = cascadeList(root, 2);
    last->wrapper->update();
    const CTextParagraph* lemon = last->wrapper->getParagraph(0);
    cascadeRun(last, "mouse-move", 4.0, lemon->y + lemon->height / 2);
    for (int i = 0; i < 8; ++i) w.tick();
    const CCascadeFrame frame = composeCascade(w.system, backing);
    writeCascadeFrame(frame, name);
    return frames::checksumRgb(frame, frame.width, frame.height);
}

// An "alst" item: the bank count, then each bank (name, preset count, preset records).
std::string cascadeBankList(const std::vector<std::pair<std::string, std::vector<std::string>>>& banks) {
    std::string out = i32(int32_t(banks.size()));
    for (const auto& [name, records] : banks) {
        out += counted(name) + i32(int32_t(records.size()));
        for (const std::string& record : records) out += record;
    }
    return out;
}

// The platform pointer over the middle of item `item` of `list`, 4 pixels into the list (screen points).
platform::CMouseInput cascadePointerAt(CTextView* list, int32_t item) {
    list->wrapper->update();
    const CTextParagraph* p = list->wrapper->getParagraph(item);
    const platform::CPointRect r = list->getWindowRenderer()->getWindowRect();
    const double k = list->getWindowRenderer()->pointsPerPixel();
    platform::CMouseInput in;
    in.state.x = r.x + (list->area->totalRect.x + 4.0) * k;
    in.state.y = r.y + (list->area->totalRect.y + p->y + p->height / 2) * k;
    in.button = 76;
    return in;
}

}  // namespace

TEST(CTextViewCascade, ClicksAndRestsAcrossTheCascade) {
    registerCascadeClasses();
    if (!addCascadeSharedParts()) GTEST_SKIP() << "the product's resources are not linked";
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        const char* shown;
        const char* result;
    } const cases[] = {
        {"an item with a sub-list opens it", {"c0:0"}, "Fruit|Veg|Plain|Gone > Apple|Citrus", ""},
        {"another item closes the open sub-list first", {"c0:0", "c0:1"}, "Fruit|Veg|Plain|Gone > Leek", ""},
        {"clicking the open item again keeps the cascade", {"c0:0", "c0:0"}, "Fruit|Veg|Plain|Gone > Apple|Citrus", ""},
        {"even in a list that closes on such a click", {"x0", "c0:0", "c0:0"}, "Fruit|Veg|Plain|Gone > Apple|Citrus", ""},
        {"an item without a sub-list answers and closes every list", {"c0:0", "c0:2"}, "", "0 2 Plain 0/2"},
        {"a choice in a sub-list reaches the first opener", {"c0:1", "c1:0"}, "", "2 0 Leek 2/0"},
        {"two levels down", {"c0:0", "c1:1", "c2:1"}, "", "4 1 Lime 4/1"},
        {"a sub-list's sub-list closes with its list", {"c0:0", "c1:1", "c0:1"}, "Fruit|Veg|Plain|Gone > Leek", ""},
        {"resting on an item opens its sub-list", {"a0:1"}, "Fruit|Veg|Plain|Gone > Leek", ""},
        {"resting on a plain item closes the open sub-list", {"a0:0", "a0:2"}, "Fruit|Veg|Plain|Gone", ""},
        {"a disabled item opens nothing and answers nothing", {"c0:3"}, "Fruit|Veg|Plain|Gone", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene::CSceneWindow w;
        ASSERT_EQ(openTestCascade(w, "cascade-steps"), "");
        CObject* const root = w.root;
        journal().take();
        for (const std::string& step : c.steps) cascadeStep(w, root, step);
        EXPECT_EQ(cascadeShown(root), c.shown);
        EXPECT_EQ(cascadeResult(root), c.result);
        // One window per open list besides the main window: closed lists leave no window behind.
        const size_t lists = std::string(c.shown).empty() ? 0 : size_t(std::count(c.shown, c.shown + std::string(c.shown).size(), '>')) + 1;
        EXPECT_EQ(w.system.windows.size(), 1 + lists);
    }
}

TEST(CTextViewCascade, OpenCascadeAtBackingScalesOneAndTwo) {
    registerCascadeClasses();
    if (!addCascadeSharedParts()) GTEST_SKIP() << "the product's resources are not linked";
    expectScaleGoldens({{1.0, 0x20723752b954b9f3ull, "cascade-1x"}, {2.0, 0x21466692ec5168c3ull, "cascade-2x"}}, paintCascade);
}

// The editor's quick preset list: the preset and bank list of a real instance with two shared banks of 3 and 2
// presets, its choice handed by the opener to the list's "activate-preset". A preset chosen in a bank's
// sub-list is activated on the audio side (the stereo width each preset stores), and the lists close.
TEST(CTextViewCascade, PresetChosenInABanksSubListIsActivated) {
    registerCascadeClasses();
    registerPresetUIClassesOnce();
    registerResourceTable(gFactoryResourceTable);
    CTempAppData stores;
    CPresetInstance instance;
    if (!addCascadeSharedParts()) GTEST_SKIP() << "the product's resources are not linked";
    // Stereo widths are stored as fractions (1.0 = 100 %).
    storeItem(getAppDataLocal(), "shared-banks",
              cascadeBankList({{"Bank A", {renamedPresetRecord(instance, 0.1, "hei8:A1"), renamedPresetRecord(instance, 0.2, "hei8:A2"),
                                           renamedPresetRecord(instance, 0.3, "hei8:A3")}},
                               {"Bank B", {renamedPresetRecord(instance, 0.4, "hei8:B1"), renamedPresetRecord(instance, 0.5, "hei8:B2")}}}),
              kAppDataTagList);
    struct Case {
        std::vector<std::string> steps;
        const char* shownBeforeChoice;
        double stereo;  // 0.9: nothing activated
    } const cases[] = {
        {{"c0:3", "c1:1"}, "Session Bank|Factory ROM|Bank A|Bank B > B1|B2", 0.5},
        {{"c0:2", "c1:0"}, "Session Bank|Factory ROM|Bank A|Bank B > A1|A2|A3", 0.1},
        {{"c0:3", "c0:2", "c1:2"}, "Session Bank|Factory ROM|Bank A|Bank B > A1|A2|A3", 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownBeforeChoice);
        instance.set("modWendarium.stereo", 0.9);
        scene::CSceneWindow w;
        CPresetEditor editor(instance);
        CObject* ui = editor.make<CObject>("core:object", "ui", {});
        ASSERT_EQ(openCascadeWindow(w, editor.root, ui,
                                    R"(<ui:dynlist-presets name="presets" interface-client="interface-client"
                                         param-registry="param-registry" is-show-banks="true" store-name="shared-banks"/>)",
                                    "ui.presets", "ui.presets", "activate-preset", "cascade-presets"),
                  "");
        w.root = nullptr;  // the editor's tree, which the editor destroys before the window system goes
        editor.pump();
        cascadeOpen(w, editor.root);
        for (size_t i = 0; i + 1 < c.steps.size(); ++i) cascadeStep(w, editor.root, c.steps[i]);
        EXPECT_EQ(cascadeShown(editor.root), c.shownBeforeChoice);
        EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.9);
        cascadeStep(w, editor.root, c.steps.back());
        editor.pump();
        EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), c.stereo);
        EXPECT_EQ(cascadeShown(editor.root), "");
        EXPECT_EQ(w.system.windows.size(), 1u);
    }
}

// The pointer as the windows deliver it: resting on an item opens its sub-list once the pop-up's auto-click
// timer runs out, and a click in the sub-list's own window answers the first opener and closes both lists.
TEST(CTextViewCascade, PointerRestsOnAnItemAndClicksInTheSubList) {
    registerCascadeClasses();
    if (!addCascadeSharedParts()) GTEST_SKIP() << "the product's resources are not linked";
    scene::CSceneWindow w;
    ASSERT_EQ(openTestCascade(w, "cascade-pointer"), "");
    CObject* const root = w.root;
    journal().take();
    CTextView* first = cascadeList(root, 0);
    ASSERT_NE(first, nullptr);
    auto content = std::make_unique<CWindowContent>(first->getWindowRenderer());
    platform::CMouseInput at = cascadePointerAt(first, 1);
    at.isMove = true;
    content->mouseEvent(at);
    w.tick();
    EXPECT_EQ(cascadeShown(root), "Fruit|Veg|Plain|Gone");  // not yet: the pointer has to rest
    for (int i = 0; i < 24; ++i) w.tick();                 // 0.6 s
    EXPECT_EQ(cascadeShown(root), "Fruit|Veg|Plain|Gone > Leek");
    CTextView* sub = cascadeList(root, 1);
    ASSERT_NE(sub, nullptr);
    auto subContent = std::make_unique<CWindowContent>(sub->getWindowRenderer());
    platform::CMouseInput on = cascadePointerAt(sub, 0);
    on.isMove = true;
    subContent->mouseEvent(on);
    on.isMove = false;
    on.isDown = true;
    on.state.isButtonL = true;
    subContent->mouseEvent(on);
    on.isDown = false;
    on.state.isButtonL = false;
    subContent->mouseEvent(on);
    for (auto* c : {content.get(), subContent.get()}) c->setDontNeedDestroyQelWindow();
    content.reset();
    subContent.reset();
    for (int i = 0; i < 4; ++i) w.tick();
    EXPECT_EQ(cascadeResult(root), "2 0 Leek 2/0");
    EXPECT_EQ(cascadeShown(root), "");
    EXPECT_EQ(w.system.windows.size(), 1u);
}

}  // namespace qel::testing
