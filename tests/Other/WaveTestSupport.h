// Helpers of the audio-file tests: temporary files, the external oracles (ffmpeg, sox, Python), and reading
// a whole file through CWaveFile.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/StreamTestSupport.h"
#include "Other/CWaveFile.h"

namespace qel::wavetest {

using Bytes = std::vector<uint8_t>;

// A path in the test's temporary folder; every name carries the process id (tests run in parallel).
inline std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// What ffmpeg decodes from a file, as interleaved doubles.
inline std::vector<double> ffmpegDecode(const std::string& path) {
    const std::string raw = path + ".f64";
    EXPECT_TRUE(run("ffmpeg -v error -y -i '" + path + "' -f f64le -c:a pcm_f64le '" + raw + "'")) << path;
    const Bytes bytes = readBytes(raw);
    std::remove(raw.c_str());
    std::vector<double> out(bytes.size() / 8);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 8);
    return out;
}

// Every frame of an opened file through readSamples in requests of `request` frames, interleaved.
inline std::vector<double> readAll(CWaveFile& f, int32_t request = 5000) {
    const int32_t channels = f.channelCount;
    std::vector<std::vector<double>> planes(size_t(channels), std::vector<double>(static_cast<size_t>(request)));
    std::vector<double*> pointers;
    for (auto& p : planes) pointers.push_back(p.data());
    std::vector<double> out;
    for (;;) {
        int32_t got = 0;
        CErrorTrace* err = f.readSamples(pointers.data(), request, got);
        EXPECT_EQ(test::takeMessage(err), "<success>");
        if (err != nullptr || got < 0) break;
        for (int32_t i = 0; i < got; ++i)
            for (int32_t c = 0; c < channels; ++c) out.push_back(planes[size_t(c)][size_t(i)]);
    }
    return out;
}

// The message of opening the bytes as a file (through a memory stream); "<success>" when it opens.
inline std::string openMessage(const Bytes& bytes, CWaveFile* keep = nullptr) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CWaveFile local;
    CWaveFile& f = keep ? *keep : local;
    return test::takeMessage(f.openFile(&reader));
}

// Bit-identical comparison of two sample sequences, reporting the first difference.
inline void expectSameBits(const std::vector<double>& a, const std::vector<double>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], 8) != 0) {
            ADD_FAILURE() << what << ": sample " << i << " is " << a[i] << ", oracle " << b[i];
            return;
        }
}

}  // namespace qel::wavetest
