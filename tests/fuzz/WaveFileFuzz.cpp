// libFuzzer target for the audio-file reader. The input is a whole file, copied to an exact-size block so
// that AddressSanitizer sees any read outside it. A file that opens must have a sane format and deliver its
// frames (integer samples within full scale) until the end or a stream error; repositioning and skipping
// must keep to the data. Build and run: scripts/fuzz.sh WaveFile (needs clang with libFuzzer).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Other/CWaveFile.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(block, data, size);
    qel::CMemoryReader reader(block, int32_t(size));
    qel::CWaveFile file;
    qel::CErrorTrace* err = file.openFile(&reader);
    if (err == nullptr) {
        check(file.channelCount >= 1 && file.channelCount <= 256);
        check(file.blockAlign >= file.channelCount * file.physicalBits / 8 && file.blockAlign > 0);
        check(file.frameCount >= 0 && file.sampleRate > 0);
        constexpr int32_t kRequest = 64;
        std::vector<double> planes(size_t(file.channelCount) * kRequest);
        std::vector<double*> channels;
        for (int32_t c = 0; c < file.channelCount; ++c) channels.push_back(planes.data() + size_t(c) * kRequest);
        int64_t total = 0;
        for (int32_t got = 0; total < 100000;) {
            err = file.readSamples(channels.data(), kRequest, got);
            if (err != nullptr || got < 0) break;
            check(got <= kRequest);
            total += got;
            if (!file.isFloat)
                for (int32_t c = 0; c < file.channelCount; ++c)
                    for (int32_t i = 0; i < got; ++i) check(channels[size_t(c)][i] >= -1.0 && channels[size_t(c)][i] < 1.0);
        }
        qel::freeErrorTrace(err);
        err = file.setSamplePos(file.frameCount / 2);
        if (err == nullptr) {
            int32_t skipped = 0;
            err = file.skipSamples(7, skipped);
            if (err == nullptr) check(skipped == -1 || (skipped >= 0 && skipped <= 7));
        }
        qel::freeErrorTrace(err);
        qel::CErrorTrace* beyond = file.setSamplePos(file.frameCount + 1);
        check(beyond != nullptr);
        qel::freeErrorTrace(beyond);
        err = nullptr;
    }
    qel::freeErrorTrace(err);
    std::free(block);
    return 0;
}
