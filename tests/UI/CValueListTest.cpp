#include <gtest/gtest.h>

#include "ParamBindingTestSupport.h"

namespace qel {
namespace {

using testing::CBindingTree;
using Texts = std::vector<std::string>;

Texts texts(const CStringArray& array) {
    Texts out;
    for (int32_t i = 0; i < array.count(); ++i) out.push_back(array[i].narrowed().narrowText());
    return out;
}

CStringArray array(const Texts& items) {
    CStringArray out;
    for (const std::string& s : items) out.add(s.c_str());
    return out;
}

// A list under "ui" whose children are built by hand: content values and paragraphs.
struct CListFixture {
    CValueList* list(CBindingTree::Rows attrs) { return tree.build<CValueList>(tree.ui, "ui:value-list-manual", "list", attrs); }
    CObject* child(CObject* parent, const char* tag, const char* name, CBindingTree::Rows attrs) {
        CObject* out = nullptr;
        EXPECT_EQ(testing::buildChild(parent, tag, name, attrs, &out), nullptr);
        return out;
    }
    CBindingTree tree;
};

TEST(CValueList, TitlesAreCutBeforeTheLastSeparator) {
    struct Case {
        const char* separator;
        Texts items;
        Texts titles;
    };
    const Case cases[] = {
        {";", {"80%;0.8", "a;b;c", "plain"}, {"80%", "a;b", "plain"}},
        {"", {"80%;0.8"}, {"80%;0.8"}},
        {"::", {"x::1", "y:2"}, {"x", "y:2"}},
    };
    for (const Case& c : cases) {
        CListFixture f;
        CValueList* list = f.list({{"separator-char", c.separator}});
        ASSERT_EQ(list->setValues(array(c.items)), nullptr);
        // setValues takes the texts as they are; a recomputation is what cuts.
        list->isAddManualItems = false;
        for (const std::string& item : c.items) {
            CObject* p = f.child(list, "ui:textview-p", "p", {{"content", item.c_str()}});
            (void)p;
        }
        ASSERT_EQ(list->updateValues(), nullptr);
        EXPECT_EQ(texts(list->titles), c.titles) << c.separator;
        EXPECT_EQ(texts(list->values), c.items) << c.separator;
    }
}

TEST(CValueList, EmptyValueManualItemsAndCapacity) {
    CListFixture f;
    CValueList* list = f.list({{"add-empty-value", "true"}});
    for (const char* item : {"a", "b", "c"}) f.child(list, "ui:textview-p", "p", {{"content", item}});
    ASSERT_EQ(f.tree.build<CObject>(list, "core:object", "x", {}) != nullptr, true);
    EXPECT_EQ(testing::CViewTree::set(list, "max-capacity", "2"), "");
    EXPECT_EQ(texts(list->titles), (Texts{"---", "a", "b"}));
    EXPECT_EQ(list->prefixCount, 1);
    EXPECT_EQ(testing::CViewTree::set(list, "max-capacity", "-1"), "");
    EXPECT_EQ(texts(list->titles), (Texts{"---", "a", "b", "c"}));
}

TEST(CValueList, ManualItemsFromContentAndParagraphs) {
    CListFixture f;
    CValueList* list = f.list({{"is-add-manual-items", "true"}});
    f.child(list, "content", "c1", {{"value", "one "}});
    f.child(list, "content", "c2", {{"value", "two "}});
    CObject* p = f.child(list, "ui:textview-p", "p", {{"content", "three"}});
    f.child(p, "content", "c", {{"value", "inner"}});
    f.child(p, "ui:textview-br", "br", {});
    f.child(p, "content", "d", {{"value", "line"}});
    f.child(list, "other", "skipped", {{"value", "nothing"}});
    ASSERT_EQ(list->updateValues(), nullptr);
    EXPECT_EQ(texts(list->titles), (Texts{"one two three", "inner[BR]line"}));
}

TEST(CValueList, EventsOnlyForRealChanges) {
    CListFixture f;
    CValueList* list = f.list({{"separator-char", ";"}});
    auto* counter = f.tree.build<testing::CEventCounter>(f.tree.ui, "test:counter", "counter", {});
    counter->listenObject(CString("ui.list"), CString("values-changed"), CString("count"));
    ASSERT_EQ(list->updateValues(), nullptr);
    EXPECT_TRUE(counter->heard.empty());
    ASSERT_EQ(list->setValues(CStringArray()), nullptr);
    EXPECT_EQ(counter->heard.size(), 1u);
    f.child(list, "ui:textview-p", "p", {{"content", "A;1"}});
    ASSERT_EQ(list->updateValues(), nullptr);
    EXPECT_EQ(counter->heard.size(), 2u);
    // Only the full text changes: still an event.
    CObject* p = list->findChild(CString("p"));
    EXPECT_EQ(testing::CViewTree::set(p, "content", "A;2"), "");
    ASSERT_EQ(list->updateValues(), nullptr);
    EXPECT_EQ(counter->heard.size(), 3u);
    ASSERT_EQ(list->updateValues(), nullptr);
    EXPECT_EQ(counter->heard.size(), 3u);
}

}  // namespace
}  // namespace qel
