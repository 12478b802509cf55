// A state the host loads while the instance plays takes effect whole: after a parameter change that came
// through process() (a point at a block's last sample, or a call without samples), the loaded state is what
// plays and what the next save holds, and the save does not bring the change back. The audio thread hands
// each applied point to the message side, which runs it when the host next calls on its main thread; a load
// in between must not be undone by those older points.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/CSanitizerBuild.h"
#include "VST3TestSupport.h"

namespace qel {
namespace statewhileactive {

using namespace qel::testing;
using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

// A host's audio thread of its own: it runs the process calls it is handed, one at a time, while the
// test's thread makes every other call. A call that does not come back within a minute ends the program
// (its frame would otherwise be gone while the thread still runs it).
class CAudioCaller {
public:
    CAudioCaller() : thread([this] { loop(); }) {}
    ~CAudioCaller() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }
    CAudioCaller(const CAudioCaller&) = delete;
    CAudioCaller& operator=(const CAudioCaller&) = delete;

    void run(const std::function<void()>& call) {
        std::unique_lock<std::mutex> lock(mutex);
        job = &call;
        wake.notify_all();
        if (!wake.wait_for(lock, std::chrono::seconds(60), [this] { return job == nullptr; })) {
            std::fprintf(stderr, "the audio thread's process call did not return within a minute\n");
            std::abort();
        }
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return quit || job != nullptr; });
            if (job == nullptr) return;
            (*job)();
            job = nullptr;
            wake.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    const std::function<void()>* job = nullptr;
    bool quit = false;
    std::thread thread;
};

enum class Change { kLastSample, kNoSamples };
enum class Load { kOther, kOwnEarlier };

struct Case {
    bool offline;
    bool ownThread;  // process() on a thread of the host's own, else on the thread that loads and saves
    Change change;
    size_t wait;     // blocks between the change and the load
    Load load;
    bool suspended;  // the load comes between setActive(false) and setActive(true)
    std::string name() const {
        return std::string(offline ? "offline" : "real time") + (ownThread ? ", own audio thread" : ", host's thread") +
               (change == Change::kLastSample ? ", point at the last sample" : ", call without samples") +
               ", load after " + std::to_string(wait) + " blocks" +
               (load == Load::kOther ? ", another state" : ", own earlier state") +
               (suspended ? ", suspended" : ", active");
    }
};

// Every case of the table; a sanitizer build, many times slower, keeps each variation but not every
// combination: for each mode and thread, a point at the last sample with another state loaded at once, and
// a call without samples with the instance's own earlier state loaded 40 blocks later; the loads are made
// suspended in real time on the host's thread and offline on a thread of its own, active in the other two.
std::vector<Case> cases() {
    std::vector<Case> all;
    for (bool offline : {false, true})
        for (bool ownThread : {false, true})
            for (Change change : {Change::kLastSample, Change::kNoSamples})
                for (size_t wait : {size_t(0), size_t(40)})
                    for (Load load : {Load::kOther, Load::kOwnEarlier})
                        for (bool suspended : {false, true}) {
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
                            const bool first = change == Change::kLastSample;
                            if ((wait == 0) != first || (load == Load::kOther) != first) continue;
                            if (suspended != (offline == ownThread)) continue;
#endif
                            all.push_back(Case{offline, ownThread, change, wait, load, suspended});
                        }
    return all;
}

// The settings the change moves and the other state holds, each away from the defaults and from each other.
struct Settings {
    ParamID stereo, dryMix, gain, type;
    explicit Settings(host::CVST3Instance& inst)
        : stereo(paramIdByTitle(inst, "Stereo")), dryMix(paramIdByTitle(inst, "MDryMix")),
          gain(paramIdByTitle(inst, "OGain")), type(paramIdByTitle(inst, "Type")) {}
    void toController(host::CVST3Instance& inst) const {
        inst.controller->setParamNormalized(stereo, 0.1);
        inst.controller->setParamNormalized(dryMix, 0.7);
        inst.controller->setParamNormalized(gain, 0.35);
        inst.controller->setParamNormalized(type, 0.6);
    }
    void toBlock(host::CParamChanges& changes, int32_t offset) const {
        changes.add(stereo, offset, 0.85);
        changes.add(dryMix, offset, 0.3);
        changes.add(gain, offset, 0.45);
        changes.add(type, offset, 0.8);
    }
};

// The instance under test and a fresh one given the loaded state before it started, on the same input block
// for block; real time runs at a quarter of its pace, so that the worker's builds land within a few blocks
// as they do in a host. Each block's largest difference of their outputs is kept, and the largest of the
// blocks run with `compare`.
class CPair {
public:
    CPair(host::CVST3Instance& tested, host::CVST3Instance& fresh, const Case& c)
        : tested(tested), fresh(fresh), c(c), x(noiseInput(size_t(4 * kRate), 63)) {
        for (auto& v : y) v.assign(size_t(kBlock), 0.0);
        if (c.ownThread) caller = std::make_unique<CAudioCaller>();
    }

    // Runs `blocks` blocks of both; `changes` go with the tested instance's first one.
    void run(size_t blocks, bool compare, host::CParamChanges* changes = nullptr) {
        for (size_t b = 0; b < blocks; ++b) {
            const size_t at = (block * size_t(kBlock)) % (x[0].size() - size_t(kBlock));
            double* in[2] = {const_cast<double*>(x[0].data() + at), const_cast<double*>(x[1].data() + at)};
            double* outTested[2] = {y[0].data(), y[1].data()};
            double* outFresh[2] = {y[2].data(), y[3].data()};
            host::CParamChanges* withBlock = b == 0 ? changes : nullptr;
            onAudioThread([&] {
                EXPECT_EQ(tested.process64(in, outTested, kBlock, withBlock), kResultOk);
                EXPECT_EQ(fresh.process64(in, outFresh, kBlock), kResultOk);
            });
            ++block;
            lastBlock = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (size_t t = 0; t < size_t(kBlock); ++t)
                    lastBlock = std::max(lastBlock, std::fabs(y[size_t(ch)][t] - y[size_t(ch) + 2][t]));
            if (compare) worst = std::max(worst, lastBlock);
            pace();
        }
    }

    // A call of the tested instance without buffers or samples, carrying only `changes`.
    void callWithoutSamples(host::CParamChanges& changes) {
        ProcessData data;
        data.processMode = c.offline ? kOffline : kRealtime;
        data.symbolicSampleSize = kSample64;
        data.numSamples = 0;
        data.numInputs = 0;
        data.numOutputs = 0;
        data.inputs = nullptr;
        data.outputs = nullptr;
        data.inputParameterChanges = &changes;
        onAudioThread([&] { EXPECT_EQ(tested.processor->process(data), kResultOk); });
    }

    // The largest difference since the last call, of the blocks run with `compare`.
    double takeWorst() {
        const double w = worst;
        worst = 0.0;
        return w;
    }

    double lastBlock = 0.0;  // in the last block run

private:
    void onAudioThread(const std::function<void()>& call) {
        if (caller)
            caller->run(call);
        else
            call();
    }
    void pace() {
        if (c.offline) return;
        due += std::chrono::nanoseconds(int64_t(1e9 * kBlock / kRate / 4));
        std::this_thread::sleep_until(due);
    }

    host::CVST3Instance& tested;
    host::CVST3Instance& fresh;
    const Case c;
    const std::vector<std::vector<double>> x;
    std::vector<double> y[4];
    std::unique_ptr<CAudioCaller> caller;
    size_t block = 0;
    double worst = 0.0;
    std::chrono::steady_clock::time_point due = std::chrono::steady_clock::now();
};

// Change through process(), wait 0 or 40 blocks, load a state (active or suspended), play, save, play 1 s:
// the output equals that of a fresh instance given the loaded state from half a second after the load (or
// once the loaded state plays, when that takes longer) to the end, and the saved state is the loaded one.
TEST(VST3BundleStateWhileActive, LoadedStateIsWhatPlaysAndWhatIsSaved) {
    const size_t second = size_t(kRate) / kBlock;
    const size_t half = second / 2;
    // Another state: a stopped instance changed through its controller.
    std::vector<uint8_t> otherState;
    {
        auto source = newInstance();
        ASSERT_TRUE(source);
        Settings(*source).toController(*source);
        otherState = source->getState();
        ASSERT_FALSE(otherState.empty());
    }
    const std::vector<Case> table = cases();
    int failed = 0;
    for (const Case& c : table) {
        SCOPED_TRACE(c.name());
        auto inst = newInstance();
        auto fresh = newInstance();
        ASSERT_TRUE(inst && fresh);
        const Settings s(*inst);
        const std::vector<uint8_t> initial = inst->getState();
        const std::vector<uint8_t> loaded = c.load == Load::kOther ? otherState : initial;
        ASSERT_NE(otherState, initial);
        ASSERT_EQ(fresh->setState(loaded), kResultOk);
        ASSERT_TRUE(inst->start(kRate, kBlock, true, c.offline));
        ASSERT_TRUE(fresh->start(kRate, kBlock, true, c.offline));
        CPair pair(*inst, *fresh, c);
        // Playing sound, the start-up responses built and taken.
        pair.run(size_t(0.3 * kRate) / kBlock, false);
        // The instance's own state from before the change is the one it started with.
        if (c.load == Load::kOwnEarlier) {
            ASSERT_EQ(inst->getState(), initial);
        }
        host::CParamChanges changes;
        if (c.change == Change::kLastSample) {
            s.toBlock(changes, kBlock - 1);
            pair.run(1, false, &changes);
        } else {
            s.toBlock(changes, 0);
            pair.callWithoutSamples(changes);
        }
        pair.run(c.wait, false);
        if (c.suspended) inst->stop();
        ASSERT_EQ(inst->setState(loaded), kResultOk);
        if (c.suspended) {
            ASSERT_TRUE(inst->start(kRate, kBlock, true, c.offline));
        }
        // In real time the worker builds the loaded diffusion beside the blocks, within a few of them in
        // a host; a slow build (a sanitizer build on busy cores) is waited for, up to 30 s of audio.
        size_t ran = 0;
        do {
            pair.run(1, false);
        } while (++ran < 30 * second && (ran < half || !(pair.lastBlock < 1e-6)));
        ASSERT_LT(pair.lastBlock, 1e-6) << "the loaded state never played";
        pair.run(half, true);
        const double afterLoad = pair.takeWorst();
        EXPECT_LT(afterLoad, 1e-6) << "in the half second after it played";
        const bool savedIsLoaded = inst->getState() == loaded;
        EXPECT_TRUE(savedIsLoaded) << "the saved state is not the loaded one";
        pair.run(second, true);
        const double afterSave = pair.takeWorst();
        EXPECT_LT(afterSave, 1e-6) << "in the second after the save";
        if (!(afterLoad < 1e-6) || !savedIsLoaded || !(afterSave < 1e-6)) ++failed;
    }
    std::printf("[ %d of %zu cases failed ]\n", failed, table.size());
}

}  // namespace statewhileactive
}  // namespace qel
