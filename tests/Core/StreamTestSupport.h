// Helpers shared by the stream tests: the text of an error record, hex bytes, test streams that record or
// fail what they are asked to do, and reading a stored record back in either reader form.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CStream.h"
#include "Core/CString.h"

namespace qel::test {

inline std::string toStd(const CString& s) {
    if (!s.isWide) return std::string(s.narrowText(), size_t(s.length));
    CString narrow = s.narrowed();
    return std::string(narrow.narrowText(), size_t(narrow.length));
}

// The message line of a record (the record is freed); "<success>" for null.
inline std::string takeMessage(CErrorTrace* err) {
    if (err == nullptr) return "<success>";
    CString out;
    takeErrorText(err, out, false);
    std::string text = toStd(out);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

inline std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::vector<uint8_t> bytesOf(const CByteBuffer& b) { return std::vector<uint8_t>(b.data(), b.data() + b.size()); }

inline void fill(CByteBuffer& b, const std::vector<uint8_t>& bytes) {
    b.setSize(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(b.data(), bytes.data(), bytes.size());
}

// Reads a stored record into object: in place (a CMemoryReaderStatic, whose direct data the object may keep
// pointing into) or through a CMemoryReader (the object must copy what it keeps).
template <typename T>
[[nodiscard]] CErrorTrace* readStored(T& object, const CByteBuffer& stored, bool inPlace) {
    if (inPlace) {
        CMemoryReaderStatic reader(stored.data(), stored.size());
        return object.read(reader);
    }
    CMemoryReader reader(stored.data(), stored.size());
    return object.read(reader);
}

// An output stream that keeps every write; optionally fails the write with index failAt.
class CRecordingOutput : public COutputStream {
public:
    [[nodiscard]] CErrorTrace* write(const void* data, int32_t count) override {
        if (int(writes.size()) == failAt)
            return addErrorContext(nullptr, CString("test"), 1, gEmptyString, CString("@qelstr_Test_write Refused."));
        const uint8_t* p = static_cast<const uint8_t*>(data);
        writes.emplace_back(p, p + count);
        bytes.insert(bytes.end(), p, p + count);
        return nullptr;
    }
    std::vector<std::vector<uint8_t>> writes;
    std::vector<uint8_t> bytes;
    int failAt = -1;
};

// An input stream over a vector that implements only the exact read (the interface's defaults do the rest)
// and records the size of every read it is asked for.
class CExactOnlyInput : public CInputStream {
public:
    explicit CExactOnlyInput(std::vector<uint8_t> data) : data(std::move(data)) {}
    using CInputStream::read;
    [[nodiscard]] CErrorTrace* read(void* out, int32_t count) override {
        reads.push_back(count);
        if (count < 0 || position + size_t(count) > data.size())
            return addErrorContext(nullptr, CString("test"), 1, gEmptyString, CString("@qelstr_Test_read End."));
        if (count > 0) std::memcpy(out, data.data() + position, size_t(count));
        position += size_t(count);
        return nullptr;
    }
    std::vector<uint8_t> data;
    size_t position = 0;
    std::vector<int32_t> reads;
};

}  // namespace qel::test
