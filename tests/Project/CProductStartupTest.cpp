// The product's start-up and shutdown in a test process: the order of the start-up steps, the shared tree
// built from the embedded compiled "SharedData.xml", a root with its own event hub, a clean shutdown that
// leaves nothing behind, and a second start in the same process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CClassMeta.h"
#include "Core/CEventBridge.h"
#include "Core/CEventHub.h"
#include "Core/CExitHandlers.h"
#include "Core/CModuleInfo.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CSchemeData.h"
#include "Core/TextTestSupport.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/CSanitizerBuild.h"
#include "Project/CClassTables.h"
#include "Project/CProductInit.h"

#if defined(QEL_ASAN_BUILD)
#include <cstddef>
// The sanitizer runtime's count of bytes in live heap blocks.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define QEL_TEST_COUNTS_HEAP 1
#endif

using namespace qel;
using qel::testing::CCollectingConsole;
using qel::testing::indexOf;
using qel::testing::str;

namespace {

TEST(CProductStartup, StepsAreRegisteredInConstructionOrder) {
    const uint64_t before = platform::monotonicNanos();
    frameworkStaticInit();
    // The first step, which needs no exit handler: timing lines count from the moment of the load.
    EXPECT_GE(getModuleStartNanos(), before);
    EXPECT_LE(getModuleStartNanos(), platform::monotonicNanos());
    EXPECT_GE(getProcessorCount(), 1);
    std::vector<std::string> names;
    for (int32_t i = 0; i < exitHandlerCount(); ++i) names.emplace_back(exitHandlerName(i));
    frameworkShutdown();
    // Unload runs these from the last to the first: the application is finalised first, the shared tree
    // destroyed next, and the allocator's memory handed back near the very end.
    const std::vector<std::string> expected = {
        "seed source",  "pooled allocator", "benchmark slots",          "build information",
        "bundle paths", "module names",     "idle threads",             "resource map",
        "application data stores", "default class meta", "creator map", "class metas",
        "FFT plan pool", "idle resamplers", "diffusor worker", "export slot manager", "shared tree", "application",
    };
    EXPECT_EQ(names, expected);
    EXPECT_EQ(exitHandlerCount(), 0);
}

TEST(CProductStartup, BuildsTheSharedTreeAndARootThenShutsDownCleanly) {
    CCollectingConsole console;
    frameworkStaticInit();
    ASSERT_NE(getApplication(), nullptr);
    EXPECT_EQ(indexOf(console, "Initializing application..."), 0);
    EXPECT_GE(indexOf(console, "loadXMLData \"SharedData.xml\" init time:"), 0);
    // Nothing failed: no error record (whose context lines read "path( line )") reached the log. Tags whose
    // classes are not built yet make plain objects and say so; that is no failure.
    for (const std::string& line : console.lines) EXPECT_EQ(line.find("( "), std::string::npos) << line;

    EXPECT_EQ(str(getBuildInfo("_bundle-id")), "com.brelmak.vst3.Wendarium");
    EXPECT_EQ(str(getModuleNames().product), "Wendarium");
    EXPECT_NE(getAppDataGlobal(), nullptr);
    EXPECT_NE(getAppDataGroup(), nullptr);
    EXPECT_NE(getAppDataLocal(), nullptr);
    EXPECT_NE(findResource(CString("SharedData.xml")), nullptr);

    CObject* shared = getSharedObject();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->eventHub, nullptr);
    CObject* project = shared->findObject(CString("project"));
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(str(project->getAttrString("app-name")), "Wendarium");
    EXPECT_EQ(project->getAttrInt("default-fps"), 40);
    EXPECT_EQ(project->getAttrInt("window-width"), 622);
    EXPECT_EQ(project->getAttrInt("window-height"), 540);

    CObject* root = nullptr;
    ASSERT_EQ(CApplication::initRootObject(root, CString()), nullptr);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->eventHub, nullptr);
    EXPECT_EQ(root->findObject(CString("shared::project")), project);
    CObject* child = nullptr;
    ASSERT_EQ(root->createChild(child, CString("core:object"), CString("instance"), false), nullptr);
    EXPECT_EQ(child->eventHub, root->eventHub);
    EXPECT_EQ(child->hubObjectId, 1);
    root->destroy();

    console.lines.clear();
    frameworkShutdown();
    EXPECT_GE(indexOf(console, "Finalizing application..."), 0);
    EXPECT_EQ(getApplication(), nullptr);
    EXPECT_EQ(getSharedObject(), nullptr);
    EXPECT_EQ(getAppDataLocal(), nullptr);
    EXPECT_EQ(findCreator(CString("core:object")), nullptr);
    EXPECT_EQ(classMetaCount(), 0);
    EXPECT_EQ(findResource(CString("SharedData.xml")), nullptr);
    EXPECT_EQ(getBuildInfoMap().count(), 0);
    EXPECT_EQ(exitHandlerCount(), 0);
}

TEST(CProductStartup, EveryTagOfTheClassTablesIsRegisteredOnceInOrder) {
    std::vector<std::string> all;
    for (const CClassTableEntry* table : gClassTables) {
        std::string previous;
        for (const CClassTableEntry* row = table; row->creator != nullptr; ++row) {
            EXPECT_LT(previous, std::string(row->tag)) << "table not sorted at " << row->tag;
            previous = row->tag;
            all.emplace_back(row->tag);
        }
    }
    frameworkStaticInit();
    EXPECT_EQ(classMetaCount(), int32_t(all.size()));  // no table stopped early
    for (const std::string& tag : all) {
        const CCreatorEntry* entry = findCreator(CString(tag.c_str()));
        ASSERT_NE(entry, nullptr) << tag;
        CObject* object = entry->creator();
        ASSERT_NE(object, nullptr) << tag;
        // Only the classes whose purpose is a thread's event bridge open one when they are made.
        EXPECT_EQ(object->hasNoBridge, dynamic_cast<CObjectEventBridgeHandler*>(object) == nullptr) << tag;
        EXPECT_EQ(object->parent, nullptr) << tag;
        object->destroy();
        // Every class meta answers the deferred release.
        EXPECT_NE(findEventHandler(&entry->classMeta->eventHandlers, CString("release-child-bridged")), nullptr)
            << tag;
    }
    frameworkShutdown();
}

TEST(CProductStartup, StartsAgainAfterShutdownWithoutLeaving) {
    // A first cycle sets up what lives for the whole process (the log sink, the hub registry).
    frameworkStaticInit();
    frameworkShutdown();
#ifdef QEL_TEST_COUNTS_HEAP
    const size_t before = __sanitizer_get_current_allocated_bytes();
#endif
    frameworkStaticInit();
    EXPECT_NE(getSharedObject(), nullptr);
    CObject* root = nullptr;
    ASSERT_EQ(CApplication::initRootObject(root, CString()), nullptr);
    root->destroy();
    frameworkShutdown();
#ifdef QEL_TEST_COUNTS_HEAP
    // Every block of the start-up is given back by the shutdown (the sanitizer build serves the pool from
    // the heap, so this counts pooled blocks too).
    EXPECT_EQ(__sanitizer_get_current_allocated_bytes(), before);
#endif
    EXPECT_EQ(getSharedObject(), nullptr);
}

TEST(CProductStartup, WrapperHooksDoNothing) {
    EXPECT_EQ(onWrapperCreate(), nullptr);
    onWrapperDestroy();
}

}  // namespace
