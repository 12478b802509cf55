// Shared attributes (an attribute mirrored into an application data item, followed by every editor of the
// process), attribute doublers, and the names the core's classes register. The Preferences folder points
// at a temporary folder in every test.
#include "Core/CSharedAttribute.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "CEventTestSupport.h"
#include "Core/CAttrDoubler.h"
#include "Core/CRegisteredNames.h"
#include "Core/CSystem.h"
#include "Core/CTimerQueued.h"
#include "Platform/CPlatformPaths.h"

namespace qel {
namespace {

using testing::add;
using testing::CCollectingConsole;
using testing::CHubTree;
using testing::drainHere;
using testing::str;
using testing::takeMessage;

// Tag "test:picky": refuses any value of its attribute "w".
class CTestPicky : public CObject {
public:
    // registerEvents passes attrWThunk to addAttrHandler. The handler body attrW is defined below.
    QEL_ATTR_HANDLER(CTestPicky, attrW)
    static void registerEvents(CClassMeta* meta)
    {
        // CObject's handlers are added first, so the picky class keeps every base handler and only
        // adds "w".
        CObject::registerEvents(meta);
        meta->addAttrHandler(CString("w"), &CTestPicky::attrWThunk);
    }
};

// Every value is refused. Callers see the text "Width refused." from takeMessage.
inline CErrorTrace* CTestPicky::attrW(CAttrValue*)
{
    return addErrorContext(nullptr, CString("Test.cpp"), 1, gEmptyString,
                           CString("@qelstr_Test_attrW Width refused."));
}

// Registration runs once per process through the static local. The test event classes come first,
// then the core table, then a table holding only "test:picky", ended by a null entry.
void registerClasses()
{
    static const bool registered = [] {
        testing::registerTestEventClasses();
        CErrorTrace* error = qel::testing::registerClassTableOnce(kCoreClassTable);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        static const CClassTableEntry table[] = {
            {"test:picky", &createObject<CTestPicky>, &CTestPicky::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        error = qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// Failures are reported with EXPECT, so a test goes on after a bad write. runNow is passed through
// unchanged.
void setAttr(CObject* object, const char* name, const char* value, bool runNow = false)
{
    CErrorTrace* error = object->setAttrString(CString(name), CString(value), runNow);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
}

// A missing attribute reads as "". The doubler tests depend on this before the first copy.
std::string attr(CObject* object, const char* name) { return str(object->getAttrString(name)); }

// One editor: a tree with a hub and a bridge "ui" owning the settings groups.
struct CEditor {
    // Each editor has its own tree, hub and "ui" bridge. Two editors in one test still share the
    // process's app data stores created in SetUp.
    CEditor()
    {
        registerClasses();
        ui = add(tree.root, "ui", "test:bridge");
        localData = add(ui, "local-data");
        globalData = add(ui, "global-data");
    }
    // A shared attribute built as the scheme loader builds it: attributes with handlers deferred, init.
    [[nodiscard]] CErrorTrace* addShared(CObject* parent, const char* name, const char* storage, const char* attribute,
                           const char* defValue, CSharedAttribute** out, const char* dataName = nullptr)
    {
        CObject* object = add(parent, name, "core:shared-attribute");
        *out = dynamic_cast<CSharedAttribute*>(object);
        EXPECT_NE(*out, nullptr);
        if (storage != nullptr) setAttr(object, "storage-type", storage);
        if (attribute != nullptr) setAttr(object, "attribute", attribute);
        if (dataName != nullptr) setAttr(object, "data-name", dataName);
        if (defValue != nullptr) setAttr(object, "def-value", defValue);
        if (attribute != nullptr) setAttr(object, attribute, "");
        return object->init();
    }
    CHubTree tree;
    CObject* ui = nullptr;
    CObject* localData = nullptr;
    CObject* globalData = nullptr;
};

class CSharedAttributeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's with a unique name and creates the folder, so tests never share
        // stored items.
        char pattern[] = "/tmp/qel-shared-XXXXXX";
        base = mkdtemp(pattern);
        base += "/";
        platform::setPreferencesFolderOverride(base.c_str());
        savedBundleFolder = gBundleFolder;
        // The bundle folder is emptied for each test and restored in TearDown.
        gBundleFolder = CString();
        createAppDataStores("Brelmak", "Audio Plug-Ins", "Wendarium");
    }
    void TearDown() override
    {
        // Queued updates are delivered while the stores still exist. Then the stores are released,
        // the globals are restored and the folder is removed.
        drainHere();
        releaseAppDataStores();
        gBundleFolder = savedBundleFolder;
        platform::setPreferencesFolderOverride(nullptr);
        std::system(("rm -rf '" + base + "'").c_str());
    }
    std::string base;
    CString savedBundleFolder;
};

// The local store's folder below base has one level for each name given to createAppDataStores.
// The global store writes at the first level and the group store at the second, as the
// storage-type test checks.
const std::string kLocalSub = "Brelmak/Audio Plug-Ins/Wendarium/";

}  // namespace

// --- Shared attributes ---

TEST_F(CSharedAttributeTest, ConfigurationErrors)
{
    CEditor editor;
    struct Case {
        const char* storage;
        const char* attribute;
        const char* message;
    };
    // Storage types are matched exactly, so a capital letter or a trailing space is refused. A
    // missing storage type is reported as empty text. The group case has a valid type but no
    // attached attribute.
    const Case cases[] = {
        {"Local", "scale", "Invalid storage type \"Local\" specified."},
        {nullptr, "scale", "Invalid storage type \"\" specified."},
        {"global ", "scale", "Invalid storage type \"global \" specified."},
        {"group", nullptr, "No attached attribute name specified."},
    };
    int i = 0;
    for (const Case& c : cases) {
        CSharedAttribute* shared = nullptr;
        // Each case gets its own name, s0 to s3, so no shared attribute clashes with an earlier
        // one.
        const std::string name = "s" + std::to_string(i++);
        EXPECT_EQ(takeMessage(editor.addShared(editor.localData, name.c_str(), c.storage, c.attribute, "1",
                                               &shared)),
                  c.message);
    }
}

TEST_F(CSharedAttributeTest, DefaultValueThenStoredValueUnderTheShortName)
{
    CEditor editor;
    CSharedAttribute* scale = nullptr;
    ASSERT_EQ(takeMessage(editor.addShared(editor.localData, "ui-scale", "local", "scale", "1.0", &scale)), "");
    // Without data-name, the item is named after the object, so "ui-scale" becomes the file name
    // in the local store.
    EXPECT_EQ(str(scale->getDataName()), "ui-scale");
    EXPECT_EQ(scale->getStore(), getAppDataLocal());
    EXPECT_EQ(attr(scale, "scale"), "1.0");

    EXPECT_EQ(scale->storeValue(CString("1.5")), nullptr);
    // The attribute follows once the bridge has delivered "update".
    EXPECT_EQ(attr(scale, "scale"), "1.0");
    // storeValue only writes the store. The change reaches the attribute when the queued "update"
    // is delivered, which drainHere counts.
    EXPECT_GE(drainHere(), 1);
    EXPECT_EQ(attr(scale, "scale"), "1.5");
    struct stat st;
    EXPECT_EQ(stat((base + kLocalSub + "ui-scale").c_str(), &st), 0);
}

TEST_F(CSharedAttributeTest, StoresChosenByStorageTypeAndDataName)
{
    CEditor editor;
    CSharedAttribute *fps = nullptr, *over = nullptr;
    ASSERT_EQ(takeMessage(editor.addShared(editor.globalData, "frames-per-second", "global", "frames-per-second",
                                           "40", &fps)),
              "");
    ASSERT_EQ(takeMessage(editor.addShared(editor.globalData, "os", "group", "level", "1", &over,
                                           "oversampling-level")),
              "");
    EXPECT_EQ(fps->getStore(), getAppDataGlobal());
    EXPECT_EQ(over->getStore(), getAppDataGroup());
    // data-name overrides the object's name "os" as the item name.
    EXPECT_EQ(str(over->getDataName()), "oversampling-level");
    EXPECT_EQ(over->storeValue(CString("4")), nullptr);
    EXPECT_EQ(fps->storeValue(CString("60")), nullptr);
    drainHere();
    EXPECT_EQ(attr(over, "level"), "4");
    EXPECT_EQ(attr(fps, "frames-per-second"), "60");
    EXPECT_EQ(str(CAppData::readString(getAppDataGroup(), CString("oversampling-level"), CString())), "4");
    struct stat st;
    EXPECT_EQ(stat((base + "Brelmak/frames-per-second").c_str(), &st), 0);
    EXPECT_EQ(stat((base + "Brelmak/Audio Plug-Ins/oversampling-level").c_str(), &st), 0);
}

TEST_F(CSharedAttributeTest, ItemThatDoesNotDecodeGivesEmptyText)
{
    // A "dstr" item whose string is cut short: a length of 9 and only three bytes.
    CByteBuffer bytes;
    // The first four bytes give a length of 9, but only three characters follow.
    const uint8_t content[] = {9, 0, 0, 0, 'a', 'b', 'c'};
    bytes.setSize(sizeof content);
    std::copy(content, content + sizeof content, bytes.data());
    getAppDataLocal()->writeItem(CString("ui-scale"), bytes, nullptr, kAppDataTagString);
    CEditor editor;
    CSharedAttribute* scale = nullptr;
    ASSERT_EQ(takeMessage(editor.addShared(editor.localData, "ui-scale", "local", "scale", "1.0", &scale)), "");
    // An item that does not decode gives empty text. The default "1.0" is not used, because an
    // item exists.
    EXPECT_EQ(attr(scale, "scale"), "");
}

TEST_F(CSharedAttributeTest, TwoEditorsFollowOneChange)
{
    CEditor first, second;
    CSharedAttribute *a = nullptr, *b = nullptr;
    ASSERT_EQ(takeMessage(first.addShared(first.globalData, "drag-precision", "global", "drag-precision", "0.8",
                                          &a)),
              "");
    ASSERT_EQ(takeMessage(second.addShared(second.globalData, "drag-precision", "global", "drag-precision",
                                           "0.8", &b)),
              "");
    // Another object of the second editor follows the attribute through a brace reference.
    CObject* knob = add(second.ui, "knob");
    // The knob reads the second editor's shared attribute through a brace reference. After the
    // store changes it shows the new value too, once the queue is drained.
    setAttr(knob, "precision", "{*/ui.global-data.drag-precision drag-precision}", true);
    EXPECT_EQ(attr(knob, "precision"), "0.8");

    // One store write in the first editor reaches both editors' shared attributes and the knob in
    // one drain.
    EXPECT_EQ(a->storeValue(CString("0.5")), nullptr);
    drainHere();
    EXPECT_EQ(attr(a, "drag-precision"), "0.5");
    EXPECT_EQ(attr(b, "drag-precision"), "0.5");
    EXPECT_EQ(attr(knob, "precision"), "0.5");
}

TEST_F(CSharedAttributeTest, StoredTextIsNotExpandedAsBraceReferences)
{
    CEditor editor;
    CSharedAttribute* scale = nullptr;
    ASSERT_EQ(takeMessage(editor.addShared(editor.localData, "ui-scale", "local", "scale", "1.0", &scale)), "");
    setAttr(editor.ui, "secret", "42", true);
    EXPECT_EQ(scale->storeValue(CString("{/ui secret}")), nullptr);
    drainHere();
    // The stored text is set as written. The reference to ui's "secret" is not resolved.
    EXPECT_EQ(attr(scale, "scale"), "{/ui secret}");
}

TEST_F(CSharedAttributeTest, StoreThatCannotWriteLeavesTheAttributeAlone)
{
    releaseAppDataStores();
    // An empty Preferences folder gives stores that cannot write. storeValue still returns
    // nullptr, but no update is queued and the attribute keeps its default.
    platform::setPreferencesFolderOverride("");
    createAppDataStores("Brelmak", "Audio Plug-Ins", "Wendarium");
    CEditor editor;
    CSharedAttribute* scale = nullptr;
    ASSERT_EQ(takeMessage(editor.addShared(editor.localData, "ui-scale", "local", "scale", "1.0", &scale)), "");
    EXPECT_EQ(scale->storeValue(CString("2.0")), nullptr);
    EXPECT_EQ(drainHere(), 0);
    EXPECT_EQ(attr(scale, "scale"), "1.0");
}

TEST_F(CSharedAttributeTest, DestroyedOrUnlistenedSharedAttributeHearsNothing)
{
    CEditor editor;
    CSharedAttribute *a = nullptr, *b = nullptr;
    ASSERT_EQ(takeMessage(editor.addShared(editor.localData, "ui-scale", "local", "scale", "1.0", &a)), "");
    ASSERT_EQ(takeMessage(editor.addShared(editor.globalData, "ui-scale", "local", "scale", "1.0", &b)), "");
    const CString item("ui-scale");
    // Each shared attribute on the same item of the same store adds a listener, so two objects
    // give 2.
    EXPECT_EQ(getAppDataLocal()->listenerCount(getAppDataLocal()->getItemId(item)), 2);
    b->destroy();
    EXPECT_EQ(getAppDataLocal()->listenerCount(getAppDataLocal()->getItemId(item)), 1);
    // unlistenAll leaves the object alive but removes its listener. After that, a write to the
    // item queues nothing for it.
    a->unlistenAll();
    EXPECT_EQ(getAppDataLocal()->listenerCount(getAppDataLocal()->getItemId(item)), 0);
    CAppData::writeString(getAppDataLocal(), item, CString("3"), nullptr);
    EXPECT_EQ(drainHere(), 0);
    EXPECT_EQ(attr(a, "scale"), "1.0");
}

// --- Attribute doublers ---

TEST_F(CSharedAttributeTest, DoublerConfigurationErrors)
{
    CEditor editor;
    add(editor.ui, "a");
    struct Case {
        const char* target;
        const char* message;
        int resolved;
    };
    // resolved is the number of target paths kept after init. Blank or missing text is refused
    // with none. A target that cannot be found stops init after the paths before it were resolved.
    // Extra spaces only separate paths.
    const Case cases[] = {
        {"   ", "No target objects specified.", 0},
        {nullptr, "No target objects specified.", 0},
        {"ui.a ui.missing", "Target object 'ui.missing' not found.", 1},
        {"  ^.a   ui.a ", "", 2},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "d" + std::to_string(i++);
        auto* doubler = static_cast<CAttrDoubler*>(add(editor.ui, name.c_str(), "core:attr-doubler"));
        if (c.target != nullptr) setAttr(doubler, "target", c.target);
        EXPECT_EQ(takeMessage(doubler->init()), c.message) << name;
        EXPECT_EQ(doubler->getTargetPaths().count(), c.resolved) << name;
    }
}

TEST_F(CSharedAttributeTest, DoublerCopiesAfterItsTargetsAreResolvedAndOnEachChange)
{
    CEditor editor;
    CObject* panel = add(editor.ui, "panel");
    CObject* bar = add(panel, "bar");
    CObject* other = add(editor.ui, "other");
    // The doubler sits under bar, so "^^" reaches panel in the checks below, and "ui.other" names
    // the second target.
    auto* doubler = static_cast<CAttrDoubler*>(add(bar, "doubler", "core:attr-doubler"));
    setAttr(panel, "width", "120", true);
    setAttr(doubler, "target", "^^ ui.other");
    setAttr(doubler, "attr", "scroller-width");
    setAttr(doubler, "value", "{*/ui.panel width}");
    EXPECT_EQ(attr(panel, "scroller-width"), "");
    // After init alone nothing has been copied yet. The copy is checked after buildChilds.
    ASSERT_EQ(takeMessage(doubler->init()), "");
    ASSERT_EQ(takeMessage(doubler->buildChilds()), "");
    EXPECT_EQ(attr(panel, "scroller-width"), "120");
    EXPECT_EQ(attr(other, "scroller-width"), "120");
    // The followed attribute changes: the doubler copies again.
    setAttr(panel, "width", "80", true);
    EXPECT_EQ(attr(doubler, "value"), "80");
    EXPECT_EQ(attr(panel, "scroller-width"), "80");
    EXPECT_EQ(attr(other, "scroller-width"), "80");
}

TEST_F(CSharedAttributeTest, DoublerStopsAtTheFirstTargetThatRefuses)
{
    CEditor editor;
    add(editor.ui, "picky", "test:picky");
    CObject* second = add(editor.ui, "second");
    auto* doubler = static_cast<CAttrDoubler*>(add(editor.ui, "doubler", "core:attr-doubler"));
    setAttr(doubler, "target", "ui.picky ui.second");
    setAttr(doubler, "attr", "w");
    ASSERT_EQ(takeMessage(doubler->init()), "");
    // The refusal of the first target is returned to whoever set the value, and the copy stops
    // there.
    EXPECT_EQ(takeMessage(doubler->setAttrString(CString("value"), CString("7"), true)), "Width refused.");
    EXPECT_EQ(attr(second, "w"), "");
}

TEST_F(CSharedAttributeTest, DoublerReachesTargetsByPathAtEachCopy)
{
    CEditor editor;
    CObject* first = add(editor.ui, "first");
    CObject* second = add(editor.ui, "second");
    auto* doubler = static_cast<CAttrDoubler*>(add(editor.ui, "doubler", "core:attr-doubler"));
    setAttr(doubler, "target", "ui.first ui.second");
    setAttr(doubler, "attr", "v");
    ASSERT_EQ(takeMessage(doubler->init()), "");
    setAttr(doubler, "value", "1", true);
    EXPECT_EQ(attr(first, "v"), "1");
    // The first target goes away: the copy passes over it and still reaches the second.
    first->destroy();
    setAttr(doubler, "value", "2", true);
    EXPECT_EQ(attr(second, "v"), "2");
    // A new object under the old name is the target from now on.
    CObject* renewed = add(editor.ui, "first");
    setAttr(doubler, "value", "3", true);
    EXPECT_EQ(attr(renewed, "v"), "3");
    EXPECT_EQ(attr(second, "v"), "3");
}

// --- Registered names of the core's classes ---

TEST_F(CSharedAttributeTest, CoreClassesRegisterTheirNames)
{
    registerClasses();
    struct Case {
        const char* tag;
        std::vector<std::string> attrs;
        std::vector<std::string> events;  // "name" or "name(p)"
    };
    const Case cases[] = {
        {"core:attr-doubler", {"value"}, {"release-child-bridged(p)"}},
        {"core:object", {}, {"release-child-bridged(p)"}},
        {"core:shared-attribute", {}, {"release-child-bridged(p)", "update"}},
        {"core:timer", {"fps", "interval", "is-high-precision"}, {"release-child-bridged(p)"}},
        {"ui:param-data", {}, {"release-child-bridged(p)"}},
        {"ui:state-data", {}, {"release-child-bridged(p)"}},
        {"ui:textview-p", {}, {"release-child-bridged(p)"}},
    };
    for (const Case& c : cases) {
        const CCreatorEntry* entry = findCreator(CString(c.tag));
        ASSERT_NE(entry, nullptr) << c.tag;
        std::vector<std::string> attrs, events;
        // The names are collected in the order the meta's maps give them. Expected lists are
        // compared as vectors, so that order matters.
        for (auto& node : entry->classMeta->attrHandlers)
            attrs.push_back(str(node.key));
        for (auto& node : entry->classMeta->eventHandlers)
            events.push_back(str(node.key) + (node.value.takesParams ? "(p)" : ""));
        EXPECT_EQ(attrs, c.attrs) << c.tag;
        EXPECT_EQ(events, c.events) << c.tag;
    }
}

TEST_F(CSharedAttributeTest, CoreTagsCreateTheirClasses)
{
    CEditor editor;
    EXPECT_NE(dynamic_cast<CAttrDoubler*>(add(editor.ui, "d", "core:attr-doubler")), nullptr);
    EXPECT_NE(dynamic_cast<CSharedAttribute*>(add(editor.ui, "s", "core:shared-attribute")), nullptr);
    EXPECT_NE(dynamic_cast<CTimerQueued*>(add(editor.ui, "t", "core:timer")), nullptr);
    CCollectingConsole console;
    for (const char* tag : {"core:object", "ui:param-data", "ui:state-data", "ui:textview-p"}) {
        CObject* plain = add(editor.ui, "p", tag);
        // typeid on the dereferenced pointer gives the dynamic type. These tags must create
        // exactly CObject and not a subclass.
        EXPECT_EQ(typeid(*plain), typeid(CObject)) << tag;
    }
    // The console collects log lines made while these objects are created. It must stay empty.
    EXPECT_TRUE(console.lines.empty());  // plain objects made by a creator are not logged
}

}  // namespace qel
