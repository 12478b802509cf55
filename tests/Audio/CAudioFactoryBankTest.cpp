// The embedded factory bank against the product's own scheme: every item must load into the parameter its
// definition describes, with values inside the definition's range (a load would clamp them silently).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "Audio/CAudioParamDef.h"
#include "AudioParamTestSupport.h"
#include "PresetTestSupport.h"

namespace qel {
namespace {

using testing::str;
using testing::takeMessage;

class CAudioFactoryBankTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerResourceTable(gFactoryResourceTable);
        root = testing::loadProductSharedTree("SharedData.factorybank.compiled");
        ASSERT_NE(root, nullptr);
    }
    static void TearDownTestSuite() {
        testing::releaseProductSharedTree(root);
        releaseResourceMap();
    }

    static CObject* root;
};

CObject* CAudioFactoryBankTest::root = nullptr;

TEST_F(CAudioFactoryBankTest, EveryItemFitsItsDefinitionInTheProductScheme) {
    CAudioPresetBank bank;
    ASSERT_EQ(bank.loadFile(CString("FactoryROM.cbf")), nullptr);
    ASSERT_EQ(bank.getCount(), 14);
    std::set<std::string> checked, missing;
    for (int32_t i = 0; i < bank.getCount(); ++i) {
        const CAudioPreset* preset = bank.getPreset(i);
        for (const auto& node : preset->items) {
            CMemoryReader reader(node.value.data(), node.value.size());
            CString definition;
            ASSERT_EQ(reader.readString(definition), nullptr);
            auto* def = dynamic_cast<CAudioParamDef*>(root->findObject(definition));
            if (def == nullptr) {
                missing.insert(str(definition));
                continue;
            }
            const CAudioParamInfo& info = def->info;
            EXPECT_TRUE(info.isStorable) << str(definition);
            CAudioParamStorage store;
            store.reset(info.elementSize, info.dataType, info.isSingleGroup, info.isSingleElement);
            CErrorTrace* error = store.load(reader);
            ASSERT_EQ(error, nullptr) << str(preset->name) << " " << str(definition) << ": " << takeMessage(error);
            for (int32_t g = 0; g < store.getGroupCount(); ++g) {
                const double* values = store.getGroupValues(g);
                for (int32_t k = 0; k < store.getElementCount(g); ++k) {
                    const double lo = std::min(info.getMin(0), info.getMax(0));
                    const double hi = std::max(info.getMin(0), info.getMax(0));
                    EXPECT_TRUE(values[k] >= lo - 1e-12 && values[k] <= hi + 1e-12)
                        << str(preset->name) << " " << str(definition) << " group " << g << ": " << values[k];
                }
            }
            checked.insert(str(definition));
        }
    }
    // Every setting of the presets, the preset's name included, is defined by the scheme.
    EXPECT_EQ(checked.size(), 9u);
    EXPECT_TRUE(missing.empty());
}

}  // namespace
}  // namespace qel
