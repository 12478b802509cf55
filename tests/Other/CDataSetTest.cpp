// The buffered output stream's hand-over rules and text encoding, and data-set loading and saving.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CCompressedData.h"
#include "Core/CErrorTrace.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CDataSet.h"
#include "Other/COutputBufStream.h"

using namespace qel;

namespace {

// Records every write it receives; fails on demand.
class CRecordingStream : public COutputStream {
public:
    [[nodiscard]] CErrorTrace* write(const void* data, int32_t count) override {
        if (failNext) {
            failNext = false;
            return addErrorContext(nullptr, CString("test"), 1, gEmptyString, CString("@qelstr_Test_write_Fail fail"));
        }
        calls.push_back(count);
        bytes.append(static_cast<const char*>(data), size_t(count));
        return nullptr;
    }
    std::vector<int32_t> calls;
    std::string bytes;
    bool failNext = false;
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 256);
    return v;
}

}  // namespace

TEST(COutputBufStream, HandOverRules) {
    struct Case {
        std::vector<int32_t> writes;
        std::vector<int32_t> handed;
        int32_t waiting;
    };
    const Case cases[] = {
        {{32768}, {}, 32768},
        {{40000}, {32768}, 7232},
        {{70000}, {32768, 37232}, 0},
        {{32000, 1000}, {32768}, 232},
        {{10, 20, 30}, {}, 60},
    };
    for (const Case& c : cases) {
        CRecordingStream target;
        std::string expected;
        {
            COutputBufStream s;
            ASSERT_EQ(s.open(&target), nullptr);
            for (int32_t n : c.writes) {
                const auto data = pattern(size_t(n));
                expected.append(reinterpret_cast<const char*>(data.data()), data.size());
                ASSERT_EQ(s.write(data.data(), n), nullptr);
            }
            EXPECT_EQ(target.calls, c.handed);
            EXPECT_EQ(s.getUsed(), c.waiting);
        }
        EXPECT_EQ(target.bytes, expected);  // the destructor flushed the rest
    }
}

TEST(COutputBufStream, OpenFlushAndFailures) {
    CRecordingStream first, second;
    COutputBufStream s;
    ASSERT_EQ(s.open(&first), nullptr);
    ASSERT_EQ(s.flush(), nullptr);
    EXPECT_TRUE(first.calls.empty());  // nothing waiting: no call
    ASSERT_EQ(s.write("abc", 3), nullptr);
    CErrorTrace* err = s.open(&second);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(takeErrorTraceText(&err).find(CString("was not flushed"), 0), -1);
    ASSERT_EQ(s.flush(), nullptr);
    EXPECT_EQ(first.bytes, "abc");
    ASSERT_EQ(s.open(&second), nullptr);
    ASSERT_EQ(s.write("de", 2), nullptr);
    second.failNext = true;
    err = s.flush();
    EXPECT_NE(err, nullptr);
    freeErrorTrace(err);
    EXPECT_EQ(s.getUsed(), 0);  // the failed hand-over's bytes are dropped

    COutputBufStream unopened;
    err = unopened.write("x", 1);
    EXPECT_NE(err, nullptr);
    freeErrorTrace(err);
}

TEST(COutputBufStream, TextEncodingMatchesTheSequentialBuffer) {
    std::u32string wide;
    for (char32_t c : {U'a', U'\u00e9', U'\u65e5', U'\U0001F3B5', char32_t(0xD800), char32_t(0x110000), U'z'})
        wide.push_back(c);
    std::string narrow = "caf\xE9 ";
    std::u32string longWide;
    for (int i = 0; i < 20000; ++i) longWide += wide;
    std::string longNarrow;
    for (int i = 0; i < 20000; ++i) longNarrow += narrow;
    for (int prefill : {0, 32767, 32765}) {
        CRecordingStream target;
        CWriteSeqBuffer reference;
        {
            COutputBufStream s;
            ASSERT_EQ(s.open(&target), nullptr);
            const auto fill = pattern(size_t(prefill));
            ASSERT_EQ(s.write(fill.data(), prefill), nullptr);
            ASSERT_EQ(reference.write(fill.data(), prefill), nullptr);
            ASSERT_EQ(s.writeTextWide(longWide.c_str(), true), nullptr);
            ASSERT_EQ(reference.writeTextWide(longWide.c_str(), true), nullptr);
            ASSERT_EQ(s.writeTextNarrow(longNarrow.c_str(), false), nullptr);
            ASSERT_EQ(reference.writeTextNarrow(longNarrow.c_str(), false), nullptr);
        }
        CByteBuffer expected;
        reference.getData(expected);
        ASSERT_EQ(target.bytes.size(), size_t(expected.size())) << prefill;
        EXPECT_EQ(std::memcmp(target.bytes.data(), expected.data(), target.bytes.size()), 0) << prefill;
    }
    CRecordingStream target;
    {
        COutputBufStream s;
        ASSERT_EQ(s.open(&target), nullptr);
        ASSERT_EQ(s.writeTextNarrow("\xE9", false), nullptr);
        const char32_t surrogate[] = {U'a', char32_t(0xDC00), U'b', 0};
        ASSERT_EQ(s.writeTextWide(surrogate, false), nullptr);
    }
    EXPECT_EQ(target.bytes, "\xC3\xA9" "a\xEF\xBF\xBD" "b");
}

namespace {

// A small data set: a name and a list of numbers.
class CTestDataSet : public CDataSet {
public:
    uint32_t getTypeID() const override { return makeDataTag("test"); }
    [[nodiscard]] CErrorTrace* read(CInputStream& stream) override {
        values.clear();
        int32_t n;
        if (CErrorTrace* err = stream.readString(name)) return err;
        if (CErrorTrace* err = stream.read(&n, 4)) return err;
        values.resize(size_t(n > 0 ? n : 0));
        return n > 0 ? stream.read(values.data(), 4 * n) : nullptr;
    }
    [[nodiscard]] CErrorTrace* write(COutputStream& stream) override {
        const int32_t n = int32_t(values.size());
        if (CErrorTrace* err = stream.writeString(name)) return err;
        if (CErrorTrace* err = stream.write(&n, 4)) return err;
        return stream.write(values.data(), 4 * n);
    }
    CString name;
    std::vector<int32_t> values;
};

}  // namespace

TEST(CDataSet, BufferFileAndResourceRoundTrips) {
    CTestDataSet a;
    a.name = "points";
    for (int i = 0; i < 20000; ++i) a.values.push_back(i * 3 - 7);
    EXPECT_EQ(a.getTypeID(), 0x74736574u);

    CByteBuffer buffer;
    ASSERT_EQ(a.writeToBuffer(buffer), nullptr);
    CTestDataSet b;
    ASSERT_EQ(b.readFromBuffer(buffer), nullptr);
    EXPECT_TRUE(b.name == "points");
    EXPECT_EQ(b.values, a.values);

    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_dataset.bin";
    ASSERT_EQ(a.saveFile(CString(path.c_str())), nullptr);
    CTestDataSet c;
    ASSERT_EQ(c.loadResource(CString(path.c_str())), nullptr);
    EXPECT_EQ(c.values, a.values);

    // An embedded resource of the same name as a missing file is read without the file system.
    std::vector<uint8_t> entry(4 + size_t(buffer.size()));
    const uint32_t size = uint32_t(buffer.size());
    std::memcpy(entry.data(), &size, 4);
    std::memcpy(entry.data() + 4, buffer.data(), size_t(size));
    const CResourceEntry table[] = {{entry.data(), "no/such/dir/embedded.bin"}, {nullptr, nullptr}};
    registerResourceTable(table);
    CTestDataSet d;
    ASSERT_EQ(d.loadResource(CString("no/such/dir/embedded.bin")), nullptr);
    EXPECT_EQ(d.values, a.values);
    releaseResourceMap();

    CTestDataSet e;
    CErrorTrace* err = e.loadResource(CString("no/such/dir/embedded.bin"));
    EXPECT_NE(err, nullptr);
    freeErrorTrace(err);
    err = a.saveFile(CString("/no/such/dir/file.bin"));
    EXPECT_NE(err, nullptr);
    freeErrorTrace(err);
}
