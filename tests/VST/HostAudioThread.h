// A host's audio thread for an instance in the test process: the VST3 process call on 512-frame stereo blocks
// of 48 kHz audio, paced to real time, while the host's UI thread runs the editor. The input is silence or
// uniform noise in -0.25 .. 0.25, switchable while it runs.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/Host/CVST3Host.h"

namespace qel::testing {

class CHostAudioThread {
public:
    static constexpr int32_t kBlock = 512;
    static constexpr double kRate = 48000.0;

    // Sets the instance up for real-time processing and starts the thread.
    explicit CHostAudioThread(CAudioWrapperVST3* wrapper) : wrapper(wrapper) {
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kBlock, kRate};
        ok = wrapper->setupProcessing(setup) == Steinberg::kResultOk &&
             wrapper->setProcessing(true) == Steinberg::kResultOk;
        if (ok) thread = std::thread([this] { run(); });
    }
    ~CHostAudioThread() {
        running = false;
        if (thread.joinable()) thread.join();
        if (ok) wrapper->setProcessing(false);
    }
    CHostAudioThread(const CHostAudioThread&) = delete;
    CHostAudioThread& operator=(const CHostAudioThread&) = delete;

    void setNoise(bool on) { noise = on; }
    long blocks() const { return processed.load(); }

    bool ok = false;

private:
    void run() {
        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c) in[c].assign(kBlock, 0.0f), out[c].assign(kBlock, 0.0f);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-0.25f, 0.25f);
        const auto period = std::chrono::nanoseconds(int64_t(1e9 * kBlock / kRate));
        auto next = std::chrono::steady_clock::now();
        while (running) {
            const bool loud = noise;
            for (int c = 0; c < 2; ++c)
                for (float& v : in[c]) v = loud ? u(rng) : 0.0f;
            float* inPtr[2] = {in[0].data(), in[1].data()};
            float* outPtr[2] = {out[0].data(), out[1].data()};
            host::CBlock block(reinterpret_cast<void**>(inPtr), 2, reinterpret_cast<void**>(outPtr), 2, kBlock, false,
                               false);
            wrapper->process(block.data);
            ++processed;
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    CAudioWrapperVST3* wrapper;
    std::thread thread;
    std::atomic<bool> running{true};
    std::atomic<bool> noise{false};
    std::atomic<long> processed{0};
};

}  // namespace qel::testing
