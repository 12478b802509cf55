// The audio thread takes no page fault in its first seconds after activation: every page a block writes or
// reads was written while the instance was set up and activated, off the audio thread, and every page of
// code a block runs was mapped then. The faults are counted on the thread that calls process, inside the
// calls only (getrusage RUSAGE_THREAD around each), over 5 s of quiet audio at blocks 64 and 512 in
// real-time mode. The blocks come as fast as they run: the pages a paced host's blocks first touch are the
// same (the diffusor's history ring, the buffers of the kernels its worker builds meanwhile), and the count
// does not wait on the clock.
//
// Each block size is measured in a fresh copy of the test program, as a host's first instance meets it:
// in a process where other instances have run, their freed memory and the code they ran are mapped
// already, and a page the plug-in forgot to write would be found written by them.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "Core/OwnProcessTestSupport.h"
#include "Platform/CSanitizerBuild.h"
#include "VST3TestSupport.h"

namespace qel {
namespace pagefault {

using namespace qel::testing;
using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr double kSeconds = 5.0;

struct FaultFigures {
    long calls = 0;
    long failedCalls = 0;
    long faultingCalls = 0;
    long faults = 0;
    long firstFaultingCall = -1;
    long lastFaultingCall = -1;
};

long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A real-time host readies its audio thread's stack before the thread plays (as it locks its memory): the
// faults counted are then the plug-in's own. A process call takes a few kilobytes of stack; one that came to
// take more than this would fault here.
[[gnu::noinline]] void touchStack() {
    volatile char bytes[64 * 1024];
    for (size_t i = 0; i < sizeof(bytes); i += 4096) bytes[i] = 0;
    bytes[sizeof(bytes) - 1] = 0;
}

// Activates a fresh instance on this thread, then runs kSeconds of silence through it on a thread of its
// own, as a host's audio thread, counting that thread's minor faults in each process call.
FaultFigures countFaults(int32_t block) {
    FaultFigures figures;
    auto inst = newInstance();
    if (!inst || !inst->start(kRate, block)) {
        ADD_FAILURE() << "no instance";
        return figures;
    }
    CStereoBuffers buffers(block);
    host::CBlock data(reinterpret_cast<void**>(buffers.inPtr), 2, reinterpret_cast<void**>(buffers.outPtr), 2, block,
                      false, false);
    std::thread audio([&] {
        touchStack();
        const long calls = long(kSeconds * kRate / block);
        for (long i = 0; i < calls; ++i) {
            const long before = threadMinorFaults();
            const tresult result = inst->processor->process(data.data);
            const long faults = threadMinorFaults() - before;
            if (result != kResultOk) ++figures.failedCalls;
            ++figures.calls;
            if (faults > 0) {
                ++figures.faultingCalls;
                figures.faults += faults;
                if (figures.firstFaultingCall < 0) figures.firstFaultingCall = i;
                figures.lastFaultingCall = i;
            }
        }
    });
    audio.join();
    inst->stop();
    return figures;
}

TEST(VST3BundlePageFault, AudioThreadTakesNoPageFaultInItsFirstSeconds) {
#if defined(QEL_ASAN_BUILD) || defined(QEL_TSAN_BUILD)
    GTEST_SKIP() << "a sanitizer's shadow memory and bookkeeping fault pages of their own on every thread";
#else
    for (int32_t block : {64, 512}) {
        SCOPED_TRACE("block " + std::to_string(block));
        inOwnProcess([block] {
            const FaultFigures f = countFaults(block);
            // The copy's failures are not shown by the program that runs it: what they would say is printed.
            std::printf("block %d: %ld faults in %ld of %ld calls (calls %ld to %ld), %ld calls failed\n", int(block),
                        f.faults, f.faultingCalls, f.calls, f.firstFaultingCall, f.lastFaultingCall, f.failedCalls);
            EXPECT_EQ(f.calls, long(kSeconds * kRate / block));
            EXPECT_EQ(f.failedCalls, 0);
            EXPECT_EQ(f.faults, 0) << f.faultingCalls << " of " << f.calls << " calls faulted, calls "
                                   << f.firstFaultingCall << " to " << f.lastFaultingCall;
        });
    }
#endif
}

}  // namespace pagefault
}  // namespace qel
