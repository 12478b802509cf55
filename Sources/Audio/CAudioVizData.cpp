#include "Audio/CAudioVizData.h"

#include "Core/CStream.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {

#define QEL_VIZ_TRY(expression)                                                         \
    do {                                                                                \
        if (CErrorTrace* viz_error_ = (expression))                                     \
            return passErrorContext(viz_error_, QEL_SOURCE_PATH, __LINE__, gEmptyString); \
    } while (false)

[[nodiscard]] CErrorTrace* badCount(int32_t line, int32_t count) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString,
                           CString("@qelstr_CAudioVizData_read_BadCount Invalid count %1 in a visualisation record."),
                           CString(count));
}

template <typename T>
[[nodiscard]] CErrorTrace* writeValue(COutputStream& out, const T& value) {
    return out.write(&value, int32_t(sizeof(T)));
}

template <typename T>
[[nodiscard]] CErrorTrace* readValue(CInputStream& in, T& value) {
    return in.read(&value, int32_t(sizeof(T)));
}

}  // namespace

// --- Base ---

CErrorTrace* CAudioVizData::write(COutputStream& out) {
    QEL_VIZ_TRY(writeValue(out, channel));
    QEL_VIZ_TRY(writeValue(out, group));
    QEL_VIZ_TRY(writeValue(out, stackIndex));
    QEL_VIZ_TRY(writeValue(out, time));
    QEL_VIZ_TRY(writeValue(out, slot));
    return nullptr;
}

CErrorTrace* CAudioVizData::read(CInputStream& in) {
    QEL_VIZ_TRY(readValue(in, channel));
    QEL_VIZ_TRY(readValue(in, group));
    QEL_VIZ_TRY(readValue(in, stackIndex));
    QEL_VIZ_TRY(readValue(in, time));
    QEL_VIZ_TRY(readValue(in, slot));
    return nullptr;
}

void CAudioVizData::copyBaseTo(CAudioVizData& copy) const {
    copy.kind = kind;
    copy.channel = channel;
    copy.group = group;
    copy.stackIndex = stackIndex;
    copy.time = time;
    copy.slot = slot;
    copy.refCount = 1;
    copy.next = nullptr;
}

CAudioVizData* CAudioVizData::clone() const {
    auto* copy = new CAudioVizData();
    copyBaseTo(*copy);
    copy->kind = kVizKindBase;
    return copy;
}

CErrorTrace* CAudioVizData::readFromStream(CInputStream& in, CAudioVizData*& out) {
    int32_t recordKind = 0;
    int32_t size = 0;
    QEL_VIZ_TRY(readValue(in, recordKind));
    QEL_VIZ_TRY(readValue(in, size));
    CAudioVizData* made = nullptr;
    switch (recordKind) {
        case kVizKindMeter: made = new CAudioVizDataMeter(); break;
        case kVizKindInfo: made = new CAudioVizDataInfo(); break;
        case kVizKindSpectrum: made = new CAudioVizDataSpectrum(); break;
        case kVizKindVScope: made = new CAudioVizDataVScope(); break;
        default: break;
    }
    if (made == nullptr) {
        if (size < 0) return badCount(__LINE__, size);
        QEL_VIZ_TRY(in.skip(size));
        delete out;
        out = nullptr;
        return nullptr;
    }
    if (CErrorTrace* error = made->read(in)) {
        delete made;
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    }
    delete out;
    out = made;
    return nullptr;
}

CErrorTrace* CAudioVizData::writeFramed(COutputStream& out, CAudioVizData& record) {
    CWriteSeqBuffer body;
    QEL_VIZ_TRY(record.write(body));
    const int32_t size = body.getSize();
    QEL_VIZ_TRY(writeValue(out, record.kind));
    QEL_VIZ_TRY(writeValue(out, size));
    QEL_VIZ_TRY(body.writeTo(out));
    return nullptr;
}

// --- Meter ---

CErrorTrace* CAudioVizDataMeter::write(COutputStream& out) {
    QEL_VIZ_TRY(CAudioVizData::write(out));
    QEL_VIZ_TRY(writeValue(out, level));
    QEL_VIZ_TRY(writeValue(out, peak));
    return nullptr;
}

CErrorTrace* CAudioVizDataMeter::read(CInputStream& in) {
    QEL_VIZ_TRY(CAudioVizData::read(in));
    QEL_VIZ_TRY(readValue(in, level));
    QEL_VIZ_TRY(readValue(in, peak));
    return nullptr;
}

CAudioVizData* CAudioVizDataMeter::clone() const {
    auto* copy = new CAudioVizDataMeter();
    copyBaseTo(*copy);
    copy->level = level;
    copy->peak = peak;
    return copy;
}

// --- Info ---

CErrorTrace* CAudioVizDataInfo::write(COutputStream& out) {
    QEL_VIZ_TRY(CAudioVizData::write(out));
    QEL_VIZ_TRY(out.writeString(text));
    QEL_VIZ_TRY(writeValue(out, value));
    return nullptr;
}

CErrorTrace* CAudioVizDataInfo::read(CInputStream& in) {
    QEL_VIZ_TRY(CAudioVizData::read(in));
    QEL_VIZ_TRY(in.readString(text));
    QEL_VIZ_TRY(readValue(in, value));
    return nullptr;
}

CAudioVizData* CAudioVizDataInfo::clone() const {
    auto* copy = new CAudioVizDataInfo();
    copyBaseTo(*copy);
    copy->text = text;
    copy->value = value;
    return copy;
}

// --- Spectrum ---

void CAudioVizDataSpectrum::setValueCount(int32_t n) {
    values.growToHold(n);
    valueCount = n;
}

CErrorTrace* CAudioVizDataSpectrum::write(COutputStream& out) {
    QEL_VIZ_TRY(CAudioVizData::write(out));
    QEL_VIZ_TRY(writeValue(out, valueCount));
    if (valueCount > 0) QEL_VIZ_TRY(out.write(values.items(), valueCount * 8));
    QEL_VIZ_TRY(writeValue(out, sampleRate));
    QEL_VIZ_TRY(writeValue(out, fftSize));
    QEL_VIZ_TRY(writeValue(out, mode));
    QEL_VIZ_TRY(writeValue(out, timeSpan));
    QEL_VIZ_TRY(writeValue(out, aux));
    return nullptr;
}

CErrorTrace* CAudioVizDataSpectrum::read(CInputStream& in) {
    QEL_VIZ_TRY(CAudioVizData::read(in));
    int32_t n = 0;
    QEL_VIZ_TRY(readValue(in, n));
    if (n < 0 || n > kMaxVizValues) return badCount(__LINE__, n);
    setValueCount(n);
    if (n > 0) QEL_VIZ_TRY(in.read(values.items(), n * 8));
    QEL_VIZ_TRY(readValue(in, sampleRate));
    QEL_VIZ_TRY(readValue(in, fftSize));
    QEL_VIZ_TRY(readValue(in, mode));
    QEL_VIZ_TRY(readValue(in, timeSpan));
    QEL_VIZ_TRY(readValue(in, aux));
    return nullptr;
}

CAudioVizData* CAudioVizDataSpectrum::clone() const {
    auto* copy = new CAudioVizDataSpectrum();
    copyBaseTo(*copy);
    copy->setValueCount(valueCount);
    for (int32_t i = 0; i < valueCount; ++i) copy->values[i] = values[i];
    copy->sampleRate = sampleRate;
    copy->fftSize = fftSize;
    copy->mode = mode;
    copy->timeSpan = timeSpan;
    copy->aux = aux;
    return copy;
}

// --- Grids ---

void CAudioVizDataVScope::setCellCount(int32_t n) {
    cells.growToHold(n);
    cellCount = n;
}

void CAudioVizDataVScope::setGridSizes(const int32_t* sizes, int32_t n) {
    gridSizes.growToHold(n);
    for (int32_t i = 0; i < n; ++i) gridSizes[i] = sizes[i];
    gridCount = n;
}

bool CAudioVizDataVScope::gridsFit() const {
    int64_t needed = 0;
    for (int32_t i = 0; i < gridCount; ++i) {
        if (gridSizes[i] < 0 || gridSizes[i] > kMaxVizGridEdge) return false;
        needed += int64_t(gridSizes[i]) * gridSizes[i];
    }
    return needed <= cellCount;
}

void CAudioVizDataVScope::layoutGrids() {
    layoutSizes.growToHold(gridCount);
    gridStarts.growToHold(gridCount);
    int64_t start = 0;
    for (int32_t i = 0; i < gridCount; ++i) {
        layoutSizes[i] = gridSizes[i];
        gridStarts[i] = cells.items() + start;
        start += int64_t(gridSizes[i]) * gridSizes[i];
    }
    layoutCount = gridCount;
}

CErrorTrace* CAudioVizDataVScope::write(COutputStream& out) {
    QEL_VIZ_TRY(CAudioVizData::write(out));
    QEL_VIZ_TRY(writeValue(out, cellCount));
    if (cellCount > 0) QEL_VIZ_TRY(out.write(cells.items(), cellCount * 4));
    QEL_VIZ_TRY(writeValue(out, gridCount));
    if (gridCount > 0) QEL_VIZ_TRY(out.write(gridSizes.items(), gridCount * 4));
    return nullptr;
}

CErrorTrace* CAudioVizDataVScope::read(CInputStream& in) {
    QEL_VIZ_TRY(CAudioVizData::read(in));
    int32_t n = 0;
    QEL_VIZ_TRY(readValue(in, n));
    if (n < 0 || n > kMaxVizValues) return badCount(__LINE__, n);
    setCellCount(n);
    if (n > 0) QEL_VIZ_TRY(in.read(cells.items(), n * 4));
    int32_t grids = 0;
    QEL_VIZ_TRY(readValue(in, grids));
    if (grids < 0 || grids > kMaxVizGrids) return badCount(__LINE__, grids);
    gridSizes.growToHold(grids);
    gridCount = grids;
    if (grids > 0) QEL_VIZ_TRY(in.read(gridSizes.items(), grids * 4));
    // Grids that the cells cannot hold would make gridStarts point outside the record.
    if (!gridsFit()) {
        gridCount = 0;
        return badCount(__LINE__, grids);
    }
    layoutGrids();
    return nullptr;
}

CAudioVizData* CAudioVizDataVScope::clone() const {
    auto* copy = new CAudioVizDataVScope();
    copyBaseTo(*copy);
    copy->setCellCount(cellCount);
    for (int32_t i = 0; i < cellCount; ++i) copy->cells[i] = cells[i];
    copy->setGridSizes(gridSizes.items(), gridCount);
    copy->layoutGrids();
    return copy;
}

}  // namespace qel
