#include "Audio/VST/Host/CVST3Host.h"

#include <dlfcn.h>

#include <cstring>

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qel::host {

using namespace Steinberg;
using namespace Steinberg::Vst;

// --- Parameter changes ---

tresult PLUGIN_API CParamQueue::getPoint(int32 index, int32& offset, ParamValue& value) {
    if (index < 0 || index >= getPointCount()) return kResultFalse;
    offset = points[static_cast<size_t>(index)].first;
    value = points[static_cast<size_t>(index)].second;
    return kResultOk;
}

tresult PLUGIN_API CParamQueue::addPoint(int32 offset, ParamValue value, int32& index) {
    points.emplace_back(offset, value);
    index = getPointCount() - 1;
    return kResultOk;
}

IParamValueQueue* PLUGIN_API CParamChanges::getParameterData(int32 index) {
    return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t>(index)].get() : nullptr;
}

IParamValueQueue* PLUGIN_API CParamChanges::addParameterData(const ParamID& id, int32& index) {
    for (size_t i = 0; i < queues.size(); ++i)
        if (queues[i]->id == id) {
            index = static_cast<int32>(i);
            return queues[i].get();
        }
    queues.push_back(std::make_unique<CParamQueue>(id));
    index = getParameterCount() - 1;
    return queues.back().get();
}

void CParamChanges::add(ParamID id, int32_t offset, double value) {
    int32 index = 0;
    int32 point = 0;
    addParameterData(id, index)->addPoint(offset, value, point);
}

double CParamChanges::lastValue(ParamID id) const {
    for (const auto& q : queues)
        if (q->id == id && !q->points.empty()) return q->points.back().second;
    return -1.0;
}

// --- One block ---

CBlock::CBlock(void** in, int32_t inChannels, void** out, int32_t outChannels, int32_t n, bool is64, bool offline,
               IParameterChanges* changes, IParameterChanges* outChanges) {
    inBus.numChannels = inChannels;
    inBus.silenceFlags = 0;
    inBus.channelBuffers32 = reinterpret_cast<Sample32**>(in);
    outBus.numChannels = outChannels;
    outBus.silenceFlags = 0;
    outBus.channelBuffers32 = reinterpret_cast<Sample32**>(out);
    data.processMode = offline ? kOffline : kRealtime;
    data.symbolicSampleSize = is64 ? kSample64 : kSample32;
    data.numSamples = n;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = outChanges;
}

// --- Module ---

namespace {

// Made on first use: its construction reads the SDK's interface ids, which are statics of other files.
HostApplication* hostApplication() {
    static HostApplication* application = new HostApplication();
    return application;
}

}  // namespace

std::unique_ptr<CVST3Module> CVST3Module::load(const std::string& bundlePath, std::string& error) {
    std::string path = bundlePath;
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".vst3") == 0) {
        const size_t slash = path.find_last_of('/');
        std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        name = name.substr(0, name.size() - 5);
        path += "/Contents/x86_64-linux/" + name + ".so";
    }
    auto module = std::unique_ptr<CVST3Module>(new CVST3Module());
    module->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle == nullptr) {
        error = std::string("cannot load ") + path + ": " + dlerror();
        return nullptr;
    }
    using EntryFn = bool (*)(void*);
    using FactoryFn = IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(module->handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(module->handle, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr || dlsym(module->handle, "ModuleExit") == nullptr) {
        error = "the module lacks ModuleEntry, ModuleExit or GetPluginFactory";
        return nullptr;
    }
    if (!entry(module->handle)) {
        error = "ModuleEntry failed";
        return nullptr;
    }
    module->factory = getFactory();
    if (module->factory == nullptr) {
        error = "GetPluginFactory returned no factory";
        return nullptr;
    }
    const int32 count = module->factory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        PClassInfo info;
        if (module->factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0) {
            std::memcpy(module->classId, info.cid, sizeof(TUID));
            return module;
        }
    }
    error = "the factory has no audio module class";
    return nullptr;
}

CVST3Module::~CVST3Module() {
    if (factory != nullptr) factory->release();
    if (handle != nullptr) {
        using ExitFn = bool (*)();
        if (auto exit = reinterpret_cast<ExitFn>(dlsym(handle, "ModuleExit"))) exit();
        dlclose(handle);
    }
}

// --- Instance ---

std::unique_ptr<CVST3Instance> CVST3Instance::create(CVST3Module& module, std::string& error) {
    auto instance = std::unique_ptr<CVST3Instance>(new CVST3Instance());
    void* object = nullptr;
    if (module.factory->createInstance(module.classId, IComponent::iid, &object) != kResultOk || object == nullptr) {
        error = "createInstance failed";
        return nullptr;
    }
    instance->component = static_cast<IComponent*>(object);
    if (instance->component->initialize(hostApplication()) != kResultOk) {
        error = "initialize failed";
        return nullptr;
    }
    if (instance->component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&instance->processor)) !=
            kResultOk ||
        instance->component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&instance->controller)) !=
            kResultOk) {
        error = "the instance lacks IAudioProcessor or IEditController";
        return nullptr;
    }
    // A single-component host initialises the controller side too.
    instance->controller->initialize(hostApplication());
    return instance;
}

CVST3Instance::~CVST3Instance() {
    stop();
    if (controller != nullptr) controller->release();
    if (processor != nullptr) processor->release();
    if (component != nullptr) {
        component->terminate();
        component->release();
    }
}

bool CVST3Instance::start(double rate, int32_t maxBlock, bool use64, bool isOffline) {
    sampleRate = rate;
    is64 = use64;
    offline = isOffline;
    ProcessSetup setup{isOffline ? kOffline : kRealtime, use64 ? kSample64 : kSample32, maxBlock, rate};
    if (processor->setupProcessing(setup) != kResultOk) return false;
    component->setActive(true);
    processor->setProcessing(true);
    processing = true;
    return true;
}

void CVST3Instance::stop() {
    if (!processing) return;
    processor->setProcessing(false);
    component->setActive(false);
    processing = false;
}

tresult CVST3Instance::process(float** in, float** out, int32_t n, CParamChanges* changes, CParamChanges* outChanges) {
    CBlock block(reinterpret_cast<void**>(in), inputChannels, reinterpret_cast<void**>(out), outputChannels, n, false,
                 offline, changes, outChanges);
    return processor->process(block.data);
}

tresult CVST3Instance::process64(double** in, double** out, int32_t n, CParamChanges* changes) {
    CBlock block(reinterpret_cast<void**>(in), inputChannels, reinterpret_cast<void**>(out), outputChannels, n, true,
                 offline, changes);
    return processor->process(block.data);
}

std::vector<uint8_t> CVST3Instance::getState() {
    MemoryStream stream;
    if (component->getState(&stream) != kResultOk) return {};
    const auto* data = reinterpret_cast<const uint8_t*>(stream.getData());
    return std::vector<uint8_t>(data, data + stream.getSize());
}

tresult CVST3Instance::setState(const std::vector<uint8_t>& bytes) {
    MemoryStream stream;
    int32 written = 0;
    if (!bytes.empty()) stream.write(const_cast<uint8_t*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    return component->setState(&stream);
}

}  // namespace qel::host
