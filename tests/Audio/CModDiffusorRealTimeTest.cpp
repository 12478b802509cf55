// A settings change of the diffusor costs the audio thread no allocation: publishing the request, taking the
// new kernel, warming it, crossfading and handing the old one back all run on the processing thread without
// a system allocation, while the worker allocates freely. This executable is linked with malloc, calloc and
// realloc wrapped (see tests/CMakeLists.txt); only the processing thread's calls are counted.
#include "Audio/Processes/CModDiffusorChannel.h"
#include "Audio/Processes/CModDiffusorWorker.h"
#include "DiffusorTestSupport.h"
#include "Kernels/MathKernels.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void* __wrap_malloc(size_t n)
{
    if (counting)
        ++allocations;
    return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t s)
{
    if (counting)
        ++allocations;
    return __real_calloc(n, s);
}
void* __wrap_realloc(void* p, size_t n)
{
    if (counting)
        ++allocations;
    return __real_realloc(p, n);
}
}

using namespace qel;
using namespace qel::test;

TEST(CModDiffusorRealTime, SettingsChangesAllocateNothingOnTheAudioThread)
{
    mathKernelInit();
    CModDiffusorChannel* ch = CModDiffusorChannel::create();
    ch->setFadeLength(720);
    ch->request() = smallRequest(1, 5000, 0.02);
    ch->install();
    std::vector<double> x(512), y(512);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.05 * double(i));
    for (int b = 0; b < 8; ++b)
        ch->process(x.data(), y.data(), 512);

    allocations = 0;
    counting = true;
    for (int change = 0; change < 12; ++change) {
        ch->request() = smallRequest(change % 6, 100 + change, 0.01 + 0.002 * change);
        ch->publish();
        counting = false;
        CDiffusorWorker::get()->waitIdle();  // the test's own wait, so that every change is taken
        counting = true;
        for (int b = 0; b < 10; ++b) {
            ch->process(x.data(), y.data(), 512);
            for (double v : y)
                ASSERT_TRUE(std::isfinite(v));
        }
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(ch->installedSerial(), 13u);
    CModDiffusorChannel::abandon(ch);
    CDiffusorWorker::shutdown();
}
