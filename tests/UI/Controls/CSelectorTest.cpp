// The selectors: the button row built from a value list (titles, separators, selection kept or reset across
// rebuilds, clicks through the buttons' own commands), the frame-rate row that follows "value" and stores a
// clicked rate, and the scale selector that titles its drop-down button and stores a picked factor around
// the windows' scale updates. Shared attributes write into application data stores under a temporary
// Preferences folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CSharedAttribute.h"
#include "Core/CSystem.h"
#include "Platform/CPlatformPaths.h"
#include "UI/CValueList.h"
#include "UI/ClassTableTestSupport.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CSelectorFPS.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/ControlsTestSupport.h"

namespace qel::testing {
namespace {

// A window that journals the scale updates it is sent, with the stored scale at that moment.
class CScaleJournalWindow : public CDetachedWindowRenderer {
public:
    // Looks up the scale attribute at the moment each update arrives, so the journal shows whether
    // the store came before or after that mode. It shows "-" when the item holds nothing and "?"
    // when the path does not resolve. In PickStoresTheFactor, for example, the open window logs
    // "mode 1 -" and then "mode 2 1.2500".
    [[nodiscard]] CErrorTrace* onUpdateWindowScale(CEventParams* params) override {
        CSharedAttribute* shared = dynamic_cast<CSharedAttribute*>(root->findObject(CString("ui.local-data.ui-scale")));
        const std::string stored =
            shared != nullptr ? str(CAppData::readString(shared->getStore(), shared->getDataName(), CString("-")))
                              : "?";
        // Each journal line reads "<full name> mode <mode> <stored text>", which is the form the
        // scale tests compare against.
        journal().add(str(getFullName()) + " mode " + std::to_string(params->getInt("mode")) + " " + stored);
        return nullptr;
    }
};

// Every test calls this first, and the title-list test calls it again for each case, so it must
// tolerate being called repeatedly with the same table.
void registerSelectorTestClasses() {
    registerControlsTestClasses();
    // The null row ends the table. The rows cover the selector classes, the journalling window and
    // the plain classes that the XML trees below name.
    static const CClassTableEntry table[] = {
        {"test:selector", &createObject<CSelector>, &CSelector::registerEvents},
        // Also here: a test program may have registered an older copy of the controls' table first.
        {"ui:selector-fps", &createObject<CSelectorFPS>, &CSelectorFPS::registerEvents},
        {"ui:selector-scale", &createObject<CSelectorScale>, &CSelectorScale::registerEvents},
        {"test:scale-window", &createObject<CScaleJournalWindow>, &CWindowRenderer::registerEvents},
        {"core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::registerEvents},
        {"ui:value-list-manual", &createObject<CValueList>, &CValueList::registerEvents},
        {"ui:textview-p", &createPlainObject, &CObject::registerEvents},
        {"ui:param-data", &createPlainObject, &CObject::registerEvents},
        {nullptr, nullptr, nullptr},
    };
    registerMissingClasses(table);
}

// The value list "vals" with one "ui:textview-p" per item.
std::string selectorListXml(const std::vector<std::string>& items) {
    // Items are pasted into the attribute unescaped, so each item must be free of quotes and
    // markup characters. With no items, the result is an empty list, which the empty-list cases
    // rely on.
    std::string xml = R"(<ui:value-list-manual name="vals">)";
    for (const std::string& item : items) xml += R"(<ui:textview-p content=")" + item + "\"/>";
    return xml + "</ui:value-list-manual>";
}

// The button templates the product names are stood in by the plain classes.
const char* const kSelectorRowAttrs =
    R"(button-title-list=".vals" button-tag="ui:button-base" button-width="20" button-height="10"
       run-event-params-tag="core:object" param-data-tag="ui:param-data" view-command-tag="ui:view-command")";

// The application data stores under a fresh temporary Preferences folder, for one test.
class CSelectorStores {
public:
    // The preferences override and the cleared bundle folder are set before the stores are
    // created, so the stores resolve under the fresh folder.
    CSelectorStores() {
        char pattern[] = "/tmp/qel-selector-XXXXXX";
        // mkdtemp fills in the X characters in place. Copying the result into base keeps the path
        // after the local pattern goes out of scope.
        base = mkdtemp(pattern);
        platform::setPreferencesFolderOverride((base + "/").c_str());
        // The previous bundle folder is kept so the destructor can put it back for later tests.
        savedBundleFolder = gBundleFolder;
        gBundleFolder = CString();
        createAppDataStores("Brelmak", "Audio Plug-Ins", "Wendarium");
    }
    // Pending deferred work runs while the stores still exist. Only then are the stores released,
    // the process-wide paths restored and the folder deleted, in that order.
    ~CSelectorStores() {
        drainHere();
        releaseAppDataStores();
        gBundleFolder = savedBundleFolder;
        platform::setPreferencesFolderOverride(nullptr);
        std::system(("rm -rf '" + base + "'").c_str());
    }
    std::string base;
    CString savedBundleFolder;
};

// The text a shared attribute's item holds ("-" when none).
std::string selectorStored(CObject* root, const char* path) {
    auto* shared = dynamic_cast<CSharedAttribute*>(root->findObject(CString(path)));
    if (shared == nullptr) return "?";
    return str(CAppData::readString(shared->getStore(), shared->getDataName(), CString("-")));
}

struct CSelectorRow {
    // The before text goes ahead of the root, so extra objects such as the shared attributes end
    // up beside ui.main. The selector is always named "sel" and carries its list "vals" as a
    // child.
    CSelectorRow(const std::string& tag, const std::string& attrs, const std::vector<std::string>& items,
                 const std::string& before = "")
        : tree(before + controlsRootXml(200, 40,
                                        "<" + tag + R"( name="sel" width="200" height="20" )" + kSelectorRowAttrs +
                                            " " + attrs + ">" + selectorListXml(items) + "</" + tag + ">"),
               "selector") {
        // Construction carries on after an error, so selector may be null. Each test asserts it
        // before use.
        EXPECT_EQ(tree.error, nullptr) << takeText(tree.error);
        // The FPS tests use the same cast, since their selector is read through the CSelector
        // members.
        selector = dynamic_cast<CSelector*>(tree.view("ui.main.sel"));
    }
    // "<shown title>[*]" per button in row order, * on the active one; then "@index".
    std::string row() const {
        std::string out;
        // Reads buttonCount and buttons directly, so the result reflects the built row rather than
        // what buttonAt would return.
        for (int32_t i = 0; i < selector->buttonCount; ++i) {
            CView* b = selector->buttons[i];
            out += str(b->getAttrString("title")) + (b->getAttrBool("is-active") ? "*" : "") + " ";
        }
        return out + "@" + std::to_string(selector->selectedIndex);
    }
    // Sets the list's items, as a change of the audio side or of the scheme would.
    void setItems(const std::vector<std::string>& items) {
        CStringArray texts;
        for (const std::string& s : items) texts.add(s.c_str());
        auto* list = dynamic_cast<CValueList*>(tree.root->findObject(CString("ui.main.sel.vals")));
        ASSERT_NE(list, nullptr);
        CErrorTrace* error = list->setValues(texts);
        EXPECT_EQ(error, nullptr) << takeText(error);
    }
    // Presses and releases button i as the window routes a click.
    void click(int32_t i) {
        CView* b = selector->buttonAt(i);
        ASSERT_NE(b, nullptr);
        CEventParams at;
        at.setInt("x", 1);
        CErrorTrace* error = b->runEvent(CString("mouse-press"), at);
        EXPECT_EQ(error, nullptr) << takeText(error);
        error = b->runEvent(CString("mouse-release"), at);
        EXPECT_EQ(error, nullptr) << takeText(error);
    }
    CUiTree tree;
    CSelector* selector = nullptr;
};

}  // namespace

// With separator ";", "125%;1.25" shows "125%" and "a;b;c" shows "a;b", the part before the last
// separator, while "plain" is shown unchanged. An active-button of 5 on a three-button row selects
// nothing, and a button-count of 3 adds no buttons when the list is empty.
TEST(CSelector, RowsFromTheTitleList) {
    registerSelectorTestClasses();
    struct Case {
        const char* name;
        const char* attrs;
        std::vector<std::string> items;
        const char* row;
    } const cases[] = {
        {"plain titles, no active-button: first selected", "", {"20", "30", "40"}, "20* 30 40 @0"},
        {"shown part before the last separator",
         R"(separator-char=";")",
         {"125%;1.25", "a;b;c", "plain"},
         "125%* a;b plain @0"},
        {"active-button beyond the row", R"(active-button="5")", {"20", "30", "40"}, "20 30 40 @-1"},
        {"active-button -1", R"(active-button="-1")", {"20", "30"}, "20 30 @-1"},
        {"empty list makes no buttons despite a count", R"(button-count="3")", {}, "@-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registration is repeated inside the loop as well, before each tree is built.
        registerSelectorTestClasses();
        CSelectorRow f("test:selector", c.attrs, c.items);
        ASSERT_NE(f.selector, nullptr);
        EXPECT_EQ(f.row(), c.row);
    }
    // The full item stays on the button; the children have their fixed names.
    CSelectorRow f("test:selector", R"(separator-char=";" active-button="1")", {"80%;0.8", "125%;1.25"});
    ASSERT_NE(f.selector, nullptr);
    EXPECT_EQ(str(f.selector->buttons[1]->getAttrString("real-title")), "125%;1.25");
    EXPECT_EQ(str(f.selector->buttons[1]->getAttrString("placement")), "left");
    EXPECT_NE(f.tree.root->findObject(CString("ui.main.sel.button1.run-event-params.param")), nullptr);
    for (const char* command :
         {"cmd-release", "cmd-cancel", "cmd-press-r", "cmd-release-r", "cmd-enter", "cmd-exit", "cmd-xbutton"}) {
        CObject* made = f.tree.root->findObject(CString("ui.main.sel.button1.") + command);
        ASSERT_NE(made, nullptr) << command;
        EXPECT_EQ(str(made->getAttrString("run-event-target")), "ui.main.sel") << command;
    }
}

// -2 stands apart from the -1 that a built row with no selection reports.
TEST(CSelector, ConstructedSelectorHasNoSelectionYet) {
    registerSelectorTestClasses();
    CSelector fresh;
    EXPECT_EQ(fresh.selectedIndex, -2);
}

// Destroying the list and rebuilding makes button-count decide the row. That gives two "?"
// buttons, each with "?" as its real-title, and no selection.
TEST(CSelector, UnresolvedListGivesCountedPlaceholders) {
    registerSelectorTestClasses();
    CSelectorRow f("test:selector", R"(button-count="2")", {});
    ASSERT_NE(f.selector, nullptr);
    f.tree.root->findObject(CString("ui.main.sel.vals"))->destroy();
    CErrorTrace* error = f.selector->rebuildButtons();
    EXPECT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(f.row(), "? ? @-1");
    EXPECT_EQ(str(f.selector->buttons[1]->getAttrString("real-title")), "?");
}

// The selection follows the part after the separator. "B;2" keeps index 1 despite the new title,
// while "b;7" falls back to the first button. With one item left, index 0 is chosen, and an
// emptied list gives -1.
TEST(CSelector, RebuildKeepsTheSelectionByValue) {
    registerSelectorTestClasses();
    struct Case {
        const char* name;
        std::vector<std::string> after;
        const char* row;
    } const cases[] = {
        {"value part unchanged, title renamed", {"a;1", "B;2", "c;3"}, "a B* c @1"},
        {"value part changed", {"a;1", "b;7", "c;3"}, "a* b c @0"},
        {"selected button gone", {"a;1"}, "a* @0"},
        {"list emptied", {}, "@-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSelectorRow f("test:selector", R"(separator-char=";" active-button="1")", {"a;1", "b;2", "c;3"});
        ASSERT_NE(f.selector, nullptr);
        ASSERT_EQ(f.row(), "a b* c @1");
        f.setItems(c.after);
        EXPECT_EQ(f.row(), c.row);
        // The old buttons are hidden at once and released later.
        EXPECT_EQ(f.tree.root->findObject(CString("ui.main.sel.button0"))->getAttrBool("is-hidden"), true);
        drainHere();
    }
}

// After clicking index 2, a "button-released" whose index is not a number clears the selection to
// -1; it does not keep index 2.
TEST(CSelector, ClickSelectsThroughTheButtonsCommands) {
    registerSelectorTestClasses();
    CSelectorRow f("test:selector", "", {"20", "30", "40"});
    ASSERT_NE(f.selector, nullptr);
    f.click(2);
    EXPECT_EQ(f.row(), "20 30 40* @2");
    // "button-released" with a missing or non-numeric index selects nothing.
    CEventParams bad;
    bad.getOrAdd(CString("index"))->value.setString(CString("x"));
    CErrorTrace* error = f.selector->runEvent(CString("button-released"), bad);
    EXPECT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(f.row(), "20 30 40 @-1");
}

// A value matching a title selects it, and active-button mirrors selectedIndex. "45" matches no
// title, so it gives -1.
TEST(CSelectorFPS, FollowsValueAndStoresClicks) {
    registerSelectorTestClasses();
    CSelectorStores stores;
    // The shared attribute is passed as the before text, so it lands at
    // ui.global-data.frames-per-second. Its store starts empty.
    const std::string shared =
        R"(<core:object name="global-data"><core:shared-attribute name="frames-per-second" storage-type="local"
           attribute="frames-per-second" frames-per-second="" def-value="40"/></core:object>)";
    struct Case {
        const char* value;
        const char* row;
    } const cases[] = {
        {"60", "20 30 40 50 60* 72 @4"},
        {"45", "20 30 40 50 60 72 @-1"},
        {"20", "20* 30 40 50 60 72 @0"},
    };
    CSelectorRow f("ui:selector-fps", R"(shared-attribute="ui.global-data.frames-per-second" active-button="-1")",
                   {"20", "30", "40", "50", "60", "72"}, shared);
    ASSERT_NE(f.selector, nullptr);
    for (const Case& c : cases) {
        CErrorTrace* error = f.selector->setAttrString(CString("value"), CString(c.value), true);
        EXPECT_EQ(error, nullptr) << takeText(error);
        EXPECT_EQ(f.row(), c.row) << c.value;
        EXPECT_EQ(f.selector->getAttrInt("active-button"), f.selector->selectedIndex) << c.value;
    }
    // Value changes store nothing; a click stores the clicked title; the selected one again stores nothing.
    EXPECT_EQ(selectorStored(f.tree.root, "ui.global-data.frames-per-second"), "-");
    // Clicking 72 stores "72". Storing "99" directly and then clicking the already selected 72
    // leaves "99", which shows that re-clicking the selected button writes nothing.
    f.click(5);
    EXPECT_EQ(selectorStored(f.tree.root, "ui.global-data.frames-per-second"), "72");
    auto* store = dynamic_cast<CSharedAttribute*>(f.tree.root->findObject(CString("ui.global-data.frames-per-second")));
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->storeValue(CString("99")), nullptr);
    f.click(5);
    EXPECT_EQ(selectorStored(f.tree.root, "ui.global-data.frames-per-second"), "99");
}

// "max" reads as 0, so value 0 matches it at index 1. The first matching title wins over the
// literal "0" at index 2.
TEST(CSelectorFPS, NonNumericTitleCountsAsZero) {
    registerSelectorTestClasses();
    CSelectorRow f("ui:selector-fps", R"(value="0")", {"20", "max", "0"});
    ASSERT_NE(f.selector, nullptr);
    EXPECT_EQ(f.row(), "20 max* 0 @1");
    // Without a shared attribute a click only moves the selection.
    f.click(0);
    EXPECT_EQ(f.row(), "20* max 0 @0");
}

namespace {

// The product's scale selector over a drop-down button, the two shared attributes and two journalling windows
// (the second closing).
struct CScaleSelectorFixture {
    // The attributes ui-scale and ui-scale2 sit under ui.local-data, and two journalling windows
    // sit under w1 and w2. The drop-down button is the selector's child ".button".
    explicit CScaleSelectorFixture(double visualScale)
        : tree(std::string(R"(<core:object name="local-data">
                  <core:shared-attribute name="ui-scale" storage-type="local" attribute="scale" scale="" def-value="1.0"/>
                  <core:shared-attribute name="ui-scale2" storage-type="local" attribute="scale2" scale2="" def-value="1.0"/>
                </core:object>
                <core:object name="w1"><test:scale-window name="window-renderer"/></core:object>
                <core:object name="w2"><test:scale-window name="window-renderer"/></core:object>)") +
                   controlsRootXml(200, 40,
                                   R"(<ui:selector-scale name="scale" width="100" height="20"
                      dropdown-button-path=".button" shared-attribute="ui.local-data.ui-scale"
                      shared-attribute2="ui.local-data.ui-scale2">)" +
                                       selectorScaleListXml() +
                                       R"(<ui:button-base name="button" width="46" height="20"/>
                      </ui:selector-scale>)"),
               "scale-selector") {
        EXPECT_EQ(tree.error, nullptr) << takeText(tree.error);
        selector = dynamic_cast<CSelectorScale*>(tree.view("ui.main.scale"));
        button = dynamic_cast<CButton*>(tree.view("ui.main.scale.button"));
        // A VisualScale of 0 leaves the root without a scale of its own, which is the case where
        // the windows hear the updates. Any other value only stores the factor.
        EXPECT_EQ(tree.root->setAttrDouble(CString("VisualScale"), visualScale, false), nullptr);
        // Both windows are registered, but w2 is marked as closing, so only w1 should log updates.
        for (const char* w : {"ui.w1.window-renderer", "ui.w2.window-renderer"})
            tree.shared->windowRegistry.emplace_back(w);
        dynamic_cast<CWindowRenderer*>(tree.root->findObject(CString("ui.w2.window-renderer")))->closeRequested = true;
        // Entries logged while the tree was being built are discarded, so each test sees only its
        // own.
        journal().take();
    }
    static std::string selectorScaleListXml() {
        std::string xml = R"(<ui:value-list-manual name="ui-scale-titles">)";
        for (const char* item : {"80%;0.8", "90%;0.9", "100%;1.0", "110%;1.1", "125%;1.25", "150%;1.5", "175%;1.75"})
            xml += R"(<ui:textview-p content=")" + std::string(item) + "\"/>";
        return xml + "</ui:value-list-manual>";
    }
    // A null text leaves out the "text" parameter entirely. The result is the error text, or ""
    // when there is none.
    std::string pick(const char* text) {
        CEventParams params;
        if (text != nullptr) params.getOrAdd(CString("text"))->value.setString(CString(text));
        CErrorTrace* error = selector->runEvent(CString("select-scale"), params);
        return takeText(error);
    }
    // Declared before tree, so the stores exist while the tree builds its shared attributes and
    // outlive it on destruction.
    CSelectorStores stores;
    CUiTree tree;
    CSelectorScale* selector = nullptr;
    CButton* button = nullptr;
};

}  // namespace

// The title is the scale as a rounded percentage, so 0.805 shows "81%". A scale matching no item
// leaves selected-item where it was: 1.3 keeps 2 after 1.0, and 0.805 keeps 6 after 1.75.
TEST(CSelectorScale, ButtonFollowsTheScale) {
    registerSelectorTestClasses();
    CScaleSelectorFixture f(1.0);
    ASSERT_NE(f.selector, nullptr);
    ASSERT_NE(f.button, nullptr);
    struct Case {
        const char* scale;
        const char* title;
        int32_t selected;
    } const cases[] = {
        {"1.0", "100%", 2},  {"1.3", "130%", 2},  {"1.25", "125%", 4},
        {"1.75", "175%", 6}, {"0.805", "81%", 6}, {"0.8", "80%", 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(f.selector->setAttrString(CString("scale"), CString(c.scale), true), nullptr);
        EXPECT_EQ(str(f.button->getAttrString("title")), c.title) << c.scale;
        EXPECT_EQ(f.button->getAttrInt("selected-item"), c.selected) << c.scale;
    }
}

// Stored factors are written with four decimals, so 1.23456 becomes "1.2346". Texts without
// exactly one separator, with a non-number, or with 0 or 9 store nothing and log nothing. Even so,
// pick returns no error text for them.
TEST(CSelectorScale, PickStoresTheFactor) {
    registerSelectorTestClasses();
    struct Case {
        const char* name;
        double visualScale;
        const char* text;
        const char* stored;
        std::vector<std::string> journal;
    } const cases[] = {
        // Only the open window hears the updates, before and after the store.
        {"root without a visual scale",
         0.0,
         "125%;1.25",
         "1.2500",
         {"ui.w1.window-renderer mode 1 -", "ui.w1.window-renderer mode 2 1.2500"}},
        {"root with its own scale: stored only", 1.5, "90%;0.9", "0.9000", {}},
        {"no factor part", 0.0, "125%", "-", {}},
        {"three parts", 0.0, "a;1.5;2", "-", {}},
        {"no text", 0.0, nullptr, "-", {}},
        {"not a number", 0.0, "x;abc", "-", {}},
        {"zero would reach the windows", 0.0, "0%;0", "-", {}},
        {"beyond the windows' range", 0.0, "900%;9", "-", {}},
        {"rounded to four decimals", 1.0, "x;1.23456", "1.2346", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScaleSelectorFixture f(c.visualScale);
        ASSERT_NE(f.selector, nullptr);
        EXPECT_EQ(f.pick(c.text), "");
        EXPECT_EQ(selectorStored(f.tree.root, "ui.local-data.ui-scale"), c.stored);
        EXPECT_EQ(journal().take(), c.journal);
        // The choice itself does not relabel the button.
        EXPECT_EQ(str(f.button->getAttrString("title")), "0%");
    }
}

// Setting "scale" with false does not apply it. A later "scale-usesr" of "1" reapplies it, which
// retitles the button, stores 1.1000 and logs two window updates. Once ui-scale2 is destroyed, a
// pick stores nothing and logs nothing, yet still returns no error text.
TEST(CSelectorScale, SecondAttributeMustResolveAndUsesrReapplies) {
    registerSelectorTestClasses();
    CScaleSelectorFixture f(0.0);
    ASSERT_NE(f.selector, nullptr);
    ASSERT_EQ(f.selector->setAttrString(CString("scale"), CString("1.1"), false), nullptr);
    ASSERT_EQ(f.selector->setAttrString(CString("scale-usesr"), CString("1"), true), nullptr);
    EXPECT_EQ(str(f.button->getAttrString("title")), "110%");
    EXPECT_EQ(selectorStored(f.tree.root, "ui.local-data.ui-scale"), "1.1000");
    EXPECT_EQ(journal().take().size(), 2u);
    f.tree.root->findObject(CString("ui.local-data.ui-scale2"))->destroy();
    EXPECT_EQ(f.pick("150%;1.5"), "");
    EXPECT_EQ(selectorStored(f.tree.root, "ui.local-data.ui-scale"), "1.1000");
    EXPECT_TRUE(journal().take().empty());
}

}  // namespace qel::testing
