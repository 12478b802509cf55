// A small VST3 host: loads a bundle (dlopen of Contents/x86_64-linux/<name>.so), calls ModuleEntry, takes
// the factory and creates instances whose component, processor and controller it drives the way a DAW
// does. Used by the tests, the benchmarks and the command-line renderer; it never links the plug-in's own
// code, so everything it sees crosses the module's exported entry points.
//
// Threads: one thread drives a module and its instances.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace qel::host {

// One parameter's points for one block (the host's IParamValueQueue).
class CParamQueue : public Steinberg::Vst::IParamValueQueue {
public:
    explicit CParamQueue(Steinberg::Vst::ParamID id) : id(id) {}
    virtual ~CParamQueue() = default;
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() SMTG_OVERRIDE { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() SMTG_OVERRIDE { return static_cast<Steinberg::int32>(points.size()); }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                           Steinberg::Vst::ParamValue& value) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) SMTG_OVERRIDE {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

    Steinberg::Vst::ParamID id;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
};

// The parameter changes of one block (the host's IParameterChanges); room is reserved up front so that
// the plug-in's output changes cost no allocation on its side.
class CParamChanges : public Steinberg::Vst::IParameterChanges {
public:
    virtual ~CParamChanges() = default;
    Steinberg::int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE { return static_cast<Steinberg::int32>(queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) SMTG_OVERRIDE;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                 Steinberg::int32& index) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) SMTG_OVERRIDE {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

    void add(Steinberg::Vst::ParamID id, int32_t offset, double value);
    void clear() { queues.clear(); }
    // The last value reported for an id, or -1.
    double lastValue(Steinberg::Vst::ParamID id) const;

    std::vector<std::unique_ptr<CParamQueue>> queues;
};

// One block's processing data over planar buffers of one input and one output bus (float or double).
struct CBlock {
    CBlock(void** in, int32_t inChannels, void** out, int32_t outChannels, int32_t n, bool is64, bool offline,
           Steinberg::Vst::IParameterChanges* changes = nullptr,
           Steinberg::Vst::IParameterChanges* outChanges = nullptr);
    CBlock(const CBlock&) = delete;
    CBlock& operator=(const CBlock&) = delete;

    Steinberg::Vst::AudioBusBuffers inBus;
    Steinberg::Vst::AudioBusBuffers outBus;
    Steinberg::Vst::ProcessData data;
};

// A loaded bundle.
class CVST3Module {
public:
    ~CVST3Module();
    // Null with a message in `error` when the bundle cannot be loaded.
    static std::unique_ptr<CVST3Module> load(const std::string& bundlePath, std::string& error);

    Steinberg::IPluginFactory* factory = nullptr;
    // Class id of the first "Audio Module Class".
    Steinberg::TUID classId = {};

private:
    void* handle = nullptr;
};

// One instance as a host drives it.
class CVST3Instance {
public:
    ~CVST3Instance();
    // Creates and initialises an instance (component and controller are one object here, but the host
    // reaches them as separate interfaces, as DAWs do).
    static std::unique_ptr<CVST3Instance> create(CVST3Module& module, std::string& error);

    // setupProcessing, then setActive and setProcessing(true).
    bool start(double sampleRate, int32_t maxBlock, bool is64 = false, bool offline = false);
    void stop();
    // One block of planar channels (2 in, 2 out unless the arrangements say otherwise).
    Steinberg::tresult process(float** in, float** out, int32_t n, CParamChanges* changes = nullptr,
                               CParamChanges* outChanges = nullptr);
    Steinberg::tresult process64(double** in, double** out, int32_t n, CParamChanges* changes = nullptr);
    std::vector<uint8_t> getState();
    Steinberg::tresult setState(const std::vector<uint8_t>& bytes);

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    int32_t inputChannels = 2;
    int32_t outputChannels = 2;
    bool processing = false;
    bool is64 = false;
    bool offline = false;
    double sampleRate = 48000.0;
};

}  // namespace qel::host
