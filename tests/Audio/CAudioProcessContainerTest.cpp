// Containers built from small definitions: the automatic chain through nodes, out-of-order and prototype
// children, children not fed from the input, refused set-ups, and link cycles, which are reported and never
// loop, run or leak.
#include <gtest/gtest.h>

#include <algorithm>

#include "Audio/CAudioParamAllocDefs.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/Processes/CAudioProcessLinkDef.h"
#include "ProcessTestSupport.h"

namespace qel {
namespace {

using testing::CTestFeeder;
using testing::CTestGraphInstance;
using testing::CTestSink;
using testing::str;

struct Row {
    const char* tag;
    const char* name;
    std::vector<std::pair<const char*, const char*>> attrs;
};

class Container : public ::testing::Test {
protected:
    void SetUp() override { testing::registerProcessClassesOnce(); }

    // A container definition with the given children and links (rows of tag, name, attributes).
    CAudioProcessDef* makeDef(std::vector<std::pair<const char*, const char*>> attrs, std::vector<Row> rows) {
        CObject* def = testing::buildDef(instance.root, "audio:process-def", ("c" + std::to_string(++serial)).c_str(),
                                         attrs);
        for (const Row& row : rows) testing::finishDef(testing::buildDef(def, row.tag, row.name, row.attrs));
        testing::finishDef(def);
        return dynamic_cast<CAudioProcessDef*>(def);
    }

    // Makes the container's process; returns the set-up error text ("" when none).
    std::string make(CAudioProcessDef* def) {
        CAudioProcessBase* process = nullptr;
        CErrorTrace* error = def->createProcess(process, name, &instance.context, 0, 0, instance.pool(), false, false);
        main.reset(process);
        container = dynamic_cast<CAudioProcess*>(process);
        return error == nullptr ? "" : testing::takeMessage(error);
    }
    void run(int blocks, int32_t n = 32) {
        if (!feeder) {
            EXPECT_EQ(container->addOutputTarget(&output, 0, 0), nullptr);
            feeder = std::make_unique<CTestFeeder>(container, instance.pool(), 1, 48000.0);
            feeder->after = {&output};
        }
        for (int i = 0; i < blocks; ++i) feeder->block(n, [](int32_t, int64_t s) { return double(s % 7); });
    }
    void TearDown() override {
        feeder.reset();
        if (main) main->unlinkAll();
        main.reset();
    }
    std::vector<std::string> running() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < container->runCount(); ++i) {
            const std::string full = str(*container->runAt(i)->fullName);
            out.push_back(full.substr(full.rfind('.') + 1));
        }
        return out;
    }
    std::vector<std::string> sourcesOf(const char* child, int32_t port = 0) const {
        std::vector<std::string> out;
        const CAudioProcess::CLinkList& list = container->findChild(CString(child))->inputLinks;
        for (int32_t i = 0; i < list.count; ++i)
            if (list.items[i].dstPort == port)
                out.push_back(list.items[i].source ? str(list.items[i].source->definition->getShortName()) : "*");
        return out;
    }

    int serial = 0;
    CTestGraphInstance instance;
    const CString name{"plugin.box"};
    std::unique_ptr<CAudioProcessBase> main;
    CAudioProcess* container = nullptr;
    CTestSink output;
    std::unique_ptr<CTestFeeder> feeder;
};

TEST_F(Container, AutomaticChainPassesThroughNodes) {
    CAudioProcessDef* def = makeDef({{"is-auto-links", "true"}},
                                    {{"test:mod", "A", {{"bypass-state-id", "-1"}}},
                                     {"audio:modNode", "N", {{"bypass-state-id", "-1"}}},
                                     {"test:mod", "B", {{"bypass-state-id", "-1"}}},
                                     {"test:mod", "P", {{"is-prototype", "true"}}},
                                     {"test:mod", "M", {{"is-outoforder", "true"}, {"bypass-state-id", "-1"}}},
                                     {"test:mod", "U", {{"is-outoforder", "true"}, {"bypass-state-id", "-1"}}},
                                     {"audio:process-link", "l1", {{"src", "N"}, {"dst", "M"}}},
                                     {"audio:process-link", "l2", {{"src", "A"}, {"dst", "U/1"}}}});
    ASSERT_EQ(make(def), "");
    run(3);
    EXPECT_EQ(sourcesOf("B"), std::vector<std::string>{"A"});
    EXPECT_EQ(sourcesOf("M"), std::vector<std::string>{"A"});
    // Fed only on port 1, U never reaches the input: it loses its links and does not run.
    EXPECT_TRUE(sourcesOf("U", 1).empty());
    EXPECT_EQ(container->findChild(CString("P")), nullptr);
    const auto order = running();
    EXPECT_EQ(order.size(), 3u);
    EXPECT_LT(std::find(order.begin(), order.end(), "A"), std::find(order.begin(), order.end(), "M"));
    EXPECT_LT(std::find(order.begin(), order.end(), "A"), std::find(order.begin(), order.end(), "B"));
    // The chain ends at B, whose output is the container's.
    EXPECT_EQ(output.received[0].size(), size_t(96));
}

TEST_F(Container, RefusedSetUps) {
    // A duplicate short name.
    CAudioProcessDef* def = makeDef({}, {{"test:mod", "A", {}}});
    ASSERT_EQ(make(def), "");
    CErrorTrace* error = container->addProcess(def->childDefs[0], CString("A"));
    EXPECT_EQ(testing::takeMessage(error), "Duplicate audio process name 'A'.");
    // A child whose process cannot be made fails the container's set-up instead of being wired as a gap.
    CAudioProcessDef* failing = makeDef({{"is-auto-links", "true"}},
                                        {{"test:mod", "A", {{"bypass-state-id", "-1"}}},
                                         {"test:failing", "F", {{"bypass-state-id", "-1"}}}});
    EXPECT_EQ(make(failing), "Set-up failed.");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->findChild(CString("F"))->process, nullptr);
}

TEST_F(Container, LinkCyclesAreReportedAndNeverLeak) {
    testing::CTestLogConsole log;
    CAudioProcessDef* def = makeDef({},
                                    {{"test:mod", "A", {}},
                                     {"test:mod", "B", {}},
                                     {"test:mod", "C", {}},
                                     {"audio:modNode", "N1", {}},
                                     {"audio:modNode", "N2", {}},
                                     {"audio:process-link", "l1", {{"src", "*"}, {"dst", "A"}}},
                                     {"audio:process-link", "l2", {{"src", "B"}, {"dst", "A/1"}}},
                                     {"audio:process-link", "l3", {{"src", "A"}, {"dst", "B"}}},
                                     {"audio:process-link", "l4", {{"src", "B"}, {"dst", "*"}}},
                                     // Two nodes feeding each other: resolving C's source must end.
                                     {"audio:process-link", "l5", {{"src", "N1"}, {"dst", "N2"}}},
                                     {"audio:process-link", "l6", {{"src", "N2"}, {"dst", "N1"}}},
                                     {"audio:process-link", "l7", {{"src", "N1"}, {"dst", "C"}}}});
    ASSERT_EQ(make(def), "");
    const int32_t before = instance.freeBuffers();
    run(10);
    EXPECT_TRUE(std::find(log.lines.begin(), log.lines.end(), "process seq err // plugin.box") != log.lines.end());
    EXPECT_TRUE(running().empty());
    EXPECT_TRUE(sourcesOf("C").empty());
    // Nothing ran, nothing reached the output, and every buffer came back.
    EXPECT_TRUE(output.received[0].empty());
    double* probe = instance.pool()->acquireBuffer(256);
    CAudioBufferPool::releaseBuffer(probe);
    EXPECT_GE(instance.freeBuffers(), before);
    EXPECT_EQ(container->findChild(CString("A"))->process->inputConnectionAt(0)->entries[0].buffer, nullptr);
}

TEST_F(Container, LinkStatesSelectTheirLinks) {
    CAudioProcessDef* def = makeDef({},
                                    {{"test:mod", "A", {}},
                                     {"test:mod", "B", {}},
                                     {"test:link-state", "route", {{"param", "plugin.box.route"}}},
                                     {"audio:process-link", "l1", {{"src", "*"}, {"dst", "A"}}},
                                     {"audio:process-link", "l2", {{"src", "*"}, {"dst", "B"}}},
                                     {"audio:process-link", "l3", {{"src", "A"}, {"dst", "*"}, {"state-id", "0"}}},
                                     {"audio:process-link", "l4", {{"src", "B"}, {"dst", "*"}, {"state-id", "1"}}}});
    ASSERT_EQ(make(def), "");
    auto outputSources = [&] {
        std::vector<std::string> out;
        const CAudioProcess::CLinkList& list = container->outputLinkList();
        for (int32_t i = 0; i < list.count; ++i) out.push_back(str(list.items[i].source->definition->getShortName()));
        return out;
    };
    run(1);
    EXPECT_TRUE(outputSources().empty());   // no value yet: only links of state -1
    CAudioParam* route = instance.collector->getParam(CString("plugin.box.route"));
    auto info = testing::makeInfo("route", {0.0}, 0.0, 5.0);
    {
        CAudioParamLock lock(route, nullptr);
        CAudioParamChangeContext changeContext;
        route->setInfo(info.get(), &lock, changeContext);
    }
    for (const auto& [value, expected] : std::vector<std::pair<double, const char*>>{{1.0, "B"}, {0.4, "A"}, {0.6, "B"}}) {
        testing::setGroup(route, 0, {value});
        instance.deliver();
        run(1);
        EXPECT_EQ(outputSources(), std::vector<std::string>{expected}) << value;
    }
}

TEST_F(Container, ParameterObjectsRemapsAndStoredParameters) {
    const std::vector<std::pair<const char*, const char*>> stored = {
        {"element-size", "1"}, {"is-storable", "true"}, {"converter", "shared::audio.paramcvt.real"},
        {"min-values", "0"}, {"max-values", "1"}, {"def-values", "0"}};
    const std::vector<std::pair<const char*, const char*>> plain = {
        {"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
        {"max-values", "1"}, {"def-values", "0"}};
    // The definition with a group, which is looked into one level deep; an allocation inside it does not
    // count, and of two allocations with one index the later wins.
    auto* def = dynamic_cast<CAudioProcessDef*>(testing::buildDef(instance.root, "audio:process-def", "params", {}));
    ASSERT_NE(def, nullptr);
    testing::finishDef(testing::buildDef(def, "audio:param", "p1", stored));
    testing::finishDef(testing::buildDef(def, "audio:param", "q", plain));
    testing::finishDef(testing::buildDef(def, "audio:param-alloc", "a", {{"param-name", "p1"}, {"index", "3"}}));
    testing::finishDef(testing::buildDef(def, "audio:param-alloc", "b", {{"param-name", "q"}, {"index", "3"}}));
    testing::finishDef(testing::buildDef(def, "audio:param-remap", "r", {{"orig", "x"}, {"new", "^y"}}));
    CObject* group = testing::buildDef(def, "core:object", "grp", {});
    testing::finishDef(testing::buildDef(group, "audio:param", "band-count", stored));
    testing::finishDef(testing::buildDef(group, "audio:param-alloc", "inner", {{"param-name", "p1"}, {"index", "5"}}));
    CObject* deeper = testing::buildDef(group, "core:object", "inner", {});
    testing::finishDef(testing::buildDef(deeper, "audio:param", "deep", stored));
    testing::finishDef(deeper);
    testing::finishDef(group);
    testing::finishDef(def);

    std::vector<std::string> names;
    for (int32_t i = 0; i < def->paramDefCount; ++i) names.push_back(str(*def->paramDefs[i].name));
    EXPECT_EQ(names, (std::vector<std::string>{".p1", ".q", ".grp.band-count"}));
    ASSERT_EQ(def->allocations.count(), 1);
    EXPECT_EQ(str(def->allocations.find(3)->value->paramName), "q");
    EXPECT_EQ(def->remapCount, 1);

    ASSERT_EQ(make(def), "");
    CAudioParamCollector* c = instance.collector;
    EXPECT_NE(c->params.find(CString("plugin.box.p1")), nullptr);
    EXPECT_NE(c->params.find(CString("plugin.box.grp.band-count")), nullptr);
    EXPECT_EQ(c->params.find(CString("plugin.box.q")), nullptr);
    EXPECT_TRUE(c->isRemapped(CString("plugin.box.x")));
    EXPECT_EQ(str(c->remaps.find(CString("plugin.box.x"))->value), "plugin.y");
    // A second process of the definition holds the remap too; it goes with the last one.
    const CString otherName("plugin.box");
    CAudioProcessBase* other = nullptr;
    ASSERT_EQ(def->createProcess(other, otherName, &instance.context, 0, 0, instance.pool(), false, false), nullptr);
    main.reset();
    EXPECT_TRUE(c->isRemapped(CString("plugin.box.x")));
    delete other;
    EXPECT_FALSE(c->isRemapped(CString("plugin.box.x")));
}

}  // namespace
}  // namespace qel
