// A host's component handler that records what the plug-in tells it, in order: "begin <id>", "perform <id>"
// (with the value in `values`), "end <id>" and, when `recordsRestarts`, "restart <flags>".
#pragma once
#include <string>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace qel::testing {

class CRecordingHandler : public Steinberg::Vst::IComponentHandler {
public:
    using tresult = Steinberg::tresult;
    using ParamID = Steinberg::Vst::ParamID;

    explicit CRecordingHandler(bool recordsRestarts = true) : recordsRestarts(recordsRestarts) {}
    tresult PLUGIN_API beginEdit(ParamID id) override {
        calls.push_back("begin " + std::to_string(id));
        return Steinberg::kResultOk;
    }
    tresult PLUGIN_API performEdit(ParamID id, Steinberg::Vst::ParamValue value) override {
        calls.push_back("perform " + std::to_string(id));
        values.push_back(value);
        return Steinberg::kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID id) override {
        calls.push_back("end " + std::to_string(id));
        return Steinberg::kResultOk;
    }
    tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override {
        if (recordsRestarts) calls.push_back("restart " + std::to_string(flags));
        return Steinberg::kResultOk;
    }
    tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    const bool recordsRestarts;
    std::vector<std::string> calls;
    std::vector<double> values;
};

}  // namespace qel::testing
