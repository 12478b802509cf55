// The independent MRPK decoder (mrpk_decode.py beside the tests) over records of content and its whole
// compressed block, for the tests of the codec and of the blocks the product embeds.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// The references of a format-2 stream (the stream alone, without the block header) as (distance, length),
// walked from the block layout; the number of literal blocks goes to literalBlocks when given.
inline std::vector<std::pair<int64_t, int64_t>> mrpkReferences(const std::vector<uint8_t>& s,
                                                               size_t* literalBlocks = nullptr) {
    std::vector<std::pair<int64_t, int64_t>> refs;
    if (literalBlocks != nullptr) *literalBlocks = 0;
    size_t pos = 1;
    uint64_t carry = 0;
    int shift = 0;
    while (pos + 6 < s.size()) {
        const uint8_t b = s[pos++];
        const int t = (b >> 4) & 3, k = b & 15, c = b >> 6;
        if (t == 0) {
            uint64_t count = uint64_t(k);
            if (k == 0) {
                uint64_t v = 0;
                for (int i = 0;; ++i) {
                    v |= uint64_t(s[pos] & 0x7F) << (7 * i);
                    if (!(s[pos++] & 0x80)) break;
                }
                count = v + 16;
            }
            carry |= uint64_t(c) << shift;
            shift += 2;
            pos += count;
            if (literalBlocks != nullptr) ++*literalBlocks;
            continue;
        }
        uint32_t f = 0;
        for (int i = 0; i < t; ++i) f |= uint32_t(s[pos++]) << (8 * i);
        const uint64_t offset = carry | ((((uint64_t(f) << 2) | uint64_t(c)) & 0x7FFFFF) << shift);
        carry = f >> 21;
        shift = t == 3 ? 3 : 0;
        int64_t length = k + 4;
        if (k == 0) {
            const int l1 = s[pos++];
            length = l1 + 20 + (l1 == 255 ? s[pos++] : 0);
        }
        refs.emplace_back(int64_t(offset), length);
    }
    return refs;
}

// Writes each (content, block) as one record (u32 content size, content, block) and runs the script over
// them. Returns its one line ("ok <count>" when every block decodes to its content), "" when it printed
// nothing, or "no python3" when the interpreter is missing (the caller skips).
inline std::string independentMRPKCheck(const std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>>& records) {
    if (std::system("python3 -c pass > /dev/null 2>&1") != 0) return "no python3";
    const std::string script = QEL_TEST_SOURCE_DIR "/Other/mrpk_decode.py";
    const std::string file = ::testing::TempDir() + "mrpk_records_" + std::to_string(getpid()) + ".bin";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) return "cannot write " + file;
    for (const auto& [content, block] : records) {
        const uint32_t n = uint32_t(content.size());
        std::fwrite(&n, 4, 1, f);
        if (n > 0) std::fwrite(content.data(), 1, content.size(), f);
        std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
    const std::string command = "python3 '" + script + "' '" + file + "'";
    FILE* p = popen(command.c_str(), "r");
    char line[256] = {};
    const bool got = p != nullptr && std::fgets(line, sizeof line, p) != nullptr;
    const int status = p != nullptr ? pclose(p) : -1;
    std::remove(file.c_str());
    std::string answer = got ? std::string(line) : std::string();
    if (status != 0) answer += " (exit status " + std::to_string(status) + ")";
    return answer;
}
