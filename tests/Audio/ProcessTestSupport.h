// Helpers for the process-graph tests: the graph's scheme classes, stand-in module definitions for tags whose
// classes are not registered by these tests, a test module (output = input x its "gain" parameter), an
// instance with its collector, pools and processing context, a feeder that plays the wrapper's part on a
// root process and a sink leaf that records what arrives.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CAudioProcess.h"
#include "Audio/Processes/CAudioProcessClasses.h"
#include "Audio/Processes/CAudioProcessContext.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "Audio/Processes/CAudioProcessLinkDef.h"
#include "Audio/Processes/CAudioProcessTerminal.h"
#include "Audio/Processes/CModClasses.h"
#include "DSP/CAudioBufferPool.h"
#include "ParamRuntimeTestSupport.h"

namespace qel::testing {

// Output = input x parameter 0 (1.0 without values), one fresh buffer per channel; counts its calls.
class CTestGainModule : public CAudioModule {
public:
    void registerParams() override {
        if (changedFlagCount > 0) changedFlags[0] = &gainChanged;
        gainStore = owner->regModuleParam(0);
    }
    void setup() override {
        ++setups;
        // Stands in for a module whose own delay depends on its settings.
        if (latencyPerGain > 0)
            for (int32_t c = 0; c < channelCount; ++c)
                channels[c].latency = latency + latencyPerGain * int32_t(std::lround(readParam(gainStore, 1.0)));
    }
    void update() override {
        ++updates;
        gain = readParam(gainStore, 1.0);
    }
    void process() override {
        for (int32_t c = 0; c < channelCount; ++c) {
            const double* in = inputBuffer(c);
            double* out = bufferPool->acquireBuffer(int64_t(blockLength) * 8);
            for (int32_t s = 0; s < blockLength; ++s) out[s] = in != nullptr ? in[s] * gain : 0.0;
            channels[c].buffer = out;
        }
    }
    bool gainChanged = false;
    const CAudioParamStorage* gainStore = nullptr;
    double gain = 1.0;
    int setups = 0;
    int updates = 0;
    static inline int32_t latencyPerGain = 0;
};

class CTestGain : public CAudioProcessTerminal<CTestGainModule> {};

// A module definition of the test: a gain terminal.
class CTestModDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() override { return new CTestGain(); }
};

// A definition whose process fails its set-up.
class CTestFailingProcess : public CAudioProcessBase {
public:
    [[nodiscard]] CErrorTrace* init() override {
        return addErrorContext(nullptr, CString("test"), 1, *fullName, CString("@qelstr_test Set-up failed."));
    }
};
class CTestFailingDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() override { return new CTestFailingProcess(); }
};

// Collects the lines written to the log while it is attached.
class CTestLogConsole : public CConsole {
public:
    CTestLogConsole() { setLogConsole(this); }
    ~CTestLogConsole() override { setLogConsole(nullptr); }
    void clearLines() override { lines.clear(); }
    void addLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Stands in for a product module: every channel passes by reference, whatever the module's parameters.
class CTestPassModule : public CAudioModule {
public:
    void process() override {
        for (int32_t c = 0; c < channelCount; ++c) {
            double* in = inputBuffer(c);
            if (in != nullptr) CAudioBufferPool::retainBuffer(in);
            channels[c].buffer = in;
        }
    }
};
class CTestPass : public CAudioProcessTerminal<CTestPassModule> {};
class CTestPassDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() override { return new CTestPass(); }
};

// Which classes the product's module tags get.
enum class CModuleClasses {
    kProduct,     // the product's modules
    kStandIns,    // pass-through terminals (for a test in a process of its own, or a program of its own)
};

// Registers the graph's classes, the product's modules unless stand-ins are asked for, and a stand-in under
// every module tag that has no creator yet: a pass-through terminal for the product's tags, the gain terminal
// for "test:mod". The first call decides: the tests of a program share one registry in any order, so all but
// those in a process of their own take the product's modules.
inline void registerProcessClassesOnce(CModuleClasses modules = CModuleClasses::kProduct) {
    static const bool registered = [modules] {
        registerRuntimeClassesOnce();
        CErrorTrace* error = qel::testing::registerClassTableOnce(gAudioProcessClassTable);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        if (modules == CModuleClasses::kProduct) {
            error = qel::testing::registerClassTableOnce(gAudioModuleClassTable);
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        }
        static const char* const tags[] = {"audio:modBypass", "audio:modDiffusor", "audio:modDualMono",
                                           "audio:modGain",   "audio:modMeter",    "audio:modMidSide",
                                           "audio:modMix",    "audio:modNode",     "audio:modOutput",
                                           "test:mod"};
        static std::vector<CClassTableEntry> table;
        for (const char* tag : tags)
            if (findCreator(CString(tag)) == nullptr)
                table.push_back({tag,
                                 std::string(tag) == "test:mod" ? &createObject<CTestModDef>
                                                                : &createObject<CTestPassDef>,
                                 &CObject::registerEvents});
        table.push_back({"test:failing", &createObject<CTestFailingDef>, &CObject::registerEvents});
        // The product has no tag for link states; the tests give them one.
        table.push_back({"test:link-state", &createObject<CAudioProcessLinkStateDef>, &CObject::registerEvents});
        table.push_back({nullptr, nullptr, nullptr});
        error = qel::testing::registerClassTableOnce(table.data());
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// One instance: its tree with collector, a pool set and the processing context.
class CTestGraphInstance : public CTestInstance {
public:
    CTestGraphInstance() {
        pools.init();
        context.env = env;
        context.bufferPoolSet = &pools;
        context.paramCollector = collector;
        context.defaultPool = pools.getPool(0);
    }
    ~CTestGraphInstance() { pools.destroy(); }

    CAudioBufferPool* pool() { return context.defaultPool; }
    // Buffers waiting on the default pool's free lists.
    int32_t freeBuffers() {
        int32_t n = 0;
        for (int32_t list = 0; list < CAudioBufferPool::kListCount; ++list) n += pool()->freeCount(list);
        return n;
    }

    CAudioBufferPoolSet pools;
    CAudioProcessContext context;
};

// A leaf that records the channels of its main port per block (channel code -> samples).
class CTestSink : public CAudioProcessBase {
public:
    void process() override {
        if (!mixInputs()) return;
        for (int32_t i = 0; i < mainPort->channelCount; ++i) {
            const CAudioChannelEntry* e = mainPort->channelSlots[i];
            auto& out = received[mainPort->channels[i].code];
            if (e != nullptr && e->buffer != nullptr) out.insert(out.end(), e->buffer, e->buffer + blockLength);
        }
        releaseBuffers();
    }
    std::vector<double> received[kMaxPortChannels];
};

// Plays the wrapper: a root connection on the process, a channel map of n channels, blocks of input.
class CTestFeeder {
public:
    CTestFeeder(CAudioProcessBase* root, CAudioBufferPool* pool, int32_t channels, double rate)
        : process(root), pool(pool), channelCount(channels) {
        connection = root->addInputConnection(0, 0);
        setChannels(channels, rate);
    }
    // Channel i gets code i and group attributes[i] (0 when not given).
    void setChannels(int32_t channels, double rate, std::vector<int32_t> attributes = {}) {
        channelCount = channels;
        std::vector<CAudioChannelEntry> map(channels);
        for (int32_t i = 0; i < channels; ++i)
            map[i] = CAudioChannelEntry{i, i < int32_t(attributes.size()) ? attributes[i] : 0, 0, 0, nullptr, nullptr};
        CErrorTrace* error = connection->setChannelMap(map.data(), channels, rate);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }
    // One block: channel c gets signal(c, position + s).
    template <class Signal>
    void block(int32_t n, Signal signal) {
        for (int32_t c = 0; c < channelCount; ++c) {
            double* b = pool->acquireBuffer(int64_t(n) * 8);
            for (int32_t s = 0; s < n; ++s) b[s] = signal(c, position + s);
            connection->entryByCode[c]->buffer = b;
        }
        connection->blockLength = n;
        process->process();
        for (CAudioProcessBase* next : after) next->process();
        position += n;
    }
    CAudioProcessBase* process;
    // Run after the root in every block (sinks and other leaves the root feeds).
    std::vector<CAudioProcessBase*> after;
    CAudioBufferPool* pool;
    CAudioProcessConnection* connection = nullptr;
    int32_t channelCount;
    int64_t position = 0;
};

// "plugin.modMain" of a shared tree, made for one instance, feeding a sink in place of "plugin.modOutput",
// with a feeder of two channels at 48 kHz. Blocks run as the wrapper runs them: the collector's queued
// changes first, then the graph.
class CTestMainGraph {
public:
    explicit CTestMainGraph(CObject* sharedRoot) {
        auto* def = dynamic_cast<CAudioProcessDef*>(sharedRoot->findObject(CString("audio.modMain")));
        EXPECT_NE(def, nullptr);
        if (def == nullptr) return;
        CAudioProcessBase* process = nullptr;
        CErrorTrace* error =
            def->createProcess(process, name, &instance.context, 0, 0, instance.pool(), false, false);
        main.reset(process);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        container = dynamic_cast<CAudioProcess*>(process);
        EXPECT_NE(container, nullptr);
        if (container == nullptr) return;
        EXPECT_EQ(container->addOutputTarget(&output, 0, 0), nullptr);
        feeder = std::make_unique<CTestFeeder>(container, instance.pool(), 2, 48000.0);
        feeder->after = {&output};
    }
    ~CTestMainGraph() {
        feeder.reset();
        if (main) main->unlinkAll();
        main.reset();
    }

    static double signal(int32_t channel, int64_t s) { return std::sin(0.01 * double(s) * (channel + 1)) * 0.5; }
    void block(int32_t n) {
        instance.deliver();
        feeder->block(n, signal);
    }

    CTestGraphInstance instance;
    const CString name{"plugin.modMain"};
    std::unique_ptr<CAudioProcessBase> main;
    CAudioProcess* container = nullptr;
    CTestSink output;
    std::unique_ptr<CTestFeeder> feeder;
};

// Builds a definition subtree under a parent from rows; fails the test on an error.
inline CObject* buildDef(CObject* parent, const char* tag, const char* name,
                         const std::vector<std::pair<const char*, const char*>>& attrs) {
    CObject* child = nullptr;
    CErrorTrace* error = parent->addChild(child, CString(tag), CString(name), false);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    for (const auto& [key, value] : attrs) {
        error = child->setAttrString(CString(key), CString(value), false);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }
    error = child->init();
    EXPECT_EQ(error, nullptr) << name << ": " << takeMessage(error);
    error = child->buildChilds();
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return child;
}

// Finishes a definition built by buildDef once its children exist.
inline void finishDef(CObject* def) {
    CErrorTrace* error = def->initChilds();
    EXPECT_EQ(error, nullptr) << takeMessage(error);
}

}  // namespace qel::testing
