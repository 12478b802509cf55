// What the bundle tests share: the built bundle loaded once per test program, fresh instances, and
// buffers of planar audio.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/VST/Host/CVST3Host.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace qel::testing {

// The module stays loaded for the whole program, as in a host; a temporary preferences folder keeps the
// instances away from the user's own settings.
inline host::CVST3Module& bundle() {
    static std::unique_ptr<host::CVST3Module> module = [] {
        static char folder[] = "/tmp/qel-vst-XXXXXX";
        if (mkdtemp(folder) != nullptr) setenv("QEL_PREFERENCES_DIR", folder, 1);
        std::string error;
        auto m = host::CVST3Module::load(QEL_TEST_BUNDLE, error);
        EXPECT_NE(m, nullptr) << error;
        return m;
    }();
    return *module;
}

inline std::unique_ptr<host::CVST3Instance> newInstance() {
    std::string error;
    auto instance = host::CVST3Instance::create(bundle(), error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

// Planar stereo float buffers.
struct CStereoBuffers {
    explicit CStereoBuffers(int32_t n) : in(2, std::vector<float>(n, 0.0f)), out(2, std::vector<float>(n, 0.0f)) {
        for (int c = 0; c < 2; ++c) {
            inPtr[c] = in[c].data();
            outPtr[c] = out[c].data();
        }
    }
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    float* inPtr[2];
    float* outPtr[2];
};

// Largest difference of two stereo signals, relative to the first one's peak.
inline double relativeDifference(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    double worst = 0.0, peak = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t t = 0; t < a[c].size(); ++t) {
            worst = std::max(worst, std::fabs(a[c][t] - b[c][t]));
            peak = std::max(peak, std::fabs(a[c][t]));
        }
    return peak > 0.0 ? worst / peak : worst;
}

inline std::string fromUtf16(const Steinberg::char16* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

// The id of the parameter with this title (a test failure, and 0, when the bundle has none).
inline Steinberg::Vst::ParamID paramIdByTitle(host::CVST3Instance& inst, const std::string& title) {
    for (Steinberg::int32 i = 0; i < inst.controller->getParameterCount(); ++i) {
        Steinberg::Vst::ParameterInfo info;
        if (inst.controller->getParameterInfo(i, info) == Steinberg::kResultOk && fromUtf16(info.title) == title)
            return info.id;
    }
    ADD_FAILURE() << "no parameter " << title;
    return 0;
}

// Chooses a factory program by name through the controller's program list parameter, as a host does.
inline bool choosePreset(host::CVST3Instance& inst, const std::string& name) {
    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (inst.controller->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)) !=
        Steinberg::kResultOk)
        return false;
    Steinberg::Vst::ProgramListInfo list;
    bool found = false;
    if (units->getProgramListInfo(0, list) == Steinberg::kResultOk)
        for (Steinberg::int32 i = 0; i < list.programCount && !found; ++i) {
            Steinberg::Vst::String128 text;
            if (units->getProgramName(list.id, i, text) != Steinberg::kResultOk || fromUtf16(text) != name) continue;
            const double value = list.programCount > 1 ? double(i) / (list.programCount - 1) : 0.0;
            found = inst.controller->setParamNormalized(static_cast<Steinberg::Vst::ParamID>(list.id), value) ==
                    Steinberg::kResultOk;
        }
    units->release();
    return found;
}

// Two channels of uniform noise in -0.5 .. 0.5 from a seed.
inline std::vector<std::vector<double>> noiseInput(size_t n, uint32_t seed) {
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (auto& channel : x)
        for (double& v : channel) {
            seed = seed * 1664525u + 1013904223u;
            v = double(seed >> 8) / 16777216.0 - 0.5;
        }
    return x;
}

// Runs x through the instance in blocks at `rate`, paced (each block waits for its time on the wall clock, as
// a host driven by its device) or not; `before(b, changes)` is called before block b and may fill the block's
// host changes.
template <class F>
std::vector<std::vector<double>> runBlocks(host::CVST3Instance& inst, const std::vector<std::vector<double>>& x,
                                          int32_t block, bool paced, F before, double rate = 48000.0) {
    const size_t n = x[0].size();
    std::vector<std::vector<double>> y(2, std::vector<double>(n, 0.0));
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * block / rate));
    auto due = std::chrono::steady_clock::now();
    for (size_t from = 0, b = 0; from + size_t(block) <= n; from += size_t(block), ++b) {
        host::CParamChanges changes;
        before(b, changes);
        double* in[2] = {const_cast<double*>(x[0].data() + from), const_cast<double*>(x[1].data() + from)};
        double* out[2] = {y[0].data() + from, y[1].data() + from};
        EXPECT_EQ(inst.process64(in, out, block, changes.queues.empty() ? nullptr : &changes), Steinberg::kResultOk);
        if (paced) {
            due += period;
            std::this_thread::sleep_until(due);
        }
    }
    return y;
}

}  // namespace qel::testing
