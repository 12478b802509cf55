// The application: start-up registration of class tables and resources, the shared tree, roots with their
// own event hubs, failures that are logged and cleaned up, and the unload order (the application finalised
// first, then the shared tree, while the class metas and the creator map still exist).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CClassMeta.h"
#include "Core/CEventHub.h"
#include "Core/CExitHandlers.h"
#include "Core/CFrameworkInit.h"
#include "Core/CObject.h"
#include "Core/OwnProcessTestSupport.h"
#include "Core/SchemeTestSupport.h"
#include "Core/TextTestSupport.h"

using namespace qel;
using qel::testing::Bytes;
using qel::testing::CCollectingConsole;
using qel::testing::Child;
using qel::testing::indexOf;
using qel::testing::Scheme;
using qel::testing::sizePrefixed;
using qel::testing::str;

namespace {

// The first line of a record (its message), freeing the record.
std::string takeMessage(CErrorTrace* error) {
    CString text;
    takeErrorText(error, text, false);
    return str(text);
}

// --- Schemes from a tree of nodes ---

struct CNode {
    std::string tag;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<CNode> children;
};

Bytes encodeNode(Scheme& scheme, const CNode& n) {
    std::vector<Child> children;
    for (const CNode& child : n.children) children.push_back({child.tag, child.name, encodeNode(scheme, child)});
    return scheme.plain(n.attrs, children);
}

// The resource's data: u32 size, then the compiled scheme of `root` (whose tag and name are unused).
Bytes resource(const CNode& root) {
    Scheme scheme;
    const Bytes node = encodeNode(scheme, root);
    return sizePrefixed(scheme.finish(node));
}

// --- Test classes and tables ---

// Reports at its destruction whether the registrations it was made from still exist.
class CProbe : public CObject {
public:
    ~CProbe() override {
        writeLogLinef("probe destroyed: creator %s, %d class metas",
                      findCreator(CString("test:probe")) != nullptr ? "present" : "gone", int(classMetaCount()));
    }
};

CObject* createProbe() { return createObject<CProbe>(); }
CObject* createOther() { return createObject<CObject>(); }

const CClassTableEntry kTableA[] = {
    {"core:object", &createPlainObject, &CObject::registerEvents},
    {"test:probe", &createProbe, &CObject::registerEvents},
    {"", nullptr, nullptr},
};
// Its second entry repeats a tag of table A: the table stops there.
const CClassTableEntry kTableB[] = {
    {"test:b1", &createOther, &CObject::registerEvents},
    {"core:object", &createOther, &CObject::registerEvents},
    {"test:b3", &createOther, &CObject::registerEvents},
    {"", nullptr, nullptr},
};
const CClassTableEntry kTableC[] = {
    {"test:c1", &createOther, &CObject::registerEvents},
    {"", nullptr, nullptr},
};
const CClassTableEntry* const kTables[] = {kTableA, kTableB, kTableC};

// The embedded schemes of the tests.
struct CTestResources {
    Bytes shared;
    Bytes root;
    Bytes broken;
    CResourceEntry table[4];

    CTestResources() {
        const CNode project{"core:object", "project", {{"app-name", "Wendarium"}, {"default-fps", "40"}}, {}};
        shared = resource(CNode{"", "", {}, {project, CNode{"test:probe", "probe", {}, {}}}});
        root = resource(CNode{"", "", {}, {CNode{"core:object", "panel", {{"width", "622"}}, {}}}});
        // A scheme cut short inside its string block.
        broken = shared;
        broken.resize(14);
        const uint32_t size = uint32_t(broken.size() - 4);
        for (int i = 0; i < 4; ++i) broken[size_t(i)] = uint8_t(size >> (8 * i));
        table[0] = {shared.data(), "SharedData.xml"};
        table[1] = {root.data(), "Root.xml"};
        table[2] = {broken.data(), "Broken.xml"};
        table[3] = {nullptr, nullptr};
    }
};

const CTestResources& resources() {
    static const CTestResources* r = new CTestResources();
    return *r;
}

CApplicationSetup setupWith(const char* sharedScheme) {
    CApplicationSetup setup;
    setup.classTables = kTables;
    setup.classTableCount = 3;
    setup.resourceTable = resources().table;
    setup.sharedScheme = sharedScheme;
    return setup;
}

// Each test starts and ends the framework, so it runs in a process of its own.
class CApplicationTest : public qel::testing::COwnProcessTest {
protected:
    void setUpInOwnProcess() override {
        CFrameworkCoreSetup core;
        core.buildInfo = "_bundle-id=com.brelmak.test";
        core.maker = "Brelmak";
        core.group = "Audio Plug-Ins";
        core.product = "WendariumTest";
        initFrameworkCore(core);
        registerExitHandler("shared tree", &destroySharedObject);
    }
    void tearDownInOwnProcess() override {
        registerExitHandler("application", &finalizeApplication);
        runExitHandlers();
    }
};

TEST_F(CApplicationTest, InitRegistersTablesResourcesAndTheSharedTree) {
    inOwnProcess([&] {
        CCollectingConsole console;
        EXPECT_EQ(startApplication(setupWith("SharedData.xml")), nullptr);
        ASSERT_NE(getApplication(), nullptr);
        ASSERT_FALSE(console.lines.empty());
        EXPECT_EQ(console.lines[0], "Initializing application...");

        // Table B stopped at its duplicate; the first registration of the tag stands; table C went on.
        EXPECT_GE(indexOf(console, "Creator for 'core:object' has already been registered."), 0);
        ASSERT_NE(findCreator(CString("core:object")), nullptr);
        EXPECT_EQ(findCreator(CString("core:object"))->creator, &createPlainObject);
        EXPECT_NE(findCreator(CString("test:b1")), nullptr);
        EXPECT_EQ(findCreator(CString("test:b3")), nullptr);
        EXPECT_NE(findCreator(CString("test:c1")), nullptr);
        EXPECT_EQ(classMetaCount(), 5);  // one per entry tried: A's two, B's two, C's one

        EXPECT_NE(findEventHandler(&defaultClassMeta().eventHandlers, CString("release-child-bridged")), nullptr);
        EXPECT_NE(findResource(CString("Root.xml")), nullptr);

        CObject* shared = getSharedObject();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->eventHub, nullptr);  // the shared tree has no hub
        EXPECT_EQ(shared->hubObjectId, -1);
        CObject* project = shared->findObject(CString("project"));
        ASSERT_NE(project, nullptr);
        EXPECT_EQ(str(project->getAttrString("app-name")), "Wendarium");
        EXPECT_EQ(project->getAttrInt("default-fps"), 40);
        EXPECT_NE(dynamic_cast<CProbe*>(shared->findObject(CString("probe"))), nullptr);
        EXPECT_GE(indexOf(console, "loadXMLData \"SharedData.xml\" init time:"), 0);
    });
}

TEST_F(CApplicationTest, UnloadFinalisesThenDestroysTheSharedTreeBeforeTheRegistries) {
    inOwnProcess([&] {
        ASSERT_EQ(startApplication(setupWith("SharedData.xml")), nullptr);
        registerExitHandler("application", &finalizeApplication);
        CCollectingConsole console;
        runExitHandlers();

        const int finalized = indexOf(console, "Finalizing application...");
        const int destroyed = indexOf(console, "probe destroyed:");
        ASSERT_GE(finalized, 0);
        ASSERT_GE(destroyed, 0);
        EXPECT_LT(finalized, destroyed);
        EXPECT_EQ(console.lines[size_t(destroyed)], "probe destroyed: creator present, 5 class metas");

        EXPECT_EQ(getApplication(), nullptr);
        EXPECT_EQ(getSharedObject(), nullptr);
        EXPECT_EQ(findCreator(CString("core:object")), nullptr);
        EXPECT_EQ(classMetaCount(), 0);
        EXPECT_EQ(findResource(CString("SharedData.xml")), nullptr);
        EXPECT_EQ(getAppDataLocal(), nullptr);
        EXPECT_EQ(defaultClassMeta().eventHandlers.count(), 0);
        setUpInOwnProcess();  // the tear-down runs the (now fresh) handlers again
    });
}

TEST_F(CApplicationTest, FailedSharedSchemeIsLoggedAndLeavesASharedRoot) {
    inOwnProcess([&] {
        for (const char* name : {"Broken.xml", "Missing-scheme.xml"}) {
            CCollectingConsole console;
            EXPECT_EQ(startApplication(setupWith(name)), nullptr) << name;
            EXPECT_NE(getApplication(), nullptr);
            ASSERT_NE(getSharedObject(), nullptr) << name;
            EXPECT_GT(console.lines.size(), 1u) << name;  // the record's lines follow "Initializing application..."
            EXPECT_LT(indexOf(console, "loadXMLData"), 0) << name;

            // Roots can still be made.
            CObject* root = nullptr;
            EXPECT_EQ(CApplication::initRootObject(root, CString()), nullptr);
            ASSERT_NE(root, nullptr);
            root->destroy();

            finalizeApplication();
            destroySharedObject();
            releaseCreatorMap();
            releaseClassMetas();
        }
    });
}

TEST_F(CApplicationTest, SecondSharedObjectIsRefusedAndTheFirstStays) {
    inOwnProcess([&] {
        ASSERT_EQ(CApplication::initSharedObject(CString()), nullptr);
        CObject* shared = getSharedObject();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->initState, 3);  // an empty scheme name: the three phases ran on the empty root
        EXPECT_EQ(takeMessage(CApplication::initSharedObject(CString("SharedData.xml"))),
                  "Shared object already exists.\n");
        EXPECT_EQ(getSharedObject(), shared);
        EXPECT_EQ(shared->childCount, 0);
    });
}

TEST_F(CApplicationTest, RootWithoutSharedObjectIsRefused) {
    inOwnProcess([&] {
        CObject* sentinel = reinterpret_cast<CObject*>(uintptr_t(0x10));
        CObject* root = sentinel;
        EXPECT_EQ(takeMessage(CApplication::initRootObject(root, CString())), "No shared object created.\n");
        EXPECT_EQ(root, sentinel);
    });
}

TEST_F(CApplicationTest, EmptyRootsGetTheirOwnConsecutiveHubs) {
    inOwnProcess([&] {
        ASSERT_EQ(CApplication::initSharedObject(CString()), nullptr);
        CObject* first = nullptr;
        CObject* second = nullptr;
        ASSERT_EQ(CApplication::initRootObject(first, CString()), nullptr);
        ASSERT_EQ(CApplication::initRootObject(second, CString()), nullptr);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        for (CObject* root : {first, second}) {
            EXPECT_EQ(root->root, root);
            EXPECT_EQ(root->parent, nullptr);
            ASSERT_NE(root->eventHub, nullptr);
            EXPECT_EQ(root->hubObjectId, 0);  // the root is the first object of its hub
            EXPECT_EQ(root->initState, 3);
            EXPECT_EQ(root->getFullName().length, 0);
        }
        EXPECT_EQ(second->getEventHubId(), first->getEventHubId() + 1);
        // Paths from a root reach the shared tree.
        EXPECT_EQ(first->findObject(CString("shared::")), getSharedObject());
        first->destroy();
        second->destroy();
    });
}

TEST_F(CApplicationTest, RootFromSchemeOrDestroyedOnFailure) {
    inOwnProcess([&] {
        ASSERT_EQ(startApplication(setupWith("SharedData.xml")), nullptr);
        CObject* root = nullptr;
        ASSERT_EQ(CApplication::initRootObject(root, CString("Root.xml")), nullptr);
        ASSERT_NE(root, nullptr);
        CObject* panel = root->findObject(CString("panel"));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getAttrInt("width"), 622);
        EXPECT_EQ(panel->eventHub, root->eventHub);
        EXPECT_EQ(str(root->findObject(CString("shared::project"))->getAttrString("app-name")), "Wendarium");
        root->destroy();

        // A failed root is destroyed (the sanitizer build would report it otherwise) and the out argument kept.
        for (const char* name : {"Broken.xml", "Missing-root.xml"}) {
            CObject* failed = nullptr;
            CErrorTrace* error = CApplication::initRootObject(failed, CString(name));
            EXPECT_NE(error, nullptr) << name;
            freeErrorTrace(error);
            EXPECT_EQ(failed, nullptr) << name;
        }
    });
}

}  // namespace
