// The spectrum data record: level coding and packing, and its stream form.
#include "Other/CSpectrumData.h"

#include <cmath>
#include <cstring>

#include "Core/CCompressedData.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CStream.h"

namespace qel {

namespace {

template <typename T>
[[nodiscard]] CErrorTrace* readValue(CInputStream& s, T& v) {
    return s.read(&v, int32_t(sizeof v));
}

template <typename T>
[[nodiscard]] CErrorTrace* writeValue(COutputStream& s, T v) {
    return s.write(&v, int32_t(sizeof v));
}

constexpr char32_t kTitleMarker = 0x60;  // the backquote that marks records carrying the level range

}  // namespace

uint32_t CSpectrumData::getTypeID() const { return makeDataTag("aspc"); }

void CSpectrumData::setRange(double minimum, double maximum) {
    minLevel = minimum;
    maxLevel = maximum;
    codeScale = kMaxCode / (maximum - minimum);
    codeStep = (maximum - minimum) / kMaxCode;
}

int32_t CSpectrumData::codeOf(double dB) const {
    const double v = (dB - minLevel) * codeScale;
    if (!(v > 0)) return 0;  // below the range, and not-a-number
    const double rounded = std::floor(v + 0.5);
    return rounded >= kMaxCode ? kMaxCode : int32_t(rounded);
}

int32_t CSpectrumData::getCode(int32_t i) const {
    const uint8_t* p = packed.data() + int64_t(i / 2) * 3;
    if (i % 2 == 0) return p[0] | (p[1] & 0x0F) << 8;
    return p[1] >> 4 | p[2] << 4;
}

void CSpectrumData::setCode(int32_t i, int32_t code) {
    uint8_t* p = packed.data() + int64_t(i / 2) * 3;
    if (i % 2 == 0) {
        p[0] = uint8_t(code);
        p[1] = uint8_t((p[1] & 0xF0) | (code >> 8));
    } else {
        p[1] = uint8_t((p[1] & 0x0F) | (code & 0x0F) << 4);
        p[2] = uint8_t(code >> 4);
    }
}

void CSpectrumData::setSpectrum(const CAnalysis& a, const double* levels, int32_t n, const CString& newTitle,
                                const CString& newName, bool levelsAreLinear) {
    analysis = a;
    title = newTitle;
    name = newName;
    setRange(-300.0, 20.0);
    levelCount = n < 0 ? 0 : n;
    packed.setSize(packedSize(levelCount));
    if (packed.size() > 0) std::memset(packed.data(), 0, size_t(packed.size()));
    for (int32_t i = 0; i < levelCount; ++i) {
        const double v = levels[i];
        int32_t code;
        if (levelsAreLinear) code = v > 0 ? codeOf(std::log(v) * 20.0 / std::log(10.0)) : 0;
        else code = codeOf(v);
        setCode(i, code);
    }
}

void CSpectrumData::getSpectrum(CAnalysis& a, double* levels, CString& outTitle, CString& outName) const {
    a = analysis;
    outTitle = title;
    outName = name;
    const double ln10over20 = std::log(10.0) / 20.0;
    for (int32_t i = 0; i < levelCount; ++i) levels[i] = std::exp((getCode(i) * codeStep + minLevel) * ln10over20);
}

void CSpectrumData::setDefault() {
    analysis = {44100.0, 2048, 0, 0, 0.5};
    title = "Stereo";
    name = "L+R";
    setRange(-300.0, 20.0);
    levelCount = analysis.blockSize / 2 + 1;
    packed.setSize(packedSize(levelCount));
    std::memset(packed.data(), 0, size_t(packed.size()));
}

CErrorTrace* CSpectrumData::read(CInputStream& stream) {
    uint32_t version = 0;
    QEL_TRY(readValue(stream, version));
    if (version != 1) {
        setDefault();
        return nullptr;
    }
    QEL_TRY(readValue(stream, analysis.sampleRate));
    QEL_TRY(readValue(stream, analysis.blockSize));
    QEL_TRY(readValue(stream, analysis.accumulationMode));
    QEL_TRY(readValue(stream, analysis.timeSpan));
    QEL_TRY(stream.readString(title));
    const bool hasRange = !title.isEmpty() && title.unitAt(0) == kTitleMarker;
    if (hasRange) title = CString(title, 1, -1);
    QEL_TRY(stream.readString(name));
    int32_t n = 0;
    QEL_TRY(readValue(stream, n));
    // A damaged count would size a buffer no spectrum needs.
    if (n < 0 || n > kMaxLevelCount)
        return QEL_FAIL(CString("@qelstr_CSpectrumData_read_LevelCountError Invalid spectrum level count %1."), CString(n));
    levelCount = n;
    packed.setSize(packedSize(n));
    QEL_TRY(stream.read(packed.data(), packed.size()));
    double minimum = -180.0, maximum = 20.0;
    analysis.windowFunction = 0;
    if (hasRange) {
        QEL_TRY(readValue(stream, analysis.windowFunction));
        QEL_TRY(readValue(stream, minimum));
        QEL_TRY(readValue(stream, maximum));
    }
    setRange(minimum, maximum);
    return nullptr;
}

CErrorTrace* CSpectrumData::write(COutputStream& stream) {
    QEL_TRY(writeValue(stream, uint32_t(1)));
    QEL_TRY(writeValue(stream, analysis.sampleRate));
    QEL_TRY(writeValue(stream, analysis.blockSize));
    QEL_TRY(writeValue(stream, analysis.accumulationMode));
    QEL_TRY(writeValue(stream, analysis.timeSpan));
    CString marked("`");
    marked.append(title);
    QEL_TRY(stream.writeString(marked));
    QEL_TRY(stream.writeString(name));
    QEL_TRY(writeValue(stream, levelCount));
    QEL_TRY(stream.write(packed.data(), packed.size()));
    QEL_TRY(writeValue(stream, analysis.windowFunction));
    QEL_TRY(writeValue(stream, minLevel));
    QEL_TRY(writeValue(stream, maxLevel));
    return nullptr;
}

}  // namespace qel
