// The text view as a dynamic list's viewer: the root list or a sub-list by the parent attributes, disabled
// items shown greyed, the list's active item, refills on "dynamic-list-updated", and what a choice carries.
#include <gtest/gtest.h>

#include "ClassTableTestSupport.h"
#include "TextWrapperTestSupport.h"
#include "UI/CDynList.h"
#include "UI/CTextView.h"

namespace qel::testing {
namespace {

// Tag "test:viewer-list": list 0 "Fruit" and "Veg" opening lists 1 and 2; list 1 "Apple", "Pear" (disabled,
// active), list 2 `vegetables`. Choices carry "kind".
class CViewerList : public CDynListObject {
public:
    // The root (parent -1) is list 0; item i of list 0 opens list i + 1, so item 1 (Veg) opens
    // list 2. Any other list has no sub-lists.
    int32_t getSubListId(int32_t parent, int32_t item) override {
        if (parent == -1) return 0;
        return parent == 0 ? item + 1 : -1;
    }
    // Only list 1 has an active item, Pear at index 1.
    int32_t getActiveItem(int32_t listId) override { return listId == 1 ? 1 : -1; }
    // The item index is ignored: every item of list 1 is "fruit" and all others are "other".
    [[nodiscard]] CErrorTrace* getItemParams(int32_t listId, int32_t, CStringMap& params) override {
        params.getOrAdd(CString("kind"))->value = CString(listId == 1 ? "fruit" : "other");
        return nullptr;
    }
    void getListItems(int32_t listId, CStringArray& titles) override {
        if (listId == 0) {
            titles.add("Fruit");
            titles.add("Veg");
        } else if (listId == 1) {
            titles.add("Apple");
            titles.add("Pear");
            // Set during each fill, so Pear is disabled again every time list 1 is refilled.
            setItemDisabled(1, 1, true);
        } else if (listId == 2) {
            // Read at every fill, so changing it and firing an update is enough to show new items.
            for (const std::string& v : vegetables) titles.add(v.c_str());
        }
    }
    std::vector<std::string> vegetables = {"Leek"};
};

class CViewerRig {
public:
    // The attributes are spliced into the text view's element, which takes its items from
    // "ui.list".
    explicit CViewerRig(const std::string& attrs) {
        fillDefaultClassMeta();
        registerViewTreeClasses();
        static const CClassTableEntry table[] = {
            {"test:dynlist-textview", &CTextView::create, &CTextView::registerEvents},
            {"test:viewer-list", &createObject<CViewerList>, &CObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        registerMissingClasses(table);
        root = createPlainObject();
        root->setupRoot(new CEventHub());
        const std::string xml = std::string("<?xml version=\"1.0\"?>\n<scheme>\n<test:bridge name=\"ui\">\n") + kWindowParts +
                                R"(<test:viewer-list name="list"/>
            <ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="64" height="48">
              <test:dynlist-textview name="view" text-source="ui.list" )" + attrs + "/></ui:view>\n</test:bridge>\n</scheme>\n";
        // An empty string means the scheme loaded; each test asserts that before using view or
        // list.
        error = takeText(root->loadXMLData(CString(compileSchemeText(xml, "viewer").c_str()), true));
        view = dynamic_cast<CTextView*>(root->findObject(CString("ui.main.view")));
        list = dynamic_cast<CViewerList*>(root->findObject(CString("ui.list")));
    }
    ~CViewerRig() {
        // Drains the posted calls after destroying, so none of them runs after the rig is gone.
        root->destroy();
        CPostedCallQueue::ofCurrentThread()->drain();
    }
    // Paragraphs are joined with "|", as in "Fruit|Veg".
    std::string shown() { return texttest::paragraphTexts(*view->wrapper); }
    // One character per paragraph: "x" if disabled, "-" otherwise.
    std::string disabled() {
        std::string out;
        for (int i = 0; i < view->wrapper->getParagraphCount(); ++i) out += view->wrapper->getParagraph(i)->isDisabled ? "x" : "-";
        return out;
    }

    CObject* root = nullptr;
    std::string error;
    CTextView* view = nullptr;
    CViewerList* list = nullptr;
};

// Without parent attributes the root list 0 is shown; parent 0 with item 0 or 1 gives list 1 or
// list 2.
TEST(CTextViewDynList, ShowsTheListChosenByTheParentAttributes) {
    struct Case {
        const char* attrs;
        const char* shown;
        const char* disabled;
        int32_t listId, active;
    };
    const Case cases[] = {
        {"", "Fruit|Veg", "--", 0, -1},
        {R"(dynamic-list-parent-id="0" dynamic-list-parent-item="0")", "Apple|Pear", "-x", 1, 1},
        {R"(dynamic-list-parent-id="0" dynamic-list-parent-item="1")", "Leek", "-", 2, -1},
    };
    for (const Case& c : cases) {
        CViewerRig rig(c.attrs);
        ASSERT_EQ(rig.error, "") << c.attrs;
        EXPECT_EQ(rig.shown(), c.shown) << c.attrs;
        EXPECT_EQ(rig.disabled(), c.disabled) << c.attrs;
        EXPECT_EQ(rig.view->dynListId, c.listId) << c.attrs;
        EXPECT_EQ(rig.view->wrapper->activeParagraph, c.active) << c.attrs;
    }
}

TEST(CTextViewDynList, RefillsOnUpdateAndNamesTheChoice) {
    CViewerRig rig(R"(dynamic-list-parent-id="0" dynamic-list-parent-item="1")");
    rig.list->vegetables = {"Leek", "Kale", "Bean"};
    // Changing the vector alone does not refill the view.
    EXPECT_EQ(rig.shown(), "Leek");
    ASSERT_EQ(rig.list->fireListUpdated(), nullptr);
    EXPECT_EQ(rig.shown(), "Leek|Kale|Bean");

    CEventParams params;
    // Item 2 of list 2 is "Bean"; the params carry the list's "kind" plus its list id and index.
    ASSERT_EQ(rig.view->getDynListResultParams(2, params), nullptr);
    EXPECT_EQ(str(params.getString("kind")), "other");
    EXPECT_EQ(params.getInt("list-id"), 2);
    EXPECT_EQ(params.getInt("index"), 2);
}

}  // namespace
}  // namespace qel::testing
