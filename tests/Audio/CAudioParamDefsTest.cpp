// The small scheme objects around parameters: allocation, remap and shared-storage definitions, and the
// filter generator arrays.
#include <gtest/gtest.h>

#include "Core/ClassTableTestSupport.h"
#include "Audio/CAudioParamAllocDefs.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "ParamRuntimeTestSupport.h"

using namespace qel;
using namespace qel::testing;

namespace {

// A generator that describes no filter: the array only needs something of the generator class to name.
class CFlatFilterGen : public CAudioFilterGen {
public:
    int32_t generate(CFilterSectionList&, const CFilterGenInput&, int32_t, double) override { return 0; }
};

const CClassTableEntry kGenTable[] = {
    {"test:fltgen-array", &createObject<CAudioFilterGenArray>, &CObject::registerEvents},
    {"test:fltgen-item", &createObject<CAudioFilterGenArrayItem>, &CObject::registerEvents},
    {"test:fltgen", &createObject<CFlatFilterGen>, &CObject::registerEvents},
    {nullptr, nullptr, nullptr},
};

class CDefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            registerRuntimeClassesOnce();
            EXPECT_EQ(qel::testing::registerClassTableOnce(kGenTable), nullptr);
            return true;
        }();
        (void)registered;
    }
    std::string build(const char* tag, std::initializer_list<std::pair<const char*, const char*>> attrs,
                      CObject** out = nullptr, CObject* parent = nullptr) {
        return takeMessage(buildChild(parent ? parent : instance.root, tag, "d", attrs, out));
    }
    // A remap definition with "content" children holding the given texts.
    std::string remap(const char* orig, const char* renamed, std::vector<const char*> contents,
                      CAudioParamRemapDef** out) {
        CObject* object = nullptr;
        EXPECT_EQ(instance.root->addChild(object, CString("audio:param-remap"), CString("r"), false), nullptr);
        *out = dynamic_cast<CAudioParamRemapDef*>(object);
        EXPECT_EQ(object->setAttrString(CString("orig"), CString(orig), false), nullptr);
        EXPECT_EQ(object->setAttrString(CString("new"), CString(renamed), false), nullptr);
        EXPECT_EQ(object->init(), nullptr);
        EXPECT_EQ(object->buildChilds(), nullptr);
        for (const char* text : contents) {
            CObject* content = nullptr;
            EXPECT_EQ(object->addChild(content, CString("content"), CString("content"), false), nullptr);
            EXPECT_EQ(content->setAttrString(CString("value"), CString(text), true), nullptr);
        }
        return takeMessage(object->initChilds());
    }
    static std::vector<std::string> pairs(const CAudioParamRemapDef* def) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < def->pairCount; ++i) out.push_back(str(def->pairs[i]->from) + "=" + str(def->pairs[i]->to));
        return out;
    }
    CTestInstance instance;
};

}  // namespace

TEST_F(CDefsTest, AllocationDefinition) {
    CObject* object = nullptr;
    EXPECT_EQ(build("audio:param-alloc", {{"param-name", "band-count"}, {"use-all-groups", "true"}}, &object), "");
    auto* def = dynamic_cast<CAudioParamAllocDef*>(object);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->index, 0);
    EXPECT_TRUE(def->useAllGroups);
    EXPECT_FALSE(def->useAllElements);
    EXPECT_EQ(build("audio:param-alloc", {{"param-name", "gain"}, {"index", "-2"}}),
              "Invalid parameter's 'gain' index '-2' specified.");
    EXPECT_EQ(build("audio:param-alloc", {{"index", "1"}}), "Invalid parameter name specified.");
}

TEST_F(CDefsTest, RemapTexts) {
    CAudioParamRemapDef* def = nullptr;
    EXPECT_EQ(remap("", "", {"group-solo = ^io-params.channel-group-solo;"}, &def), "");
    EXPECT_EQ(pairs(def), std::vector<std::string>{"group-solo=^io-params.channel-group-solo"});
    def->destroy();
    EXPECT_EQ(remap("a", "b", {"c=d e=f", "", "g=h;;i=j"}, &def), "");
    EXPECT_EQ(pairs(def), (std::vector<std::string>{"a=b", "c=d", "e=f", "g=h", "i=j"}));
    def->destroy();
    EXPECT_EQ(remap("", "", {"enable = ^bypass-enable"}, &def), "Invalid remapping string 'enable = ^bypass-enable' defined.");
    def->destroy();
    EXPECT_EQ(remap("", "", {"a=b=c;"}, &def), "Invalid remapping string 'a=b=c;' defined.");
    def->destroy();
    EXPECT_EQ(remap("", "", {}, &def), "No remappings defined.");
    def->destroy();
}

TEST_F(CDefsTest, SharedStorageDefinition) {
    createAppDataStores("Brelmak", "Audio Plug-Ins", "Wendarium");
    CObject* object = nullptr;
    EXPECT_EQ(build("audio:param-shared-storage",
                    {{"param", "meter-rmstime"}, {"data-name", "integration-time"}, {"storage-type", "group"}},
                    &object),
              "");
    auto* def = dynamic_cast<CAudioParamSharedStorage*>(object);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->store, getAppDataGroup());
    EXPECT_EQ(str(def->dataName), "integration-time");
    EXPECT_EQ(build("audio:param-shared-storage", {{"param", "p"}, {"data-name", "x"}, {"storage-type", "Local"}}),
              "Invalid storage type \"Local\" specified.");
    EXPECT_EQ(build("audio:param-shared-storage", {{"param", "p"}, {"storage-type", "local"}}),
              "Invalid shared data name specified.");
    EXPECT_EQ(build("audio:param-shared-storage", {{"data-name", "x"}, {"storage-type", "local"}}),
              "Invalid parameter name specified.");
    releaseAppDataStores();
}

TEST_F(CDefsTest, FilterGeneratorArray) {
    CObject* gen0 = nullptr;
    CObject* gen1 = nullptr;
    ASSERT_EQ(buildChild(instance.root, "test:fltgen", "g0", {}, &gen0), nullptr);
    ASSERT_EQ(buildChild(instance.root, "test:fltgen", "g1", {}, &gen1), nullptr);
    CObject* arrayObject = nullptr;
    ASSERT_EQ(instance.root->addChild(arrayObject, CString("test:fltgen-array"), CString("arr"), false), nullptr);
    auto* array = dynamic_cast<CAudioFilterGenArray*>(arrayObject);
    ASSERT_EQ(array->init(), nullptr);
    ASSERT_EQ(array->buildChilds(), nullptr);
    const struct {
        const char* gen;
        const char* index;
    } items[] = {{"^^g0", "0"}, {"^^g0", "2"}, {"^^g1", "2"}, {"^^g1", "-1"}};
    for (const auto& item : items)
        EXPECT_EQ(buildChild(array, "test:fltgen-item", "item", {{"fltgen", item.gen}, {"index", item.index}}), nullptr);
    ASSERT_EQ(array->initChilds(), nullptr);
    EXPECT_EQ(array->itemCount, 3);
    EXPECT_EQ(array->getFilterGen(0), gen0);
    EXPECT_EQ(array->getFilterGen(1), nullptr);
    EXPECT_EQ(array->getFilterGen(2), gen1);
    EXPECT_EQ(array->getFilterGen(-1), nullptr);
    EXPECT_EQ(array->getFilterGen(3), nullptr);
    EXPECT_EQ(takeMessage(buildChild(instance.root, "test:fltgen-item", "lost", {{"fltgen", "g0"}})),
              "CAudioFilterGenArray class parent expected.");
    EXPECT_NE(takeMessage(buildChild(array, "test:fltgen-item", "bare", {})).find("'fltgen' cannot be empty"),
              std::string::npos);
}
