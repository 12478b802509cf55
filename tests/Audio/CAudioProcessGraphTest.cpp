// The product's graph built from its own shared scheme: the processes of "plugin.modMain" and of each copy of
// "modWendarium", the links between them, the rewiring when group solo or a meter display is switched, and
// the hand-back of every buffer over many blocks. Module tags whose classes these tests do not register are
// played by a pass-through terminal, so the signal at the output equals the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "Audio/CAudioParamCollector.h"
#include "Core/OwnProcessTestSupport.h"
#include "ProcessTestSupport.h"

namespace qel {
namespace {

using testing::CTestFeeder;
using testing::CTestGraphInstance;
using testing::CTestSink;
using testing::str;

// The graph of the product's definitions with the plain processes of this program's test classes: another
// suite registers the product's modules and container processes, which make a different graph, so each
// test runs in a process of its own.
class ProductGraph : public testing::COwnProcessTest {
protected:
    void setUpInOwnProcess() override {
        testing::registerProcessClassesOnce(testing::CModuleClasses::kStandIns);
        root = testing::loadProductSharedTree("SharedData.graph.compiled");
        ASSERT_NE(root, nullptr);
        graph = std::make_unique<testing::CTestMainGraph>(root);
        ASSERT_NE(graph->container, nullptr);
        instance = &graph->instance;
        container = graph->container;
        feeder = graph->feeder.get();
        // With no group soloed the scheme keeps the group-solo stage out of the chain; these tests start
        // with it in, as while some group is soloed.
        setParam("plugin.modMain.group-solo-bypass", 0.0);
    }
    void tearDownInOwnProcess() override {
        graph.reset();
        testing::releaseProductSharedTree(root);
    }

    // A parameter of the instance set to one value and delivered as at the start of a block.
    void setParam(const char* fullName, double value) {
        CAudioParam* param = instance->collector->getParam(CString(fullName));
        if (param->info == nullptr) {
            infos.push_back(testing::makeInfo(fullName, {0.0}, 0.0, 1.0));
            CAudioParamLock lock(param, nullptr);
            CAudioParamChangeContext changeContext;
            param->setInfo(infos.back().get(), &lock, changeContext);
        }
        testing::setGroup(param, 0, {value});
        instance->deliver();
    }

    static std::string shortName(const CAudioProcessBase* p) {
        const std::string full = str(*p->fullName);
        return full.substr(full.rfind('.') + 1);
    }
    std::vector<std::string> running() const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < container->runCount(); ++i) names.push_back(shortName(container->runAt(i)));
        return names;
    }
    // "source/srcPort>dstPort" for every link of a list ("*" for the container's input).
    static std::set<std::string> links(const CAudioProcess::CLinkList& list) {
        std::set<std::string> out;
        for (int32_t i = 0; i < list.count; ++i) {
            const CAudioProcess::CLinkRef& ref = list.items[i];
            const std::string source = ref.source == nullptr ? "*" : str(ref.source->definition->getShortName());
            out.insert(source + "/" + std::to_string(ref.srcPort) + ">" + std::to_string(ref.dstPort));
        }
        return out;
    }
    std::set<std::string> linksInto(CAudioProcess* c, const char* child) const {
        CAudioProcess::CChild* record = c->findChild(CString(child));
        EXPECT_NE(record, nullptr) << child;
        return record != nullptr ? links(record->inputLinks) : std::set<std::string>{};
    }
    void runBlocks(int count, int32_t n = 64) {
        for (int i = 0; i < count; ++i) graph->block(n);
    }
    // Each process after every process it takes input from.
    void expectOrderFollowsLinks() {
        std::map<std::string, int> at;
        const auto order = running();
        for (size_t i = 0; i < order.size(); ++i) at[order[i]] = int(i);
        for (const auto& [child, position] : at)
            for (const std::string& link : linksInto(container, child.c_str())) {
                const std::string source = link.substr(0, link.find('/'));
                if (source != "*") EXPECT_LT(at.at(source), position) << source << " -> " << child;
            }
    }

    static double signal(int32_t channel, int64_t s) { return testing::CTestMainGraph::signal(channel, s); }

    static CObject* root;
    std::unique_ptr<testing::CTestMainGraph> graph;
    CTestGraphInstance* instance = nullptr;
    CAudioProcess* container = nullptr;
    CTestFeeder* feeder = nullptr;
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
};

CObject* ProductGraph::root = nullptr;

TEST_F(ProductGraph, ProcessesAndLinksOfTheMainChain) {
    inOwnProcess([&] {
        // No editor watches the meters: they do not run.
        runBlocks(1);
        std::vector<std::string> order = running();
        std::vector<std::string> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"modBypass", "modDualMono", "modGroupSolo", "modOutGain",
                                                    "modWendarium"}));
        // An editor watches both.
        setParam("plugin.modMain.modMeterOut-enable", 1.0);
        setParam("plugin.modMain.modMeterIODiff-enable", 1.0);
        runBlocks(1);
        order = running();
        sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"modBypass", "modDualMono", "modGroupSolo", "modMeterIODiff",
                                                    "modMeterOut", "modOutGain", "modWendarium"}));
        expectOrderFollowsLinks();
        using S = std::set<std::string>;
        EXPECT_EQ(linksInto(container, "modDualMono"), (S{"*/0>0"}));
        EXPECT_EQ(linksInto(container, "modWendarium"), (S{"modDualMono/0>0"}));
        EXPECT_EQ(linksInto(container, "modOutGain"), (S{"modWendarium/0>0"}));
        EXPECT_EQ(linksInto(container, "modGroupSolo"), (S{"modOutGain/0>0"}));
        EXPECT_EQ(linksInto(container, "modBypass"), (S{"modGroupSolo/0>0", "modDualMono/0>1"}));
        EXPECT_EQ(linksInto(container, "modMeterOut"), (S{"modOutGain/0>0"}));
        EXPECT_EQ(linksInto(container, "modMeterIODiff"), (S{"modOutGain/0>0", "modDualMono/0>1"}));
        EXPECT_EQ(links(container->outputLinkList()), (S{"modBypass/0>0"}));
        // Nodes never become processes.
        for (const char* node : {"modInputNode", "modPreUpsampler", "modMainPre", "modPostDownsampler"})
            EXPECT_EQ(container->findChild(CString(node))->process, nullptr) << node;

        // Inside a copy of the spatial process.
        auto* spatial = dynamic_cast<CAudioProcess*>(container->findChild(CString("modWendarium"))->process);
        ASSERT_NE(spatial, nullptr);
        EXPECT_EQ(linksInto(spatial, "modDiffusor"), (S{"*/0>0"}));
        EXPECT_EQ(linksInto(spatial, "modMidSide"), (S{"modDiffusor/0>0"}));
        EXPECT_EQ(linksInto(spatial, "modMasterDryMix"), (S{"modMidSide/0>0", "*/0>1"}));
        EXPECT_EQ(links(spatial->outputLinkList()), (S{"modMasterDryMix/0>0"}));
        EXPECT_EQ(spatial->runCount(), 3);
        EXPECT_EQ(str(*spatial->runAt(0)->fullName), "plugin.modMain.modWendarium.modDiffusor");

        // The pass-through stand-ins deliver the input unchanged at the output.
        runBlocks(3, 100);
        ASSERT_EQ(graph->output.received[0].size(), size_t(feeder->position));
        for (int64_t s = 0; s < feeder->position; ++s) {
            ASSERT_EQ(graph->output.received[0][s], signal(0, s)) << s;
            ASSERT_EQ(graph->output.received[1][s], signal(1, s)) << s;
        }
    });
}

TEST_F(ProductGraph, GroupSoloAndMeterDisplaysRewireTheChain) {
    inOwnProcess([&] {
        // The meters start switched off; an editor watching both turns them on.
        setParam("plugin.modMain.modMeterOut-enable", 1.0);
        setParam("plugin.modMain.modMeterIODiff-enable", 1.0);
        runBlocks(2);
        CAudioProcessBase* groupSolo = container->findChild(CString("modGroupSolo"))->process;
        setParam("plugin.modMain.group-solo-bypass", 1.0);
        runBlocks(1);
        using S = std::set<std::string>;
        EXPECT_EQ(linksInto(container, "modBypass"), (S{"modOutGain/0>0", "modDualMono/0>1"}));
        auto order = running();
        EXPECT_EQ(std::count(order.begin(), order.end(), "modGroupSolo"), 0);
        expectOrderFollowsLinks();

        setParam("plugin.modMain.group-solo-bypass", 0.0);
        setParam("plugin.modMain.modMeterOut-enable", 0.0);
        runBlocks(1);
        EXPECT_EQ(linksInto(container, "modBypass"), (S{"modGroupSolo/0>0", "modDualMono/0>1"}));
        EXPECT_EQ(container->findChild(CString("modGroupSolo"))->process, groupSolo);
        order = running();
        EXPECT_EQ(std::count(order.begin(), order.end(), "modGroupSolo"), 1);
        EXPECT_EQ(std::count(order.begin(), order.end(), "modMeterOut"), 0);
        EXPECT_EQ(std::count(order.begin(), order.end(), "modMeterIODiff"), 1);
        expectOrderFollowsLinks();

        setParam("plugin.modMain.modMeterIODiff-enable", 0.0);
        runBlocks(1);
        order = running();
        EXPECT_EQ(std::count(order.begin(), order.end(), "modMeterIODiff"), 0);
        EXPECT_TRUE(linksInto(container, "modMeterIODiff").empty());

        setParam("plugin.modMain.modMeterOut-enable", 1.0);
        setParam("plugin.modMain.modMeterIODiff-enable", 1.0);
        runBlocks(1);
        EXPECT_EQ(running().size(), 7u);
        // The signal is never interrupted by the rewiring.
        runBlocks(2);
        for (int64_t s = 0; s < feeder->position; ++s) ASSERT_EQ(graph->output.received[0][s], signal(0, s)) << s;
    });
}

TEST_F(ProductGraph, EveryBufferComesBackInEveryBlock) {
    inOwnProcess([&] {
        const int32_t sizes[] = {64, 512, 1, 333, 128, 7, 480, 256};
        runBlocks(2);
        int32_t expected = -1;
        for (int round = 0; round < 20; ++round)
            for (int32_t n : sizes) {
                graph->block(n);
                // After the block nothing holds a buffer: every one is back on a free list, and from the first
                // round on their number no longer grows.
                const int32_t free = instance->freeBuffers();
                double* probe = instance->pool()->acquireBuffer(int64_t(n) * 8);
                const bool fromList = instance->freeBuffers() == free - 1;
                CAudioBufferPool::releaseBuffer(probe);
                EXPECT_TRUE(fromList) << n;
                if (round == 1 && expected < 0) expected = free;
                if (round >= 2) EXPECT_LE(free, expected);
            }
    });
}

}  // namespace
}  // namespace qel
