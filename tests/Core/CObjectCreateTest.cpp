// Creation by tag: class tables and the creator map, plain objects for unknown tags, run-time templates
// found up the tree and in the shared root, createChild's class check and phases, scheme attachment.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Core/CClassRegistry.h"
#include "Core/CObject.h"
#include "Core/CObjectTemplate.h"
#include "CObjectTestSupport.h"

namespace qel {
namespace {

using testing::add;
using testing::CCollectingConsole;
using testing::CTestRoot;
using testing::fullName;
using testing::str;
using testing::takeMessage;

std::vector<std::string> gApplied;

class CKnobLike : public CObject {
public:
    QEL_ATTR_HANDLER(CKnobLike, attrValue)
    static void registerEvents(CClassMeta* meta) {
        CObject::registerEvents(meta);
        meta->addAttrHandler(CString("value"), &CKnobLike::attrValueThunk);
    }
};
CErrorTrace* CKnobLike::attrValue(CAttrValue* value) {
    gApplied.push_back(str(value->getString()));
    return nullptr;
}

class CViewLike : public CObject {};
class CFrameLike : public CViewLike {};

template <class T>
CObject* create() {
    return createObject<T>();
}
CObject* createNothing() { return nullptr; }

// The tables of this test program, registered once, in order, the way the application registers its own.
const CClassTableEntry kTable1[] = {
    {"core:object", createPlainObject, CObject::registerEvents},
    {"test:knob", create<CKnobLike>, CKnobLike::registerEvents},
    {"test:view", create<CViewLike>, CObject::registerEvents},
    {"", nullptr, nullptr},
};
const CClassTableEntry kTable2[] = {
    {"test:frame", create<CFrameLike>, CObject::registerEvents},
    {"test:knob", create<CViewLike>, CObject::registerEvents},  // registered before: stops this table
    {"test:late", create<CViewLike>, CObject::registerEvents},
    {"", nullptr, nullptr},
};
const CClassTableEntry kTable3[] = {
    {"test:nothing", createNothing, CObject::registerEvents},
    {"test:view2", create<CViewLike>, CObject::registerEvents},
    {"", nullptr, nullptr},
};

// Registered on first use rather than by a global test environment, so that the other tests of the same
// program keep the registry their own tables make.
struct CRegistryState {
    std::string table2Error;
};
const CRegistryState& registry() {
    static const CRegistryState state = [] {
        CRegistryState s;
        testing::fillDefaultClassMeta();
        EXPECT_EQ(qel::testing::registerClassTableOnce(kTable1), nullptr);
        s.table2Error = takeMessage(registerClassTable(kTable2));
        EXPECT_EQ(qel::testing::registerClassTableOnce(kTable3), nullptr);
        return s;
    }();
    return state;
}

class CClassRegistry : public ::testing::Test {
protected:
    void SetUp() override { registry(); }
};

TEST_F(CClassRegistry, ADuplicateTagKeepsTheFirstAndStopsItsTable) {
    EXPECT_EQ(registry().table2Error, "Creator for 'test:knob' has already been registered.");
    ASSERT_NE(findCreator(CString("test:frame")), nullptr);
    EXPECT_EQ(findCreator(CString("test:late")), nullptr);
    ASSERT_NE(findCreator(CString("test:view2")), nullptr);  // the next table registers in full
    EXPECT_EQ(findCreator(CString("test:knob"))->creator, &create<CKnobLike>);

    CClassMeta* meta = newClassMeta();
    EXPECT_EQ(takeMessage(CObject::registerCreator(CString("test:knob"), create<CViewLike>, meta)),
              "Creator for 'test:knob' has already been registered.");
}

TEST_F(CClassRegistry, TagsCreateTheirClassWithTheirOwnMeta) {
    CTestRoot tree;
    CCollectingConsole console;
    CObject* knob = add(tree.root, "k", "test:knob");
    EXPECT_NE(dynamic_cast<CKnobLike*>(knob), nullptr);
    EXPECT_EQ(knob->attrHandlers, &findCreator(CString("test:knob"))->classMeta->attrHandlers);
    EXPECT_NE(findEventHandler(knob->eventHandlers, CString("release-child-bridged")), nullptr);
    EXPECT_EQ(str(knob->tag), "test:knob");

    CObject* v1 = add(tree.root, "v1", "test:view");
    CObject* v2 = add(tree.root, "v2", "test:view2");
    EXPECT_NE(dynamic_cast<CViewLike*>(v1), nullptr);
    EXPECT_NE(dynamic_cast<CViewLike*>(v2), nullptr);
    EXPECT_NE(v1->eventHandlers, v2->eventHandlers);  // one meta per table row

    CObject* plain = add(tree.root, "o", "core:object");
    EXPECT_EQ(typeid(*plain), typeid(CObject));
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(CClassRegistry, UnknownTagsMakePlainObjectsAndSayWhere) {
    CTestRoot tree;
    CObject* panel = add(tree.root, "panel", "test:view");
    CCollectingConsole console;
    for (const char* tag : {"Test:knob", "test:knob ", "ui:unknown"}) {
        CObject* object = add(panel, "x", tag);
        EXPECT_EQ(typeid(*object), typeid(CObject)) << tag;
        EXPECT_EQ(str(object->tag), tag);
        EXPECT_EQ(object->attrHandlers, &defaultClassMeta().attrHandlers);
    }
    add(tree.root, "y", "ui:unknown");
    add(panel, "t", "template");
    add(panel, "c", "content");
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Creating CObject 'x' (tag 'Test:knob') // panel",
                                                       "Creating CObject 'x' (tag 'test:knob ') // panel",
                                                       "Creating CObject 'x' (tag 'ui:unknown') // panel",
                                                       "Creating CObject 'y' (tag 'ui:unknown')"}));
}

TEST_F(CClassRegistry, ACreatorThatYieldsNothingIsAnError) {
    CTestRoot tree;
    CObject* child = tree.root;
    EXPECT_EQ(takeMessage(tree.root->addChild(child, CString("test:nothing"), CString("n"), false)),
              "No object could be created for tag 'test:nothing' (child name 'n').");
    EXPECT_EQ(tree.root->childCount, 0);
    CViewLike* view = nullptr;
    EXPECT_NE(takeMessage(tree.root->createChild(view, CString("test:nothing"), CString("n"), false)), "");
    EXPECT_EQ(view, nullptr);
}

// --- Templates ---

CObject* declareTemplate(CObject* parent, const char* name, const char* rootTag) {
    CObject* t = add(parent, name, "template");
    auto* data = new CObjectTemplateData();
    data->rootTag = rootTag;
    t->setTemplateData(data);
    parent->registerTemplate(t);
    return t;
}

class CObjectTemplates : public CClassRegistry {
protected:
    void SetUp() override {
        CClassRegistry::SetUp();
        ui = add(tree.root, "ui");
        panel = add(ui, "panel");
        rootTemplate = declareTemplate(tree.root, "ui:thing", "test:knob");
        nearTemplate = declareTemplate(ui, "ui:thing", "test:frame");
        sharedTemplate = declareTemplate(shared.root, "plugin", "core:object");
    }
    void TearDown() override { setSharedObject(nullptr); }

    CTestRoot tree;
    CTestRoot shared;
    CObject *ui = nullptr, *panel = nullptr;
    CObject *rootTemplate = nullptr, *nearTemplate = nullptr, *sharedTemplate = nullptr;
};

TEST_F(CObjectTemplates, TheNearestTemplateWinsAndTheSharedRootIsSearchedLast) {
    CObject* near = nullptr;
    ASSERT_EQ(panel->createChild(near, CString("ui:thing"), CString("t"), true), nullptr);
    EXPECT_NE(dynamic_cast<CFrameLike*>(near), nullptr);
    EXPECT_EQ(near->sourceTemplate, nearTemplate);
    EXPECT_EQ(str(near->tag), "test:frame");
    EXPECT_EQ(near->initState, 3);

    CObject* far = nullptr;
    ASSERT_EQ(tree.root->createChild(far, CString("ui:thing"), CString("t"), true), nullptr);
    EXPECT_NE(dynamic_cast<CKnobLike*>(far), nullptr);
    EXPECT_EQ(far->sourceTemplate, rootTemplate);

    EXPECT_FALSE(panel->hasTemplate(CString("plugin")));
    setSharedObject(shared.root);
    EXPECT_TRUE(panel->hasTemplate(CString("plugin")));
    CObject* plugin = nullptr;
    CCollectingConsole console;
    ASSERT_EQ(tree.root->createChild(plugin, CString("plugin"), CString("plugin"), true), nullptr);
    EXPECT_EQ(plugin->sourceTemplate, sharedTemplate);
    EXPECT_EQ(str(plugin->tag), "core:object");
    EXPECT_EQ(plugin->parent, tree.root);
    EXPECT_TRUE(console.lines.empty());

    // The templates themselves stay in their trees, unbuilt.
    EXPECT_EQ(ui->findChild(CString("ui:thing")), nearTemplate);
    EXPECT_EQ(nearTemplate->childCount, 0);
}

TEST_F(CObjectTemplates, ATemplateWhoseRootTagHasNoCreatorGivesAPlainObjectUnderTheAskedTag) {
    declareTemplate(ui, "ui:odd", "test:none");
    CCollectingConsole console;
    CObject* odd = nullptr;
    ASSERT_EQ(panel->createChild(odd, CString("ui:odd"), CString("o"), true), nullptr);
    EXPECT_EQ(typeid(*odd), typeid(CObject));
    EXPECT_EQ(str(odd->tag), "ui:odd");
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Creating CObject 'o' (tag 'test:none') // ui.panel"}));
}

TEST_F(CObjectTemplates, WithoutTemplatesTheLoaderPathCreatesByTag) {
    CObject* direct = nullptr;
    ASSERT_EQ(panel->addChild(direct, CString("ui:thing"), CString("d"), false), nullptr);
    EXPECT_EQ(direct->sourceTemplate, nullptr);
    EXPECT_EQ(direct->initState, 0);

    CObject* byTag = nullptr;
    ASSERT_EQ(panel->createChild(byTag, CString("test:knob"), CString("k"), false), nullptr);
    EXPECT_NE(dynamic_cast<CKnobLike*>(byTag), nullptr);
    EXPECT_EQ(byTag->sourceTemplate, nullptr);
}

TEST_F(CObjectTemplates, CreateChildChecksTheClassAndTheTemplate) {
    CViewLike sentinel;
    CViewLike* view = &sentinel;
    EXPECT_EQ(takeMessage(panel->createChild(view, CString("ui:missing"), CString("m"), true)),
              "Run-time template 'ui:missing' does not exist.");
    EXPECT_EQ(view, nullptr);

    // The root's template makes a knob, which is no view: destroyed again.
    EXPECT_EQ(takeMessage(tree.root->createChild(view, CString("ui:thing"), CString("w"), true)),
              "Object of invalid class created (child tag 'ui:thing', child name 'w').");
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(tree.root->findChild(CString("w")), nullptr);

    ASSERT_EQ(panel->createChild(view, CString("ui:thing"), CString("w"), true), nullptr);  // a frame is a view
    EXPECT_EQ(view->parent, panel);
}

TEST_F(CObjectTemplates, CreateChildAppliesAttrsNowThenInitAttrsAndRunsTheirHandlers) {
    gApplied.clear();
    CAttrMap now;
    now.getOrAdd("value")->value.setFromString("now");
    now.getOrAdd("size")->value.setFromString("3");
    CAttrMap initial;
    initial.getOrAdd("value")->value.setFromString("init");
    CKnobLike* knob = nullptr;
    ASSERT_EQ(panel->createChild(knob, CString("test:knob"), CString("k"), false, &initial, &now), nullptr);
    EXPECT_EQ(gApplied, (std::vector<std::string>{"init"}));  // queued once, run with the latest value
    EXPECT_EQ(knob->getAttrInt("size"), 3);
    EXPECT_EQ(knob->initAttrs, &initial);
}

TEST_F(CObjectTemplates, RemovedTemplatesAreNoLongerFound) {
    nearTemplate->destroy();
    CObject* far = nullptr;
    ASSERT_EQ(panel->createChild(far, CString("ui:thing"), CString("t"), true), nullptr);
    EXPECT_EQ(far->sourceTemplate, rootTemplate);
}

// --- Scheme attachment ---

class CObjectSchemes : public CClassRegistry {
protected:
    void SetUp() override {
        CClassRegistry::SetUp();
        style = add(tree.root, "style");
        panel = add(tree.root, "panel");
        target = add(panel, "target");
        set(style, "a", "1");
        set(style, "b", "two");
        set(style, "scheme", "other");
    }
    void TearDown() override { setSharedObject(nullptr); }
    static void set(CObject* object, const char* name, const char* value) {
        ASSERT_EQ(object->setAttrString(CString(name), CString(value), true), nullptr);
    }

    CTestRoot tree;
    CObject *style = nullptr, *panel = nullptr, *target = nullptr;
};

TEST_F(CObjectSchemes, OneWordCopiesEveryAttributeButNameAndSchemeAndKeepsFollowing) {
    ASSERT_EQ(target->processSchemeAttribute(CString("  style "), true), nullptr);
    EXPECT_EQ(target->getAttrInt("a"), 1);
    EXPECT_EQ(str(target->getAttrString("b")), "two");
    EXPECT_EQ(target->findAttr("scheme"), nullptr);
    EXPECT_EQ(fullName(target), "panel.target");
    EXPECT_EQ(panel->findChild(CString("target")), target);

    set(style, "a", "5");
    set(style, "c", "new");
    EXPECT_EQ(target->getAttrInt("a"), 5);
    EXPECT_EQ(str(target->getAttrString("c")), "new");

    target->unlistenAll();  // the attachment ends
    set(style, "a", "6");
    EXPECT_EQ(target->getAttrInt("a"), 5);
}

TEST_F(CObjectSchemes, NamedWordsCopyAndRenameSingleAttributes) {
    ASSERT_EQ(target->processSchemeAttribute(CString("/style a b=c missing"), true), nullptr);
    EXPECT_EQ(target->getAttrInt("a"), 1);
    EXPECT_EQ(str(target->getAttrString("c")), "two");
    EXPECT_EQ(target->findAttr("b"), nullptr);
    EXPECT_EQ(target->findAttr("missing"), nullptr);

    set(style, "b", "three");
    set(style, "x", "ignored");
    EXPECT_EQ(str(target->getAttrString("c")), "three");
    EXPECT_EQ(target->findAttr("x"), nullptr);
}

TEST_F(CObjectSchemes, SelfReadOnlyAndMissingSchemes) {
    EXPECT_EQ(takeMessage(target->processSchemeAttribute(CString("target"), true)),
              "Circular scheme 'target' reference.");
    EXPECT_TRUE(target->followedObjects.isEmpty());
    EXPECT_EQ(target->processSchemeAttribute(CString("nowhere"), true), nullptr);
    EXPECT_EQ(target->processSchemeAttribute(CString("   "), true), nullptr);
    EXPECT_TRUE(target->followedObjects.isEmpty());

    style->isReadOnly = true;
    EXPECT_EQ(takeMessage(target->processSchemeAttribute(CString("style"), true)),
              "Attaching to read-only scheme 'style' is an error.");
    style->isReadOnly = false;
}

TEST_F(CObjectSchemes, DestroyingTheSchemeEndsTheAttachment) {
    ASSERT_EQ(target->processSchemeAttribute(CString("style"), true), nullptr);
    style->destroy();
    EXPECT_TRUE(target->followedObjects.isEmpty());
    set(target, "a", "9");
    target->destroy();
}

}  // namespace
}  // namespace qel
