// Helpers for the preset, bank and registry tests: preset items built from values, the stored bytes of
// records, files in a temporary folder and the independent Python reader.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/TextTestSupport.h"

namespace qel {
extern const CResourceEntry gFactoryResourceTable[];
}

namespace qel::testing {

// Little-endian pieces of hand-made records: a 32-bit integer, and bytes after their 32-bit count (the
// stored form of a string and of an item's data block alike).
inline std::string i32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string counted(const std::string& s) { return i32(int32_t(s.size())) + s; }

// A numeric parameter item: the definition name, then one group per entry of `groups`.
inline CByteBuffer numericItem(const char* definition, const std::vector<std::vector<double>>& groups) {
    CAudioParamStorage store;
    store.reset(1, kParamDataFloat, false, false);
    for (size_t g = 0; g < groups.size(); ++g) {
        std::vector<double> values = groups[g];
        CAudioParamChange change;
        change.group = int32_t(g);
        change.count = int32_t(values.size());
        change.isReplacing = true;
        change.values = values.data();
        store.applyChange(change);
    }
    CWriteSeqBuffer out;
    EXPECT_EQ(out.writeString(CString(definition)), nullptr);
    EXPECT_EQ(store.save(out, -1), nullptr);
    CByteBuffer bytes;
    out.getData(bytes);
    return bytes;
}

inline CByteBuffer bytesOf(const std::string& s) {
    CByteBuffer b;
    b.setSize(int32_t(s.size()));
    if (!s.empty()) std::memcpy(b.data(), s.data(), s.size());
    return b;
}

inline std::string stringOf(const CByteBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.size()));
}

// The record a saver writes.
template <typename Record>
std::string recordBytes(const Record& record) {
    CWriteSeqBuffer out;
    EXPECT_EQ(record.save(out), nullptr);
    CByteBuffer bytes;
    out.getData(bytes);
    return stringOf(bytes);
}

// A record wrapped in a compressed block of the tag.
inline std::string blockBytes(const std::string& record, uint32_t tag) {
    CWriteSeqBuffer out;
    EXPECT_EQ(out.writeCompressedData(bytesOf(record), tag), nullptr);
    CByteBuffer bytes;
    out.getData(bytes);
    return stringOf(bytes);
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// Runs the independent reader on a file; its standard output, or "ERROR" when it failed.
inline std::string runPresetReader(const std::string& path) {
    const std::string command = std::string("python3 '") + QEL_PRESET_READER + "' '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "ERROR";
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    return pclose(pipe) == 0 ? out : "ERROR";
}

// The reader's lines for a store's groups, formatted the same way (%.17g).
inline std::string describeGroups(const CAudioParamStorage& store) {
    std::string out;
    for (int32_t g = 0; g < store.getGroupCount(); ++g) {
        out += "group " + std::to_string(g);
        const double* values = store.getGroupValues(g);
        for (int32_t k = 0; k < store.getElementCount(g) * store.elementSize; ++k) {
            char number[40];
            if (store.dataType == kParamDataString) {
                out += " '" + str(store.data.getString(int32_t(values[k]))) + "'";
                continue;
            }
            std::snprintf(number, sizeof(number), " %.17g", values[k]);
            out += number;
        }
        out += "\n";
    }
    return out;
}

// The reader's description of a preset, built from what the C++ side reads back.
inline std::string describePreset(const CAudioPreset& preset) {
    std::string out = "preset " + str(preset.name) + " " + std::to_string(preset.getItemCount()) + "\n";
    for (const auto& node : preset.items) {
        CMemoryReader reader(node.value.data(), node.value.size());
        CString definition;
        EXPECT_EQ(reader.readString(definition), nullptr);
        int32_t header[4] = {};
        EXPECT_EQ(reader.read(header, 16), nullptr);
        CAudioParamStorage store;
        store.reset(header[1], header[2], false, false);
        CMemoryReader again(node.value.data(), node.value.size());
        EXPECT_EQ(again.readString(definition), nullptr);
        EXPECT_EQ(store.load(again), nullptr) << str(node.key);
        out += "item " + str(node.key) + " " + str(definition) + " esize=" + std::to_string(header[1]) +
               " dtype=" + std::to_string(header[2]) + " groups=" + std::to_string(header[3]) + "\n";
        out += describeGroups(store);
    }
    return out;
}

}  // namespace qel::testing
