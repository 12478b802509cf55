// End to end: a stereo sine through the product's own graph (built from its shared scheme, real modules)
// with the output meter enabled; the records "modMeterOut" publishes reach a meter's listener, and the
// meter's read-outs "sum-value" and "sum-peak" show the levels of the last records, as the editor's output
// meter shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Audio/CAudioChannelClasses.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/Processes/CModClasses.h"
#include "Audio/Processes/CModDiffusorWorker.h"
#include "Audio/AudioParamTestSupport.h"
#include "Audio/ProcessTestSupport.h"
#include "Core/CEventHub.h"
#include "Kernels/MathKernels.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLevelMeterBase.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CUIBindingClasses.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/SheetTestSupport.h"
#include "UI/Controls/StandInTestSupport.h"

namespace qel::testing {
namespace {

// A palette without colour lists: the meter base draws nothing.
using CEndToEndPalette = CStandInPalette;

void registerEndToEndClasses() {
    static const bool done = [] {
        mathKernelInit();
        registerRuntimeClassesOnce();
        for (const CClassTableEntry* table : {gAudioModuleClassTable, gAudioChannelClassTable, gUIBindingClassTable})
            registerNewClassRows(table);
        static const CClassTableEntry table[] = {
            {"test:end-to-end-palette", &createObject<CEndToEndPalette>, &CDynamicPalette::registerEvents},
            {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        registerNewClassRows(table);
        registerProcessContainers();
        registerProcessClassesOnce();
        return true;
    }();
    (void)done;
}

// Creates, configures and initialises a child; returns the first failure.
CErrorTrace* endToEndChild(CObject* parent, const char* tag, const char* name,
                           std::vector<std::pair<const char*, const char*>> attrs, CObject*& out, bool finish = true) {
    if (CErrorTrace* error = parent->addChild(out, CString(tag), CString(name), false)) return error;
    for (const auto& [key, value] : attrs)
        if (CErrorTrace* error = out->setAttrString(CString(key), CString(value), false)) return error;
    if (CErrorTrace* error = out->init()) return error;
    if (CErrorTrace* error = out->buildChilds()) return error;
    return finish ? out->initChilds() : nullptr;
}

struct CPublishedMeter {
    int32_t channel;
    double level, peak, time;
};

}  // namespace

TEST(CLevelMeterEndToEnd, SineThroughTheProductGraphReachesTheReadOuts) {
    registerEndToEndClasses();
    // When an earlier test of the program registered the real font class, the shared tree loads the product's
    // fonts, and a framework started since may have dropped the resources that hold them.
    registerProductResources();
    CObject* shared = loadProductSharedTree("SharedData.meter-e2e.compiled");
    ASSERT_NE(shared, nullptr);
    setSharedObject(shared);
    CAudioVizCollector* viz = nullptr;
    std::vector<CPublishedMeter> published;
    {
        CTestMainGraph graph(shared);
        ASSERT_NE(graph.container, nullptr);
        setSharedObject(shared);  // the test instance installs its own shared root
        CObject* object = nullptr;
        CErrorTrace* error = buildChild(graph.instance.root, "audio:viz-collector", "viz-collector",
                                        {{"env", "^audio-env"}, {"param-collector", "^param-collector"}}, &object);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        viz = dynamic_cast<CAudioVizCollector*>(object);
        graph.instance.context.vizCollector = viz;
        CAudioVizStreamEntry* out = viz->getVizEntry(CString("plugin.modMain.modMeterOut"));
        ASSERT_NE(out, nullptr);
        viz->listenStream(out);
        // Master dry mix 100 %: the output is the input itself, so the published peaks are the sines' own.
        setGroup(graph.instance.collector->getParam(CString("plugin.modMain.modWendarium.mdrymix")), 0, {1.0});
        setGroup(graph.instance.collector->getParam(CString("plugin.modMain.modMeterOut-enable")), 0, {1.0});
        graph.instance.deliver();
        // 0.5 and 0.25 sines at 1 and 2 kHz for half a second.
        const int64_t n = 24000;
        while (graph.feeder->position < n) {
            graph.instance.deliver();
            viz->runBlockStep();
            graph.feeder->block(100, [](int32_t c, int64_t t) {
                return (c == 0 ? 0.5 : 0.25) * std::sin(2 * 3.141592653589793 * 1000.0 * (1 + c) * double(t) / 48000.0);
            });
        }
        for (int32_t i = 0; i < out->queueCount; ++i)
            if (auto* m = dynamic_cast<CAudioVizDataMeter*>(out->queue[(out->queueHead + i) % kVizMaxQueuedRecords]))
                published.push_back({m->channel, m->level, m->peak, m->time});
    }
    releaseProductSharedTree(shared);
    CDiffusorWorker::shutdown();
    ASSERT_GE(published.size(), 4u);

    // The editor's side: the output meter's base and its listener, fed the published records in order.
    CObject* root = createPlainObject();
    root->setupRoot(new CEventHub());
    CObject* ui = nullptr;
    CObject* palette = nullptr;
    CObject* sharedData = nullptr;
    CObject* meterObject = nullptr;
    CObject* listenerObject = nullptr;
    ASSERT_EQ(endToEndChild(root, "core:object", "ui", {}, ui), nullptr);
    ASSERT_EQ(endToEndChild(ui, "ui:window-shared-data", "window-shared-data", {}, sharedData), nullptr);
    ASSERT_EQ(endToEndChild(ui, "test:end-to-end-palette", "palette", {}, palette), nullptr);
    CErrorTrace* error = endToEndChild(ui, "ui:level-meter-base", "meter",
                                       {{"is-root-view", "true"}, {"combo-mode", "sum"}, {"combo-mode-peak", "max"},
                                        {"out-format", "%0.1f"}},
                                       meterObject, false);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    ASSERT_EQ(endToEndChild(meterObject, "ui:level-meter-listener", "listener",
                            {{"viz-name", "plugin.modMain.modMeterOut"}, {"inactive-timeout", "0"}}, listenerObject),
              nullptr);
    ASSERT_EQ(meterObject->initChilds(), nullptr);
    auto* meter = dynamic_cast<CLevelMeterBase*>(meterObject);
    auto* listener = dynamic_cast<CLevelMeterListener*>(listenerObject);
    double last[2][2] = {{-1, -1}, {-1, -1}};  // channel -> level, peak
    for (const CPublishedMeter& m : published) {
        CAudioVizDataMeter record;
        record.channel = m.channel;
        record.level = m.level;
        record.peak = m.peak;
        record.time = m.time;
        listener->onVizDataArrived(CString("plugin.modMain.modMeterOut"), record);
        last[m.channel][0] = m.level;
        last[m.channel][1] = m.peak;
    }
    // The peaks are the sines' own, held; the read-outs are those of the last record per channel.
    EXPECT_NEAR(last[0][1], 0.5, 2e-3);
    EXPECT_NEAR(last[1][1], 0.25, 2e-3);
    // "sum" reads out the channels' mean, "max" their largest peak, both taken in linear values.
    const double peakDb = 20.0 * std::log10(std::max(last[0][1], last[1][1]));
    const double valueDb = 20.0 * std::log10(0.5 * (last[0][0] + last[1][0]));
    EXPECT_NEAR(meter->sumPeak, peakDb, 1e-9);
    EXPECT_NEAR(meter->sumValue, valueDb, 1e-9);
    char text[32];
    std::snprintf(text, sizeof text, "%0.1f", peakDb);
    EXPECT_STREQ(meter->getAttrString("sum-peak").narrowed().narrowText(), text);
    EXPECT_STREQ(meter->getAttrString("sum-peak").narrowed().narrowText(), "-6.0");
    std::snprintf(text, sizeof text, "%0.1f", valueDb);
    EXPECT_STREQ(meter->getAttrString("sum-value").narrowed().narrowText(), text);
    root->destroy();
}

}  // namespace qel::testing
