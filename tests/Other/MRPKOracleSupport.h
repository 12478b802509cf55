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
