// The product inside a benchmark's own process, and its bare peer.
//
// ProductInstance: one wrapper instance set up as a host sets it up (48 kHz or another rate, stereo, real
// time, 32-bit buffers), after one block has built its chain; a factory preset or parameter values can be
// applied to it as a host applies them (the next block takes them). It runs either the whole VST3 process call or the graph
// "plugin.modMain" alone: host channels placed in the main root's input connection, the root run, the output
// root drained, without the wrapper's conversion, events, parameter steps and visualisation step.
// BareConvolvers: the block convolvers of the responses that instance's diffusors play (built from the same
// requests, by the same kernel code), so that a pair compares the whole against its one expensive part.
#pragma once
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Audio/DiffusorFindSupport.h"
#include "Audio/Processes/CModChannelProcesses.h"
#include "Audio/Processes/CModDiffusorKernel.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/VST/Host/CVST3Host.h"
#include "Core/CString.h"
#include "DSP/CAudioBufferPool.h"
#include "Project/CProductInit.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qelbench {

constexpr int kRate = 48000;

// One second of uniform noise in -0.25 .. 0.25 per channel.
inline std::vector<std::vector<double>> benchNoise(int channels)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.25, 0.25);
    std::vector<std::vector<double>> x(channels, std::vector<double>(kRate));
    for (auto& c : x)
        for (double& v : c)
            v = u(rng);
    return x;
}

// The framework of this process, started once (preferences in a fresh temporary folder, so that a
// benchmark never reads or writes the user's).
inline void startFrameworkOnce()
{
    static const bool started = [] {
        static char folder[] = "/tmp/qel-bench-XXXXXX";
        if (mkdtemp(folder) != nullptr)
            setenv("QEL_PREFERENCES_DIR", folder, 1);
        qel::frameworkStaticInit();
        return true;
    }();
    (void)started;
}

class ProductInstance {
public:
    explicit ProductInstance(int32_t block, double rate = kRate) : block(block)
    {
        using namespace Steinberg::Vst;
        startFrameworkOnce();
        wrapper = new qel::CAudioWrapperVST3();
        ok = wrapper->initialize(&hostApp) == Steinberg::kResultOk;
        ProcessSetup setup{kRealtime, kSample32, block, rate};
        ok = ok && wrapper->setupProcessing(setup) == Steinberg::kResultOk &&
             wrapper->setProcessing(true) == Steinberg::kResultOk;
        in.assign(2, std::vector<float>(size_t(block), 0.0f));
        out.assign(2, std::vector<float>(size_t(block), 0.0f));
        ok = ok && processHost(block) == Steinberg::kResultOk;  // builds the chain and its responses
    }
    ~ProductInstance()
    {
        wrapper->setProcessing(false);
        wrapper->terminate();
        wrapper->release();
    }
    ProductInstance(const ProductInstance&) = delete;
    ProductInstance& operator=(const ProductInstance&) = delete;

    // The VST3 process call on `in` / `out` (n up to the set-up block).
    Steinberg::tresult processHost(int32_t n)
    {
        float* inPtr[2] = {in[0].data(), in[1].data()};
        float* outPtr[2] = {out[0].data(), out[1].data()};
        qel::host::CBlock block(reinterpret_cast<void**>(inPtr), 2, reinterpret_cast<void**>(outPtr), 2, n, false,
                                false);
        return wrapper->process(block.data);
    }

    // The graph alone on one chunk of doubles.
    void processGraph(const double* const* x, double* const* y, int32_t n)
    {
        for (int c = 0; c < 2; ++c) {
            qel::CAudioChannelEntry* entry = wrapper->inputConnection->entryByCode[c];
            double* buffer = wrapper->bufferPool->acquireBuffer(int64_t(n) * 8);
            std::memcpy(buffer, x[c], sizeof(double) * size_t(n));
            if (entry->buffer != nullptr)
                qel::CAudioBufferPool::releaseBuffer(entry->buffer);
            entry->buffer = buffer;
        }
        wrapper->inputConnection->blockLength = n;
        wrapper->mainRoot->process();
        qel::CAudioProcessBase* output = wrapper->outputRoot;
        if (output->mixInputs()) {
            const qel::CAudioProcessPort* port = output->mainPort;
            for (int32_t i = 0; i < port->channelCount; ++i) {
                const qel::CAudioChannelEntry* slot = port->channelSlots[i];
                const int32_t code = port->channels[i].code;
                if (slot != nullptr && slot->buffer != nullptr && code >= 0 && code < 2)
                    std::memcpy(y[code], slot->buffer, sizeof(double) * size_t(n));
            }
        }
        output->releaseBuffers();
    }

    // The factory presets' display names, in program order.
    std::vector<std::string> programNames()
    {
        std::vector<std::string> names;
        Steinberg::Vst::ProgramListInfo list{};
        if (wrapper->getProgramListInfo(0, list) != Steinberg::kResultOk)
            return names;
        for (int32_t i = 0; i < list.programCount; ++i) {
            Steinberg::Vst::String128 text{};
            wrapper->getProgramName(list.id, i, text);
            std::string name;
            for (int k = 0; k < 128 && text[k] != 0; ++k)
                name += char(text[k] < 128 ? text[k] : '?');
            names.push_back(name);
        }
        return names;
    }

    // Selects factory preset `index` through the program parameter and runs a block, which takes it.
    bool selectProgram(int32_t index)
    {
        Steinberg::Vst::ProgramListInfo list{};
        if (wrapper->getProgramListInfo(0, list) != Steinberg::kResultOk || index < 0 || index >= list.programCount)
            return false;
        const double value = list.programCount > 1 ? double(index) / (list.programCount - 1) : 0.0;
        return wrapper->setParamNormalized(qel::CAudioWrapperVST3::kProgramListId, value) == Steinberg::kResultOk &&
               processHost(block) == Steinberg::kResultOk;
    }

    // Sets group 0 of the parameter "plugin.modMain.<name>" to `values` (run a block to take them).
    bool setParam(const char* name, std::vector<double> values)
    {
        qel::CAudioParam* param = wrapper->collector->getParam(qel::CString("plugin.modMain.", qel::CString(name)));
        if (param == nullptr || param->info == nullptr)
            return false;
        qel::CAudioParamChange change = qel::makeParamChange(param->values, 0, 0, int32_t(values.size()), true,
                                                             nullptr, values.data(), nullptr);
        qel::CAudioParamChangeContext context{};
        param->setValues(change, nullptr, context);
        return true;
    }

    // What the diffusors were asked for, by channel code.
    std::vector<qel::CDiffusorRequest> requests()
    {
        std::vector<qel::CDiffusorRequest> r;
        auto* main = dynamic_cast<qel::CAudioProcess*>(wrapper->mainRoot);
        if (main == nullptr)
            return r;
        for (auto& [code, module] : qel::testing::findDiffusors(main)) {
            r.emplace_back();
            module->readRequest(r.back());
        }
        return r;
    }

    Steinberg::Vst::HostApplication hostApp;
    int32_t block = 0;
    qel::CAudioWrapperVST3* wrapper = nullptr;
    std::vector<std::vector<float>> in, out;
    bool ok = false;
};

class BareConvolvers {
public:
    explicit BareConvolvers(const std::vector<qel::CDiffusorRequest>& requests)
    {
        for (const qel::CDiffusorRequest& r : requests)
            kernels.push_back(qel::CDiffusorKernel::build(r, scratch));
    }
    ~BareConvolvers()
    {
        for (qel::CDiffusorKernel* k : kernels)
            qel::CDiffusorKernel::destroy(k);
    }
    BareConvolvers(const BareConvolvers&) = delete;
    BareConvolvers& operator=(const BareConvolvers&) = delete;

    void process(const double* const* x, double* const* y, int32_t n)
    {
        for (size_t c = 0; c < kernels.size(); ++c)
            kernels[c]->process(x[c], y[c], n);
    }
    int32_t taps() const { return kernels.empty() ? 0 : kernels[0]->length(); }

    qel::CDiffusorResponse scratch;
    std::vector<qel::CDiffusorKernel*> kernels;
};

}  // namespace qelbench
