// Spectra imported from CSV text and moved through "aspc" spectrum files: the CSV rules as one table, the
// file round trip, damaged and foreign files refused with nothing stored, and a failed write that keeps the
// old file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CCompressedData.h"
#include "Core/CFile.h"
#include "Core/StreamTestSupport.h"
#include "UI/CSpectrumAnalysis.h"

namespace qel::test {
namespace {

// Tests reading spectra from CSV text, and writing and reading "aspc" spectrum files, through
// CSpectrumAnalysis. Helpers write text to a per-process temporary path and read bytes back. Each
// test writes a file, calls the reader or writer, then compares the returned message (taken as
// "<success>" when there is no error) with the stored levels or payload. The failure paths check
// that the output buffer, or the file on disk, is left as it was.
std::string importTempPath(const std::string& name) {
    return ::testing::TempDir() + std::to_string(getpid()) + "_spectrum_import_" + name;
}

void writeText(const std::string& path, const std::string& text) {
    // Binary mode writes the bytes unchanged, which the damaged binary forms below depend on.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes count rows of dB levels −20, −21 and so on, each printed by std::to_string with six
// decimals. When firstFrequency ≥ 0, each row is "frequency;level", with frequencies rising by
// step.
std::string levelRows(int32_t count, double firstFrequency = -1.0, double step = 0.0) {
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        if (firstFrequency >= 0) text += std::to_string(firstFrequency + step * i) + ";";
        text += std::to_string(-20.0 - i) + "\n";
    }
    return text;
}

struct CSVCase {
    const char* label;
    std::string text;
    const char* message;  // "<success>" or the failure
    int32_t levels;
    double rate;
    int32_t blockSize, mode, window;
    double timeSpan;
    const char* name;
};

TEST(CSpectrumImport, CSVRules)
{
    // Fewer than 16 numeric levels are refused, and a row that is not a number is not counted. A
    // meta row of 5 cells, or of 7 with two leading cells skipped, holds rate, block size, mode,
    // time span and window; one extra cell gives the name. Commas separate like semicolons. A row
    // of 4 cells is ignored, leaving 48000 and 2048. In the later row, block 0 falls back to 2048
    // and the non-numeric cells read as 0.
    const CSVCase cases[] = {
        {"one column of 20", levelRows(20), "<success>", 20, 48000.0, 2048, 0, 0, 0.0, ""},
        {"15 levels", levelRows(15), "The CSV file is too short.", 0, 0, 0, 0, 0, 0, ""},
        {"16 levels", levelRows(16), "<success>", 16, 48000.0, 2048, 0, 0, 0.0, ""},
        {"a level that is no number", levelRows(15) + "loud\n", "The CSV file is too short.", 0, 0, 0, 0, 0, 0, ""},
        {"meta row of 7 cells", "a;b;44100;1024;1;2.5;3\n" + levelRows(16), "<success>", 16, 44100.0, 1024, 1, 3, 2.5, ""},
        {"meta row of 8 cells names", "a;b;44100;1024;1;2.5;3;Side\n" + levelRows(16), "<success>", 16, 44100.0, 1024, 1, 3,
         2.5, "Side"},
        {"meta row of 5 cells", "96000;512;2;1.5;1\n" + levelRows(16), "<success>", 16, 96000.0, 512, 2, 1, 1.5, ""},
        {"meta row of 6 cells names", "96000,512,2,1.5,1,Mid\n" + levelRows(16), "<success>", 16, 96000.0, 512, 2, 1, 1.5,
         "Mid"},
        {"meta row of 4 cells ignored", "1;2;3;4\n" + levelRows(16), "<success>", 16, 48000.0, 2048, 0, 0, 0.0, ""},
        {"later meta row wins", "96000;512;2;1.5;1\n44100;0;x;y;z\n" + levelRows(16), "<success>", 16, 44100.0, 2048, 0,
         0, 0.0, ""},
        // A column from 0 Hz to half the rate: level k lies at k * rate / (2n), so the last frequency is
        // (n - 1) / (2n) of the rate: 16 levels up to 22500 Hz imply 48000 Hz.
        {"frequency column", levelRows(16, 0.0, 1500.0), "<success>", 16, 48000.0, 2048, 0, 0, 0.0, ""},
        {"frequency column, meta rate 0", "0;1024;1;1;1\n" + levelRows(16, 0.0, 1500.0), "<success>", 16, 48000.0, 1024,
         1, 1, 1.0, ""},
        {"meta rate beats the column", "44100;1024;1;1;1\n" + levelRows(16, 0.0, 1500.0), "<success>", 16, 44100.0, 1024,
         1, 1, 1.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = importTempPath("case.csv");
        writeText(path, c.text);
        CSpectrumLevels out;
        // readCSVFile returns an error or null; takeMessage turns null into "<success>".
        ASSERT_EQ(takeMessage(CSpectrumAnalysis::readCSVFile(CString(path.c_str()), out)), c.message);
        std::remove(path.c_str());
        if (std::string(c.message) != "<success>") continue;
        ASSERT_EQ(int32_t(out.levels.size()), c.levels);
        EXPECT_DOUBLE_EQ(out.analysis.sampleRate, c.rate);
        EXPECT_EQ(out.analysis.blockSize, c.blockSize);
        EXPECT_EQ(out.analysis.accumulationMode, c.mode);
        EXPECT_EQ(out.analysis.windowFunction, c.window);
        EXPECT_DOUBLE_EQ(out.analysis.timeSpan, c.timeSpan);
        EXPECT_EQ(toStd(out.name), c.name);
        EXPECT_TRUE(out.title.isEmpty());
        // Levels are stored as linear amplitudes: −20 dB is 0.1 and −21 dB about 0.0891.
        for (int32_t k = 0; k < c.levels; ++k) EXPECT_NEAR(out.levels[size_t(k)], std::pow(10.0, (-20.0 - k) / 20.0), 1e-15);
    }
}

TEST(CSpectrumImport, MinusSixDecibelsIsHalfTheAmplitudeAndPacksAsItsCode)
{
    const std::string path = importTempPath("half.csv");
    // −6.0206 dB is 20·log10(0.5) to four decimals.
    writeText(path, "-6.0206\n" + levelRows(15));
    CSpectrumLevels out;
    ASSERT_EQ(CSpectrumAnalysis::readCSVFile(CString(path.c_str()), out), nullptr);
    std::remove(path.c_str());
    EXPECT_NEAR(out.levels[0], 0.5, 1e-6);
    CByteBuffer bytes;
    ASSERT_EQ(out.toDataItem(bytes), nullptr);
    CSpectrumData data;
    ASSERT_EQ(data.readFromBuffer(bytes), nullptr);
    // The code is 12 bits over −300 to +20 dB: (dB+300)·4095/320, rounded. For −6.0206 that gives
    // 3762.02, stored as 3762.
    EXPECT_EQ(data.getCode(0), int32_t(std::floor((-6.0206 + 300.0) * 4095.0 / 320.0 + 0.5)));
}

CSpectrumData sampleRecord(double firstLevel) {
    CSpectrumData data;
    std::vector<double> levels(33);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = firstLevel - double(i);
    // 33 levels falling 1 dB each from firstLevel, so records made from −10 and −40 differ in
    // every level.
    data.setSpectrum({44100.0, 64, 2, 1, 1.25}, levels.data(), int32_t(levels.size()), "Stereo", "L+R", false);
    return data;
}

TEST(CSpectrumImport, SpectrumFilesRoundTripAndRefuseDamage)
{
    const std::string path = importTempPath("round.aspc");
    CSpectrumData data = sampleRecord(-10.0);
    ASSERT_EQ(takeMessage(CSpectrumAnalysis::writeSpectrumFile(CString(path.c_str()), data)), "<success>");
    // The writer goes through path + ".writing" and must remove it.
    EXPECT_FALSE(std::ifstream(path + ".writing").good()) << "temporary file left behind";
    CByteBuffer payload;
    ASSERT_EQ(takeMessage(CSpectrumAnalysis::readSpectrumFile(CString(path.c_str()), payload)), "<success>");
    CByteBuffer expected;
    ASSERT_EQ(data.writeToBuffer(expected), nullptr);
    // Reading gives back exactly the record bytes that writeToBuffer makes.
    EXPECT_EQ(bytesOf(payload), bytesOf(expected));

    // Every shortened form of the file, a foreign tag, and an "aspc" block whose record is cut: refused,
    // the payload untouched.
    const std::string whole = readBytes(path);
    std::vector<std::string> damaged;
    // Every third prefix, starting from the empty file.
    for (size_t cut = 0; cut < whole.size(); cut += 3) damaged.push_back(whole.substr(0, cut));
    auto compressedFile = [](const CByteBuffer& content, const char (&tag)[5]) {
        const std::string p = importTempPath("block.bin");
        CFileWriter w;
        EXPECT_EQ(w.open(CString(p.c_str()), false), nullptr);
        EXPECT_EQ(w.writeCompressedData(content, makeDataTag(tag)), nullptr);
        EXPECT_EQ(w.close(), nullptr);
        return readBytes(p);
    };
    // A well-formed compressed block under a foreign tag.
    damaged.push_back(compressedFile(expected, "imgs"));
    CByteBuffer cut;
    cut.setSize(expected.size() - 5);
    std::memcpy(cut.data(), expected.data(), size_t(cut.size()));
    // The right tag, but the record inside is 5 bytes short, so the container reads and the record
    // must still be refused.
    damaged.push_back(compressedFile(cut, "aspc"));
    // The sentinel shows that a refused read leaves the buffer untouched.
    const std::vector<uint8_t> sentinel = {1, 2, 3};
    for (size_t i = 0; i < damaged.size(); ++i) {
        writeText(path, damaged[i]);
        CByteBuffer kept;
        fill(kept, sentinel);
        EXPECT_NE(takeMessage(CSpectrumAnalysis::readSpectrumFile(CString(path.c_str()), kept)), "<success>")
            << "damaged form " << i;
        EXPECT_EQ(bytesOf(kept), sentinel) << "damaged form " << i;
    }
    std::remove(path.c_str());
    CByteBuffer none;
    // A missing file is refused as well.
    EXPECT_NE(takeMessage(CSpectrumAnalysis::readSpectrumFile(CString(path.c_str()), none)), "<success>");
}

// A chosen file that is a link to a file kept elsewhere stays a link: that file is replaced.
TEST(CSpectrumImport, WriteOverALinkKeepsTheLink)
{
    const std::string kept = importTempPath("kept.aspc"), link = importTempPath("link.aspc");
    CSpectrumData first = sampleRecord(-10.0);
    ASSERT_EQ(CSpectrumAnalysis::writeSpectrumFile(CString(kept.c_str()), first), nullptr);
    ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
    CSpectrumData second = sampleRecord(-40.0);
    ASSERT_EQ(takeMessage(CSpectrumAnalysis::writeSpectrumFile(CString(link.c_str()), second)), "<success>");
    char held[4096] = {};
    // readlink succeeds only while the path is still a symbolic link.
    EXPECT_GT(readlink(link.c_str(), held, sizeof held - 1), 0) << "the link was replaced";
    CByteBuffer payload, expected;
    ASSERT_EQ(takeMessage(CSpectrumAnalysis::readSpectrumFile(CString(kept.c_str()), payload)), "<success>");
    ASSERT_EQ(second.writeToBuffer(expected), nullptr);
    EXPECT_TRUE(payload.size() == expected.size() &&
                std::memcmp(payload.data(), expected.data(), size_t(expected.size())) == 0);
    // No temporary file is left beside the file the link points to.
    EXPECT_FALSE(std::ifstream(kept + ".writing").good());
    std::remove(link.c_str());
    std::remove(kept.c_str());
}

TEST(CSpectrumImport, FailedWriteKeepsTheOldFile)
{
    const std::string path = importTempPath("keep.aspc");
    CSpectrumData first = sampleRecord(-10.0);
    ASSERT_EQ(CSpectrumAnalysis::writeSpectrumFile(CString(path.c_str()), first), nullptr);
    const std::string before = readBytes(path);
    // The temporary file cannot be created: a folder stands in its place.
    ASSERT_EQ(mkdir((path + ".writing").c_str(), 0755), 0);
    CSpectrumData second = sampleRecord(-40.0);
    EXPECT_NE(takeMessage(CSpectrumAnalysis::writeSpectrumFile(CString(path.c_str()), second)), "<success>");
    // The old bytes must be unchanged after the refused write.
    EXPECT_EQ(readBytes(path), before);
    rmdir((path + ".writing").c_str());
    std::remove(path.c_str());
}

}  // namespace
}  // namespace qel::test
