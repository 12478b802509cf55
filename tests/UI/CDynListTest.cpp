// Dynamic lists: the item cache and its queries on a stub list, the separator and inactive-title rules, the
// value-list wrapper (ids after the last separator), the binding that wraps a value list for a control, and
// the change-log list over a small shared tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClassTableTestSupport.h"
#include "ParamBindingTestSupport.h"
#include "UI/CDynListClasses.h"
#include "UI/CDynListValueList.h"

namespace qel {
namespace {

using testing::CBindingTree;
using DynTexts = std::vector<std::string>;

// Narrows every title so that title arrays can be compared as plain string vectors.
DynTexts dynTexts(const CStringArray& array) {
    DynTexts out;
    for (int32_t i = 0; i < array.count(); ++i) out.push_back(array[i].narrowed().narrowText());
    return out;
}

// Tag "test:dynlist-stub": list 0 holds "a" (id 10), "b" (id 20, disabled), "c" (id 10); list 7 holds one
// item without an entry. Counts how often titles were produced.
class CDynListStub : public CDynListObject {
public:
    // The ids and the disabled flag are recorded while the titles are built; the base class caches
    // them per list. List 7 records titles only, so it never gets a cache entry, and each query
    // rebuilds it.
    void getListItems(int32_t listId, CStringArray& titles) override {
        ++builds;
        if (listId == 0) {
            titles.add("a");
            setItemId(0, 0, 10);
            titles.add("b");
            setItemId(0, 1, 20);
            setItemDisabled(0, 1, true);
            titles.add("c");
            setItemId(0, 2, 10);
        } else if (listId == 7) {
            titles.add("plain");
        }
    }
    // Counts the builds, so the tests can tell a cached answer from a rebuild.
    int builds = 0;
};

// Tag "test:dynlist-viewer": counts "dynamic-list-updated" through its handler "list-changed".
class CDynListViewer : public CObject {
public:
    // registerEvents routes the event name "list-changed" to onListChangedThunk, which calls
    // onListChanged.
    QEL_EVENT_HANDLER(CDynListViewer, onListChanged)
    static void registerEvents(CClassMeta* meta) {
        CObject::registerEvents(meta);
        meta->addEventHandler(CString("list-changed"), &onListChangedThunk);
    }
    CTarget<CDynListObject*> list;
    int updates = 0;
};
// Returns no error trace, so each update delivered to the viewer only raises the count.
inline CErrorTrace* CDynListViewer::onListChanged() {
    ++updates;
    return nullptr;
}

// The static flag's initialiser runs once per process, so however many rigs are created, the
// library's dynamic-list classes and the two test tags are registered a single time. The test
// table ends with an all-null entry.
void registerDynListTestClasses() {
    static const bool registered = [] {
        static const CClassTableEntry table[] = {
            {"test:dynlist-stub", &createObject<CDynListStub>, &CObject::registerEvents},
            {"test:dynlist-viewer", &createObject<CDynListViewer>, &CDynListViewer::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        testing::registerMissingClasses(gDynListClassTable);
        testing::registerMissingClasses(table);
        return true;
    }();
    (void)registered;
}

// Bundles a binding tree with the class registration. Every test builds its objects through
// build() under tree.ui, whose children are then reachable by names such as "ui.stub".
struct CDynListRig {
    CDynListRig() { registerDynListTestClasses(); }
    template <class T>
    T* build(CObject* parent, const char* tag, const char* name, CBindingTree::Rows attrs) {
        return tree.build<T>(parent, tag, name, attrs);
    }
    CBindingTree tree;
};

TEST(CDynList, QueriesAnswerFromTheCacheWithNeutralAnswersOutside) {
    CDynListRig rig;
    auto* list = rig.build<CDynListStub>(rig.tree.ui, "test:dynlist-stub", "stub", {});
    struct Case {
        const char* what;
        int32_t got, want;
    };
    // For list 0: id 10 is held by items 0 and 2, so the search returns the lower index 0. Index 3
    // is past the three items. Lists 5 and 7 have no recorded entries, so they give -1 for ids and
    // false for disabled. Booleans are compared as 1 and 0.
    const Case cases[] = {
        {"id of item 1", list->getItemId(0, 1), 20},
        {"id past the end", list->getItemId(0, 3), -1},
        {"id in an unknown list", list->getItemId(5, 0), -1},
        {"same id twice: the lower index", list->findItemIndex(0, 10), 0},
        {"id nobody has", list->findItemIndex(0, 99), -1},
        {"find in an unknown list", list->findItemIndex(5, 10), -1},
        {"disabled item", list->isItemDisabled(0, 1), 1},
        {"enabled item", list->isItemDisabled(0, 2), 0},
        {"disabled in an unknown list", list->isItemDisabled(5, 0), 0},
        {"item without entry", list->getItemId(7, 0), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // An index of -1 or past the end gives an empty title, not an error.
    EXPECT_EQ(list->getItemTitle(0, -1, false).narrowed().narrowText(), std::string());
    EXPECT_EQ(list->getItemTitle(0, 3, false).narrowed().narrowText(), std::string());
    EXPECT_EQ(list->getItemTitle(0, 2, true).narrowed().narrowText(), std::string("c"));
    EXPECT_TRUE(list->isShortTitle);

    // List 0 is built once and then answered from the cache; a list that records nothing is rebuilt.
    list->builds = 0;
    (void)list->getItemId(0, 0);
    (void)list->findItemIndex(0, 20);
    // The queries above already built list 0, so these two are answered from the cache without a
    // build.
    EXPECT_EQ(list->builds, 0);
    (void)list->getItemId(7, 0);
    (void)list->getItemId(7, 0);
    // List 7 records nothing, so each of the two queries builds it again: two builds.
    EXPECT_EQ(list->builds, 2);
}

TEST(CDynList, UpdateDropsEveryListAndTellsTheViewers) {
    CDynListRig rig;
    auto* list = rig.build<CDynListStub>(rig.tree.ui, "test:dynlist-stub", "stub", {});
    auto* viewer = rig.build<CDynListViewer>(rig.tree.ui, "test:dynlist-viewer", "viewer", {{"list", "ui.stub"}});
    // Binding with required = true links viewer->list to the stub and routes the list's update
    // notices to the viewer's "list-changed" handler.
    ASSERT_EQ(CDynListValueList::bindDynList(viewer, viewer->list, CString("list"), CString("list-changed"), true),
              nullptr);
    viewer->updates = 0;
    (void)list->getItemId(0, 0);
    // The entry for list 3 exists only because of this set, with no build behind it, so its
    // removal below shows that the update drops every cached list, not just those built.
    list->setItemId(3, 0, 1);
    ASSERT_TRUE(list->hasCachedList(0));
    ASSERT_EQ(list->fireListUpdated(), nullptr);
    EXPECT_EQ(viewer->updates, 1);
    EXPECT_FALSE(list->hasCachedList(0));
    EXPECT_FALSE(list->hasCachedList(3));
    list->builds = 0;
    // The next query rebuilds list 0 exactly once and gets the same ids back.
    EXPECT_EQ(list->getItemId(0, 1), 20);
    EXPECT_EQ(list->builds, 1);
}

TEST(CDynList, DefaultsOfTheInterface) {
    CDynListRig rig;
    auto* list = rig.build<CDynListStub>(rig.tree.ui, "test:dynlist-stub", "stub", {});
    // By default, parent -1 leads to the top list 0, and no list has sub-lists or an active item.
    EXPECT_EQ(list->getSubListId(-1, 0), 0);
    EXPECT_EQ(list->getSubListId(0, 0), -1);
    EXPECT_EQ(list->getSubListId(4, 2), -1);
    EXPECT_EQ(list->getActiveItem(0), -1);
    CStringMap params;
    params.getOrAdd(CString("left"))->value = CString("over");
    // getItemParams returns no error, and the entry placed beforehand is gone afterwards, so the
    // map ends up empty.
    EXPECT_EQ(list->getItemParams(0, 0, params), nullptr);
    EXPECT_EQ(params.count(), 0);
}

TEST(CDynList, ActiveTitles) {
    const std::pair<const char*, bool> cases[] = {
        {"[IMG=is.button#HR:Action]", false},
        {"[IMG=is.button#HR:Action] ", true},
        {"[N/A]", false},
        {"[N/A]Preset", false},
        {"[N/A", true},
        {"Preset [N/A]", true},
        {"", true},
        {"Preset", true},
    };
    // Only the exact separator title and titles beginning with "[N/A]" are inactive. A trailing
    // space after the separator, an unclosed "[N/A", or "[N/A]" later in the text keeps a title
    // active, as does an empty title.
    for (const auto& [title, active] : cases) EXPECT_EQ(isActiveListItem(CString(title)), active) << title;
}

// A value list whose items are set as given; separator ";" unless told otherwise.
CValueList* dynValueList(CDynListRig& rig, const char* name, const char* separator, const DynTexts& items) {
    // The separator is given through the "separator-char" attribute, and the items go in through
    // setValues, which must succeed.
    auto* values = rig.build<CValueList>(rig.tree.ui, "ui:value-list-manual", name, {{"separator-char", separator}});
    CStringArray texts;
    for (const std::string& s : items) texts.add(s.c_str());
    EXPECT_EQ(values->setValues(texts), nullptr);
    return values;
}

TEST(CDynListValueList, TitlesBeforeTheLastSeparatorAndIdsAfterIt) {
    struct Case {
        const char* separator;
        DynTexts items;
        DynTexts titles;
        std::vector<int32_t> ids;
    };
    // With ";", the title is the text before the last separator and the id is the number after it.
    // When there is no separator, or the number is not an integer, the item's index is the id:
    // "plain" gets 2 and "Half;0.5" gets 3. "0x10" reads as 16, and "Neg;-2" keeps -2. With an
    // empty separator each whole text is the title, and the ids are 0 and 1.
    const Case cases[] = {
        {";", {"Wide;3", "a;b;7", "plain", "Half;0.5", "Empty;", "Hex;0x10", "Neg;-2"},
         {"Wide", "a;b", "plain", "Half", "Empty", "Hex", "Neg"}, {3, 7, 2, 3, 4, 16, -2}},
        {"", {"Wide;3", "x"}, {"Wide;3", "x"}, {0, 1}},
    };
    for (const Case& c : cases) {
        CDynListRig rig;
        CValueList* values = dynValueList(rig, "values", c.separator, c.items);
        auto* list = rig.build<CDynListValueList>(rig.tree.ui, "ui:dynlist-value-list", "wrap",
                                                  {{"value-list", "ui.values"}});
        // The wrapper has a single list, so list ids 0 and 4 give the same titles and ids.
        for (int32_t listId : {0, 4}) {
            CStringArray titles;
            list->getListItems(listId, titles);
            EXPECT_EQ(dynTexts(titles), c.titles) << c.separator;
            std::vector<int32_t> ids;
            for (int32_t i = 0; i < titles.count(); ++i) ids.push_back(list->getItemId(listId, i));
            EXPECT_EQ(ids, c.ids) << c.separator;
        }
        (void)values;
    }
}

TEST(CDynListValueList, FollowsItsValueListAndIsEmptyWithoutOne) {
    CDynListRig rig;
    CValueList* values = dynValueList(rig, "values", ";", {"A;1"});
    auto* list = rig.build<CDynListValueList>(rig.tree.ui, "ui:dynlist-value-list", "wrap", {{"value-list", "ui.values"}});
    auto* viewer = rig.build<CDynListViewer>(rig.tree.ui, "test:dynlist-viewer", "viewer", {{"list", "ui.wrap"}});
    ASSERT_EQ(CDynListValueList::bindDynList(viewer, viewer->list, CString("list"), CString("list-changed"), true),
              nullptr);
    viewer->updates = 0;
    EXPECT_EQ(list->getItemId(0, 0), 1);
    CStringArray next;
    next.add("B;5");
    next.add("C;6");
    // Replacing the values sends one update to the wrapper's viewer, and the next search sees the
    // new items: id 6 is at index 1.
    ASSERT_EQ(values->setValues(next), nullptr);
    EXPECT_EQ(viewer->updates, 1);
    EXPECT_EQ(list->findItemIndex(0, 6), 1);

    // A wrapper whose value list cannot be resolved yields no items.
    auto* orphan = rig.build<CDynListValueList>(rig.tree.ui, "ui:dynlist-value-list", "orphan", {{"value-list", "ui.none"}});
    CStringArray titles;
    orphan->getListItems(0, titles);
    EXPECT_EQ(titles.count(), 0);
}

TEST(CDynListValueList, BindingWrapsValueListsOnlyAndRefusesMissingRequiredLists) {
    struct Case {
        const char* attr;
        bool required;
        bool bound;
        int wrappers;
        const char* error;  // start of the first error line, "" for success
    };
    // A dynamic list is bound directly. A value list gets one wrapper child under the viewer. A
    // missing optional list is left unbound without an error, while a missing required list
    // reports the name and the viewer's path.
    const Case cases[] = {
        {"ui.stub", true, true, 0, ""},
        {"ui.values", true, true, 1, ""},
        {"ui.nothing", false, false, 0, ""},
        {"ui.nothing", true, false, 0, "Name attribute 'list' refers to invalid dynamic/value list 'ui.nothing' (in 'ui.viewer')."},
        {"", true, false, 0, "Name attribute 'list' refers to invalid dynamic/value list '' (in 'ui.viewer')."},
    };
    for (const Case& c : cases) {
        CDynListRig rig;
        rig.build<CDynListStub>(rig.tree.ui, "test:dynlist-stub", "stub", {});
        dynValueList(rig, "values", ";", {"A;1"});
        auto* viewer = rig.build<CDynListViewer>(rig.tree.ui, "test:dynlist-viewer", "viewer", {{"list", c.attr}});
        const std::string error = testing::takeMessage(
            CDynListValueList::bindDynList(viewer, viewer->list, CString("list"), CString("list-changed"), c.required));
        // Only as many characters as the expected text has are compared.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.attr;
        EXPECT_EQ(viewer->list.resolve() != nullptr, c.bound) << c.attr;
        int wrappers = 0;
        // Wrappers are counted among the viewer's children by their short name.
        for (int32_t i = 0; i < viewer->childCount; ++i)
            wrappers += viewer->children[i]->getShortName() == "dynlist-value-list" ? 1 : 0;
        EXPECT_EQ(wrappers, c.wrappers) << c.attr;
    }
}

// A shared root whose first children are change-log entries, and one other child after them.
class CWhatsNewTree {
public:
    // The previous shared object is kept so the destructor can put it back before the root is
    // destroyed; otherwise the shared pointer would be left pointing at a destroyed tree. The
    // third child, "audio", is not a "whatsnew" entry and must not show up in the list.
    CWhatsNewTree() {
        previous = getSharedObject();
        root = createPlainObject();
        root->setupRoot(nullptr);
        setSharedObject(root);
        entry("whatsnew", "2.1", "Dec 1, 2026", {{"Faster"}, {"Quieter", "Smaller"}});
        entry("whatsnew", "2.0", "Jan 5, 2026", {{"First"}});
        entry("audio", "", "", {});
    }
    ~CWhatsNewTree() {
        setSharedObject(previous);
        root->destroy();
    }
    // Each entry carries its version and date as attributes. Each paragraph becomes a "p" child
    // whose "li" children hold one line each in "value". ASSERT_EQ returns from this void method
    // on the first failure.
    void entry(const char* name, const char* version, const char* date, const std::vector<DynTexts>& paragraphs) {
        CObject* e = nullptr;
        ASSERT_EQ(root->addChild(e, CString("core:object"), CString(name), false), nullptr);
        ASSERT_EQ(e->setAttrString(CString("version"), CString(version), true), nullptr);
        ASSERT_EQ(e->setAttrString(CString("date"), CString(date), true), nullptr);
        for (const DynTexts& lines : paragraphs) {
            CObject* p = nullptr;
            ASSERT_EQ(e->addChild(p, CString("core:object"), CString("p"), false), nullptr);
            for (const std::string& line : lines) {
                CObject* l = nullptr;
                ASSERT_EQ(p->addChild(l, CString("core:object"), CString("li"), false), nullptr);
                ASSERT_EQ(l->setAttrString(CString("value"), CString(line.c_str()), true), nullptr);
            }
        }
    }
    CObject* previous = nullptr;
    CObject* root = nullptr;
};

TEST(CDynListWhatsNew, HeadingsSeparatorsAndBullets) {
    CDynListRig rig;
    auto* list = rig.build<CDynListWhatsNew>(rig.tree.ui, "ui:dynlist-whats-new", "whats-new", {});
    CWhatsNewTree shared;
    CStringArray titles;
    titles.add("left over");
    // The title that was already in the array is absent from the result, so getListItems clears
    // the array first. The list id 3 makes no difference.
    list->getListItems(3, titles);
    const std::string bullet = "[IMG=is.button#DynListCircle:ListItemMarker] ";
    // Each entry gives a bold heading of "Version", its version, a comma and its date, followed by
    // one bulleted line per "li" across all of its paragraphs. The separator title sits between
    // entries but not after the last one.
    EXPECT_EQ(dynTexts(titles), (DynTexts{"[B]Version 2.1, Dec 1, 2026[/B]", bullet + "Faster", bullet + "Quieter",
                                          bullet + "Smaller", "[IMG=is.button#HR:Action]",
                                          "[B]Version 2.0, Jan 5, 2026[/B]", bullet + "First"}));
}

}  // namespace
}  // namespace qel
