// The built bundle as a host sees it: factory and class records, busses and arrangements, parameters and
// their texts, audio through the defaults, automation, state save and restore, damaged state, and many
// instance lifetimes. Everything goes through the module's exported entry points.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "../Core/OwnProcessTestSupport.h"
#include "VST3TestSupport.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace qel {
namespace {

using namespace qel::testing;
using namespace Steinberg;
using namespace Steinberg::Vst;

// 2^-42: the guard noise stays below it.
constexpr double kNoiseBound = 2.2737367544323206e-13;

TEST(VST3Bundle, FactoryAndClassRecords) {
    IPluginFactory* factory = bundle().factory;
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Brelmak");
    EXPECT_EQ(info.flags, 16);
    ASSERT_EQ(factory->countClasses(), 1);

    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)), kResultOk);
    PClassInfo2 c;
    ASSERT_EQ(factory2->getClassInfo2(0, &c), kResultOk);
    factory2->release();
    EXPECT_EQ(c.cardinality, 0x7fffffff);
    EXPECT_STREQ(c.category, "Audio Module Class");
    EXPECT_STREQ(c.name, "Wendarium");
    EXPECT_STREQ(c.subCategories, "Fx|Spatial");
    EXPECT_STREQ(c.version, "1.11");
    EXPECT_STREQ(c.sdkVersion, "VST 3.6.5");
    EXPECT_STREQ(c.vendor, "");
    // The class id is the project's "plugin-uuid" in text order.
    const uint8_t expected[16] = {0x3a, 0x07, 0x2c, 0x76, 0x66, 0xaf, 0x4e, 0x5e,
                                  0x94, 0xcf, 0x52, 0x88, 0xf6, 0x33, 0x92, 0x5a};
    EXPECT_EQ(std::memcmp(c.cid, expected, 16), 0);

    // A second GetPluginFactory hands out the same factory with one more reference.
    void* handle = dlopen(QEL_TEST_BUNDLE "/Contents/x86_64-linux/Wendarium.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto get = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
    IPluginFactory* again = get();
    EXPECT_EQ(again, factory);
    EXPECT_EQ(again->release(), 1u);
    // ModuleEntry and ModuleExit count: an extra pair leaves the module usable.
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    EXPECT_TRUE(entry(handle));
    EXPECT_TRUE(exit());
    dlclose(handle);
    EXPECT_NE(newInstance(), nullptr);
}

TEST(VST3Bundle, BussesAndArrangements) {
    auto inst = newInstance();
    IComponent* c = inst->component;
    ASSERT_EQ(c->getBusCount(kAudio, kInput), 1);
    ASSERT_EQ(c->getBusCount(kAudio, kOutput), 1);
    ASSERT_EQ(c->getBusCount(kEvent, kInput), 1);
    BusInfo info;
    ASSERT_EQ(c->getBusInfo(kAudio, kInput, 0, info), kResultTrue);
    EXPECT_EQ(fromUtf16(info.name), "Audio In");
    EXPECT_EQ(info.channelCount, 2);
    ASSERT_EQ(c->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
    EXPECT_EQ(fromUtf16(info.name), "MIDI In");
    EXPECT_EQ(info.channelCount, 1);

    struct Case {
        SpeakerArrangement in, out;
        tresult result;
        SpeakerArrangement gotIn, gotOut;
    } cases[] = {
        {SpeakerArr::kStereo, SpeakerArr::kStereo, kResultTrue, SpeakerArr::kStereo, SpeakerArr::kStereo},
        {SpeakerArr::kMono, SpeakerArr::kStereo, kResultTrue, SpeakerArr::kMono, SpeakerArr::kStereo},
        {SpeakerArr::kMono, SpeakerArr::kMono, kResultTrue, SpeakerArr::kMono, SpeakerArr::kMono},
        {SpeakerArr::k51, SpeakerArr::kStereo, kResultFalse, SpeakerArr::kStereo, SpeakerArr::kStereo},
        {SpeakerArr::kStereo, SpeakerArr::kMono, kResultFalse, SpeakerArr::kMono, SpeakerArr::kStereo},
        {0, SpeakerArr::kStereo, kResultFalse, SpeakerArr::kStereo, SpeakerArr::kStereo},
    };
    for (const Case& k : cases) {
        SpeakerArrangement in = k.in, out = k.out;
        EXPECT_EQ(inst->processor->setBusArrangements(&in, 1, &out, 1), k.result) << std::hex << k.in << " " << k.out;
        SpeakerArrangement a = 0;
        EXPECT_EQ(inst->processor->getBusArrangement(kInput, 0, a), kResultTrue);
        EXPECT_EQ(a, k.gotIn);
        EXPECT_EQ(inst->processor->getBusArrangement(kOutput, 0, a), kResultTrue);
        EXPECT_EQ(a, k.gotOut);
    }
    SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
    EXPECT_EQ(inst->processor->setBusArrangements(&in, 0, &out, 1), kResultFalse);
    EXPECT_EQ(inst->processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(inst->processor->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(inst->processor->canProcessSampleSize(7), kResultFalse);
}

TEST(VST3Bundle, ParametersTitlesFlagsAndTexts) {
    auto inst = newInstance();
    IEditController* e = inst->controller;
    ASSERT_EQ(e->getParameterCount(), 6);
    const struct {
        const char* title;
        ParamID id;
        int32 stepCount;
        int32 flags;
    } rows[] = {
        {"Bypass", 0, 1, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass},
        {"Type", 1, 0, ParameterInfo::kCanAutomate},
        {"MDryMix", 2, 0, ParameterInfo::kCanAutomate},
        {"OGain", 3, 0, ParameterInfo::kCanAutomate},
        {"Stereo", 4, 0, ParameterInfo::kCanAutomate},
        {"Program", 999, -1, ParameterInfo::kIsList | ParameterInfo::kIsProgramChange},
    };
    for (int32 i = 0; i < 6; ++i) {
        ParameterInfo info;
        ASSERT_EQ(e->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(fromUtf16(info.title), rows[i].title);
        EXPECT_EQ(info.id, rows[i].id);
        if (rows[i].stepCount >= 0) EXPECT_EQ(info.stepCount, rows[i].stepCount) << rows[i].title;
        EXPECT_EQ(info.flags, rows[i].flags) << rows[i].title;
    }
    ParameterInfo gain;
    ASSERT_EQ(e->getParameterInfo(3, gain), kResultOk);
    EXPECT_EQ(fromUtf16(gain.units), "dB");
    EXPECT_DOUBLE_EQ(gain.defaultNormalizedValue, 0.5);  // 0 dB in -12..12

    // Texts both ways, and a text that does not parse is refused.
    String128 text;
    ASSERT_EQ(e->getParamStringByValue(3, 0.5, text), kResultOk);
    ParamValue back = -1;
    ASSERT_EQ(e->getParamValueByString(3, text, back), kResultOk);
    EXPECT_NEAR(back, 0.5, 1e-9);
    const TChar garbage[] = {'x', 'y', 'z', 0};
    EXPECT_NE(e->getParamValueByString(3, const_cast<TChar*>(garbage), back), kResultOk);

    // The program list holds the factory presets.
    IUnitInfo* units = nullptr;
    ASSERT_EQ(e->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units)), kResultOk);
    UnitInfo unit;
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(fromUtf16(unit.name), "Root");
    EXPECT_EQ(unit.programListId, 999);
    EXPECT_EQ(units->getUnitInfo(1, unit), kResultFalse);
    ProgramListInfo list;
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, 999);
    EXPECT_EQ(fromUtf16(list.name), "Programs");
    EXPECT_GT(list.programCount, 1);
    String128 name;
    ASSERT_EQ(units->getProgramName(999, 0, name), kResultOk);
    EXPECT_EQ(fromUtf16(name), "Default");
    EXPECT_EQ(units->getProgramName(998, 0, name), kResultFalse);
    ParameterInfo program;
    ASSERT_EQ(e->getParameterInfo(5, program), kResultOk);
    EXPECT_EQ(program.stepCount, list.programCount - 1);
    units->release();
}

// The response of an instance to a stereo impulse pair (left at 3, right at 50 scaled by -0.7), in host
// blocks of `block` samples, 32- or 64-bit.
std::vector<std::vector<double>> impulseResponse(host::CVST3Instance& inst, int32_t block, size_t n, bool is64) {
    std::vector<std::vector<double>> x(2, std::vector<double>(n, 0.0)), y(2);
    x[0][3] = 1.0;
    x[1][50] = -0.7;
    std::vector<std::vector<double>> in64(2, std::vector<double>(size_t(block))), out64 = in64;
    CStereoBuffers b(block);
    for (size_t at = 0; at < n; at += size_t(block)) {
        const int32_t len = int32_t(std::min(n - at, size_t(block)));
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < len; ++i) {
                in64[c][i] = x[c][at + i];
                b.in[c][i] = float(x[c][at + i]);
            }
        if (is64) {
            double* in[2] = {in64[0].data(), in64[1].data()};
            double* out[2] = {out64[0].data(), out64[1].data()};
            EXPECT_EQ(inst.process64(in, out, len), kResultOk);
            for (int c = 0; c < 2; ++c) y[c].insert(y[c].end(), out64[c].begin(), out64[c].begin() + len);
        } else {
            EXPECT_EQ(inst.process(b.inPtr, b.outPtr, len), kResultOk);
            for (int c = 0; c < 2; ++c) y[c].insert(y[c].end(), b.out[c].begin(), b.out[c].begin() + len);
        }
    }
    return y;
}

// The wrapper test checks this response against the independent chain model; here the bundle must give
// the same processed response whatever the host's block size and sample format, with the input's own
// delays, finite and not the input itself.
TEST(VST3Bundle, TailLatencyAndImpulseThroughDefaults) {
    auto inst = newInstance();
    ASSERT_TRUE(inst->start(48000.0, 1024));
    EXPECT_EQ(inst->processor->getTailSamples(), 19200u);
    EXPECT_EQ(inst->processor->getLatencySamples(), 0u);
    constexpr size_t n = 6000;
    const auto reference = impulseResponse(*inst, 512, n, false);
    double peak = 0.0, energy[2] = {0.0, 0.0};
    for (int c = 0; c < 2; ++c)
        for (size_t t = 0; t < n; ++t) {
            ASSERT_TRUE(std::isfinite(reference[c][t])) << "channel " << c << " sample " << t;
            peak = std::max(peak, std::fabs(reference[c][t]));
            energy[c] += reference[c][t] * reference[c][t];
        }
    EXPECT_LT(peak, 1.0);                  // no clipping
    EXPECT_GT(energy[0], 1e-3);            // something comes out of both channels ...
    EXPECT_GT(energy[1], 1e-3);
    EXPECT_GT(std::fabs(reference[0][3] - 1.0), 1e-3);  // ... and it is not the input passed through
    // Nothing before the impulse of each channel (no latency, no pre-echo beyond the guard noise).
    for (size_t t = 0; t < 3; ++t) EXPECT_NEAR(reference[0][t], 0.0, kNoiseBound);
    for (size_t t = 0; t < 50; ++t) EXPECT_NEAR(reference[1][t], 0.0, kNoiseBound);

    // Blocks of 7 and 333 leave 3 and 1 samples after the last whole group of four in each conversion.
    for (int32_t block : {64, 1000, 7, 333}) {
        auto other = newInstance();
        ASSERT_TRUE(other->start(48000.0, 1024));
        EXPECT_LT(relativeDifference(reference, impulseResponse(*other, block, n, false)), 1e-6) << block;
    }
    // 64-bit buffers take the same road, without the float rounding.
    auto wide = newInstance();
    ASSERT_TRUE(wide->start(48000.0, 1024, true));
    EXPECT_LT(relativeDifference(impulseResponse(*wide, 512, n, true), reference), 1e-6);
}

TEST(VST3Bundle, AutomationReachesTheParameter) {
    auto inst = newInstance();
    ASSERT_TRUE(inst->start(48000.0, 1024));
    host::CParamChanges changes;
    const int32_t offsets[] = {0, 1, 511, 512, 513};
    for (int32_t k = 0; k < 5; ++k) changes.add(3, offsets[k], 0.1 * (k + 1));
    changes.add(999, 0, 1.0);  // the program parameter is not automatable: ignored here
    CStereoBuffers b(1024);
    ASSERT_EQ(inst->process(b.inPtr, b.outPtr, 1024, &changes), kResultOk);
    EXPECT_NEAR(inst->controller->getParamNormalized(3), 0.5, 1e-12);
    EXPECT_NEAR(inst->controller->getParamNormalized(999), 0.0, 1e-12);
    String128 text;
    ASSERT_EQ(inst->controller->getParamStringByValue(3, inst->controller->getParamNormalized(3), text), kResultOk);
    // A call without samples applies its points at once.
    host::CParamChanges flush;
    flush.add(4, 0, 0.25);
    ASSERT_EQ(inst->process(b.inPtr, b.outPtr, 0, &flush), kResultOk);
    EXPECT_NEAR(inst->controller->getParamNormalized(4), 0.25, 1e-12);
}

TEST(VST3Bundle, StateSaveRestoreAndDamage) {
    auto a = newInstance();
    ASSERT_EQ(a->controller->setParamNormalized(3, 0.75), kResultOk);
    ASSERT_EQ(a->controller->setParamNormalized(4, 0.2), kResultOk);
    const std::vector<uint8_t> saved = a->getState();
    ASSERT_GT(saved.size(), 12u);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "aprs");
    EXPECT_EQ(a->getState(), saved);  // the same settings give the same bytes

    auto b = newInstance();
    const std::vector<uint8_t> fresh = b->getState();
    EXPECT_NE(fresh, saved);
    ASSERT_EQ(b->setState(saved), kResultOk);
    EXPECT_EQ(b->getState(), saved);
    EXPECT_NEAR(b->controller->getParamNormalized(3), a->controller->getParamNormalized(3), 1e-12);
    // The restored instance sounds like the saved one, and both unlike a fresh instance.
    {
        auto fresh = newInstance();
        for (auto* inst : {a.get(), b.get(), fresh.get()}) ASSERT_TRUE(inst->start(48000.0, 512));
        const auto saved = impulseResponse(*a, 512, 4000, false);
        EXPECT_LT(relativeDifference(saved, impulseResponse(*b, 512, 4000, false)), 1e-6);
        EXPECT_GT(relativeDifference(saved, impulseResponse(*fresh, 512, 4000, false)), 1e-3);
        for (auto* inst : {a.get(), b.get()}) inst->stop();
    }
    // A host that keeps parameters as floats sends them back after a restore: the settings stay.
    for (ParamID id = 0; id < 5; ++id)
        b->controller->setParamNormalized(id, static_cast<float>(b->controller->getParamNormalized(id)));
    EXPECT_EQ(b->getState(), saved);

    // Damaged chunks change nothing and are refused.
    std::vector<std::vector<uint8_t>> damaged;
    std::vector<uint8_t> tag = saved;
    std::memcpy(tag.data(), "abnk", 4);
    damaged.push_back(tag);
    std::vector<uint8_t> size = saved;
    size[5] ^= 0x40;
    damaged.push_back(size);
    std::vector<uint8_t> body = saved;
    body[body.size() / 2 + 6] ^= 0x5a;
    damaged.push_back(body);
    damaged.push_back(std::vector<uint8_t>(saved.begin(), saved.begin() + saved.size() / 2));
    damaged.push_back({});
    std::vector<uint8_t> huge = saved;  // a stated size far beyond what the stream could inflate to
    const uint32_t big = 200u * 1024u * 1024u;
    std::memcpy(huge.data() + 4, &big, 4);
    damaged.push_back(huge);
    auto c = newInstance();
    const std::vector<uint8_t> before = c->getState();
    for (size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_EQ(c->setState(damaged[i]), kResultFalse) << "case " << i;
        EXPECT_EQ(c->getState(), before) << "case " << i;
    }
}

// A host's own copies of the exported values, kept as hosts keep them: from performEdit, from the output
// parameter changes of each block, and read again whole on restartComponent(kParamValuesChanged).
class CHostParamView : public IComponentHandler {
public:
    explicit CHostParamView(IEditController* controller) : controller(controller) { readAll(); }
    void readAll() {
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info;
            if (controller->getParameterInfo(i, info) == kResultOk)
                values[info.id] = controller->getParamNormalized(info.id);
        }
    }
    void take(const host::CParamChanges& out) {
        for (const auto& queue : out.queues)
            if (!queue->points.empty()) values[queue->id] = queue->points.back().second;
    }
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override {
        values[id] = value;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        // A host that holds its processing lock around a call and takes it again here would hang.
        if (holdsProcessLock) ++restartsUnderLock;
        if (flags & kParamValuesChanged) readAll();
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    IEditController* controller;
    std::map<ParamID, double> values;
    bool holdsProcessLock = false;
    int restartsUnderLock = 0;
};

// After the host chooses a program through the program-list parameter, and after it loads a state, its own
// copies of the exported values equal the plug-in's: at once, when the host's call returns, and after the
// next block's output changes.
TEST(VST3Bundle, HostValuesFollowProgramChangesAndStateLoads) {
    auto inst = newInstance();
    ASSERT_TRUE(inst->start(48000.0, 512));
    CHostParamView view(inst->controller);
    ASSERT_EQ(inst->controller->setComponentHandler(&view), kResultTrue);
    CStereoBuffers b(512);
    auto expectHostSeesPluginValues = [&](const char* when) {
        for (int32 i = 0; i < inst->controller->getParameterCount(); ++i) {
            ParameterInfo info;
            ASSERT_EQ(inst->controller->getParameterInfo(i, info), kResultOk);
            EXPECT_EQ(view.values[info.id], inst->controller->getParamNormalized(info.id))
                << when << ", " << fromUtf16(info.title);
        }
        host::CParamChanges out;
        ASSERT_EQ(inst->process(b.inPtr, b.outPtr, 512, nullptr, &out), kResultOk);
        view.take(out);
        for (const auto& [id, value] : view.values)
            EXPECT_EQ(value, inst->controller->getParamNormalized(id)) << when << ", after a block, id " << id;
    };

    // "Vocal Air" from the program list: dry mix and width change.
    IUnitInfo* units = nullptr;
    ASSERT_EQ(inst->controller->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units)), kResultOk);
    ProgramListInfo list;
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    int32 vocalAir = -1;
    for (int32 i = 0; i < list.programCount; ++i) {
        String128 name;
        if (units->getProgramName(list.id, i, name) == kResultOk && fromUtf16(name) == "Vocal Air") vocalAir = i;
    }
    units->release();
    ASSERT_GT(vocalAir, 0);
    const std::map<ParamID, double> before = view.values;
    // Chosen as Ardour loads a preset: the program parameter set with the host's processing lock held.
    view.holdsProcessLock = true;
    const double program = double(vocalAir) / (list.programCount - 1);
    ASSERT_EQ(inst->controller->setParamNormalized(list.id, program), kResultOk);
    view.holdsProcessLock = false;
    view.values[list.id] = program;  // the host knows what it set
    EXPECT_EQ(view.restartsUnderLock, 0);
    EXPECT_NE(view.values[2], before.at(2));  // MDryMix
    EXPECT_NE(view.values[4], before.at(4));  // Stereo
    expectHostSeesPluginValues("program change");

    // A state saved elsewhere, loaded.
    auto other = newInstance();
    ASSERT_EQ(other->controller->setParamNormalized(2, 0.3), kResultOk);
    ASSERT_EQ(other->controller->setParamNormalized(3, 0.2), kResultOk);
    ASSERT_EQ(inst->setState(other->getState()), kResultOk);
    EXPECT_EQ(view.values[2], 0.3);
    expectHostSeesPluginValues("state load");
    inst->controller->setComponentHandler(nullptr);
}

TEST(VST3Bundle, ManyInstanceLifetimes) {
    CStereoBuffers b(256);
    for (int i = 0; i < 200; ++i) {
        auto inst = newInstance();
        ASSERT_NE(inst, nullptr);
        ASSERT_TRUE(inst->start(44100.0, 256));
        ASSERT_EQ(inst->process(b.inPtr, b.outPtr, 256), kResultOk);
    }
}

// Pipes in place of the settings the plug-in reads while it starts (a user's odd file, another program's
// named pipe): the host still gets its instance and audio, instead of waiting for ever on an open. The
// module is loaded in a copy of the program of its own, on a settings folder of this test; an alarm ends a
// copy that hangs.
TEST(VST3Bundle, PipesInPlaceOfSettingsDoNotStopLoading) {
    inOwnProcess([] {
        alarm(60);
        char pattern[] = "/tmp/qel-vst-fifo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string folder = std::string(pattern) + "/";
        const std::string local = folder + "Brelmak/Audio Plug-Ins/Wendarium/";
        ASSERT_EQ(std::system(("mkdir -p '" + local + "'").c_str()), 0);
        for (const std::string& item :
             {local + "default-preset", local + "ui-palette-cache", local + "force-auto-oversampling",
              local + "shared-banks", folder + "Brelmak/default-preset", folder + "Brelmak/uicolor-presets",
              folder + "Brelmak/Audio Plug-Ins/default-preset"})
            ASSERT_EQ(mkfifo(item.c_str(), 0644), 0) << item;
        setenv("QEL_PREFERENCES_DIR", folder.c_str(), 1);
        std::string error;
        auto module = host::CVST3Module::load(QEL_TEST_BUNDLE, error);
        ASSERT_NE(module, nullptr) << error;
        {
            auto instance = host::CVST3Instance::create(*module, error);
            ASSERT_NE(instance, nullptr) << error;
            ASSERT_TRUE(instance->start(48000.0, 256));
            CStereoBuffers buffers(256);
            buffers.in[0][0] = 1.0f;
            EXPECT_EQ(instance->process(buffers.inPtr, buffers.outPtr, 256), kResultOk);
            instance->stop();
        }
        module.reset();
        std::system(("rm -rf '" + folder + "'").c_str());
    });
}

}  // namespace
}  // namespace qel
