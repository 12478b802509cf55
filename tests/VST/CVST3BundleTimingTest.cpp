// The bundle over time, as hosts drive it: settings made before processing sound from the first sample at
// every rate, offline changes land alike in every instance and renders repeat bit for bit, and a host
// that forks while instances come and go leaves a child that processes without a deadlock.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "Platform/CSanitizerBuild.h"
#include "VST3TestSupport.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace qel {
namespace {

using namespace qel::testing;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Processes x (64-bit) from its first sample in blocks; `changes` (may be null) come with block `at`.
std::vector<std::vector<double>> runBlocks64(host::CVST3Instance& inst, const std::vector<std::vector<double>>& x,
                                     int32_t block, size_t at = 0, host::CParamChanges* changes = nullptr) {
    const size_t n = x[0].size();
    std::vector<std::vector<double>> y(2, std::vector<double>(n, 0.0));
    for (size_t from = 0, b = 0; from < n; from += size_t(block), ++b) {
        const int32_t len = int32_t(std::min(n - from, size_t(block)));
        double* in[2] = {const_cast<double*>(x[0].data() + from), const_cast<double*>(x[1].data() + from)};
        double* out[2] = {y[0].data() + from, y[1].data() + from};
        EXPECT_EQ(inst.process64(in, out, len, b == at ? changes : nullptr), kResultOk);
    }
    return y;
}

// A preset chosen before processing starts is the sound of the first sample, at every rate: the output
// from sample 0 equals the preset's steady output (an offline instance given the preset while running and
// settled on silence first). 44.1 kHz is the rate an instance is created with.
TEST(VST3BundleTiming, PresetSetBeforeProcessingSoundsFromTheFirstSampleAtEveryRate) {
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        const auto x = noiseInput(size_t(rate * 0.05), 7);
        auto early = newInstance();
        ASSERT_TRUE(choosePreset(*early, "Vocal Air"));
        ASSERT_TRUE(early->start(rate, 512, true, false));
        const auto got = runBlocks64(*early, x, 512);

        auto steady = newInstance();
        ASSERT_TRUE(steady->start(rate, 512, true, true));
        ASSERT_TRUE(choosePreset(*steady, "Vocal Air"));
        runBlocks64(*steady, std::vector<std::vector<double>>(2, std::vector<double>(size_t(rate * 0.1), 0.0)), 512);
        const auto want = runBlocks64(*steady, x, 512);
        EXPECT_LT(relativeDifference(got, want), 1e-9);

        auto plain = newInstance();  // and the preset does change the sound
        ASSERT_TRUE(plain->start(rate, 512, true, false));
        EXPECT_GT(relativeDifference(runBlocks64(*plain, x, 512), want), 0.1);
    }
}

// Offline, a diffusor change inside a block sounds the same in every instance, whatever else the process
// does meanwhile (other instances, the worker's timing): equal but for each instance's own guard noise
// (seeded per instance; renders in fresh processes are compared bit for bit below).
TEST(VST3BundleTiming, OfflineChangesSoundTheSameInEveryInstance) {
    const auto x = noiseInput(12000, 99);
    std::vector<std::vector<std::vector<double>>> outputs;
    for (int i = 0; i < 3; ++i) {
        auto inst = newInstance();
        auto other = newInstance();  // changes the process around it: its own kernels, slots, worker jobs
        ASSERT_TRUE(other->start(48000.0 + 1000.0 * i, 256, false, false));
        ASSERT_TRUE(inst->start(48000.0, 1024, true, true));
        host::CParamChanges changes;
        changes.add(paramIdByTitle(*inst, "Type"), 333, 0.6);
        changes.add(paramIdByTitle(*inst, "Stereo"), 700, 0.3);
        outputs.push_back(runBlocks64(*inst, x, 1024, 4, &changes));
    }
    EXPECT_LT(relativeDifference(outputs[0], outputs[1]), 1e-12);
    EXPECT_LT(relativeDifference(outputs[0], outputs[2]), 1e-12);
}

#ifdef QEL_TEST_RENDERER
// The renderer processes offline: the same command gives the same file, bit for bit. The renderer unloads
// the bundle before it exits, so this also shows that nothing of the bundle runs after its unload.
TEST(VST3BundleTiming, RendersRepeatBitForBit) {
    const std::string folder = ::testing::TempDir() + "qel-render-" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    for (const std::string& option : {std::string("-s Type=Far"), std::string("-p \"Vocal Air\"")}) {
        SCOPED_TRACE(option);
        std::vector<std::string> files;
        for (int i = 0; i < 3; ++i) {
            const std::string file = folder + "/render" + std::to_string(i) + ".wav";
            const std::string command = std::string("'") + QEL_TEST_RENDERER + "' -b '" + QEL_TEST_BUNDLE + "' -o '" +
                                        file + "' " + option + " > /dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            std::ifstream f(file, std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        ASSERT_GT(files[0].size(), 1000u);
        EXPECT_TRUE(files[0] == files[1]);
        EXPECT_TRUE(files[0] == files[2]);
    }
}
#endif

// A host forks (plug-in scanners and sandboxes do) while another thread creates, runs and destroys 200
// instances, so the diffusor worker starts, builds and stops around the forks (up to 12). Each child
// processes an instance made before the fork, changing its settings in real time and offline, and must
// finish.
TEST(VST3BundleTiming, ForkWhileInstancesComeAndGoLeavesAWorkingChild) {
#if QEL_TSAN_BUILD
    GTEST_SKIP() << "ThreadSanitizer does not support starting threads in a forked child";
#elif QEL_ASAN_BUILD
    GTEST_SKIP() << "AddressSanitizer's allocator may be locked by another thread of the parent at the fork";
#endif
    auto shared = newInstance();
    ASSERT_TRUE(shared->start(48000.0, 256, true, false));
    const ParamID type = paramIdByTitle(*shared, "Type");
    const auto x = noiseInput(256, 3);
    runBlocks64(*shared, x, 256);
    std::atomic<bool> done{false};
    const int instances = 200;
    std::thread churn([&] {
        CStereoBuffers b(256);
        for (int i = 0; i < instances; ++i) {
            auto inst = newInstance();
            if (inst == nullptr || !inst->start(i % 2 ? 44100.0 : 48000.0, 256)) break;
            inst->process(b.inPtr, b.outPtr, 256);
        }
        done = true;
    });
    int children = 0, finished = 0;
    while (!done.load() || children == 0) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The child: only this thread exists. Real-time changes, then offline ones.
            int status = 0;
            for (int k = 0; k < 8 && status == 0; ++k) {
                shared->offline = k >= 4;
                host::CParamChanges changes;
                changes.add(type, 17 * k % 256, (k % 6) / 5.0);
                const auto y = runBlocks64(*shared, x, 256, 0, &changes);
                for (const auto& channel : y)
                    for (double v : channel)
                        if (!std::isfinite(v)) status = 2;
            }
            _exit(status);
        }
        ASSERT_GT(pid, 0);
        ++children;
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "child " << children << " did not finish: deadlocked";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++finished;
        if (children >= 12) break;
    }
    churn.join();
    EXPECT_EQ(finished, children);
    std::printf("[ fork ] %d children, all finished\n", finished);
}

}  // namespace
}  // namespace qel
