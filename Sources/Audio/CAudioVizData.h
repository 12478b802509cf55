// Visualisation data records: what the audio side shows to editors as live pictures. A producing module
// (the meter) makes a record on the audio thread, stamps it with its channel, channel group, stack index
// and stream time, and hands it to its instance's visualisation collector; the collector queues it for the
// instance's editors or posts it into an export slot, writes waiting records into the "viz-data" answer,
// and the editor side reads them back with readFromStream.
//
// Kinds: 0 meter (level, peak), 1 info (text, value), 2 the plain base (never made by the reader), 3
// spectrum (values and their analysis settings), 4 grid (square grids of 32-bit cells). A record's body is
// the base's 24 bytes (channel, group, stack index, time, slot) followed by its kind's fields; inside a
// "viz-data" message each record is framed as int32 kind, int32 body size, body. Every value travels as
// its bytes, so NaN payloads and negative zeros come back exactly.
//
// The reader refuses what would make a record unsafe: negative or oversized counts, and grid records whose
// cells cannot hold their grids.
//
// Threads: a record has one owner at a time and no lock; records posted into export slots are shared, and
// their refCount changes only under the slot's data mutex. Records come from the pooled allocator and keep
// short arrays inside (8 spectrum values, 16 cells, 16 grid sizes).
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CErrorTrace.h"
#include "Core/CString.h"

namespace qel {

class CInputStream;
class COutputStream;

inline constexpr int32_t kVizKindMeter = 0;
inline constexpr int32_t kVizKindInfo = 1;
inline constexpr int32_t kVizKindBase = 2;
inline constexpr int32_t kVizKindSpectrum = 3;
inline constexpr int32_t kVizKindVScope = 4;
// Largest spectrum value count and grid cell count a record may announce.
inline constexpr int32_t kMaxVizValues = 1 << 20;
// Largest grid count, and largest edge of one grid.
inline constexpr int32_t kMaxVizGrids = 4096;
inline constexpr int32_t kMaxVizGridEdge = 1024;

class CAudioVizData : public CCheckedObject {
public:
    explicit CAudioVizData(int32_t recordKind = kVizKindBase) : kind(recordKind) {}
    ~CAudioVizData() override = default;
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;

    // The body: the base fields, then the kind's own.
    [[nodiscard]] virtual CErrorTrace* write(COutputStream& out);
    [[nodiscard]] virtual CErrorTrace* read(CInputStream& in);
    // A copy of the same kind (refCount 1, no link); an unknown kind copies as a plain base record.
    virtual CAudioVizData* clone() const;

    // Reads one framed record. A known kind replaces *out (the old record deleted); any other kind is
    // skipped by its size and leaves *out null. On failure *out is left as it was.
    [[nodiscard]] static CErrorTrace* readFromStream(CInputStream& in, CAudioVizData*& out);
    // Frames the record: kind, body size, body.
    [[nodiscard]] static CErrorTrace* writeFramed(COutputStream& out, CAudioVizData& record);

    int32_t kind;
    int32_t channel = 0;
    int32_t group = 0;
    int32_t stackIndex = 0;
    double time = 0.0;
    int32_t slot = -1;
    int32_t refCount = 1;
    CAudioVizData* next = nullptr;

protected:
    void copyBaseTo(CAudioVizData& copy) const;
};

class CAudioVizDataMeter : public CAudioVizData {
public:
    CAudioVizDataMeter() : CAudioVizData(kVizKindMeter) {}
    [[nodiscard]] CErrorTrace* write(COutputStream& out) override;
    [[nodiscard]] CErrorTrace* read(CInputStream& in) override;
    CAudioVizData* clone() const override;

    double level = 0.0;
    double peak = 0.0;
};

class CAudioVizDataInfo : public CAudioVizData {
public:
    CAudioVizDataInfo() : CAudioVizData(kVizKindInfo) {}
    [[nodiscard]] CErrorTrace* write(COutputStream& out) override;
    [[nodiscard]] CErrorTrace* read(CInputStream& in) override;
    CAudioVizData* clone() const override;

    CString text;
    int32_t value = 0;
};

class CAudioVizDataSpectrum : public CAudioVizData {
public:
    CAudioVizDataSpectrum() : CAudioVizData(kVizKindSpectrum) {}
    [[nodiscard]] CErrorTrace* write(COutputStream& out) override;
    [[nodiscard]] CErrorTrace* read(CInputStream& in) override;
    CAudioVizData* clone() const override;
    // Makes room for n values (contents not kept) and sets the count.
    void setValueCount(int32_t n);

    CArrayStorage<double> values;
    int32_t valueCount = 0;
    double sampleRate = 0.0;
    int32_t fftSize = 0;
    int32_t mode = 0;
    double timeSpan = 0.0;
    int32_t aux = 0;
};

class CAudioVizDataVScope : public CAudioVizData {
public:
    CAudioVizDataVScope() : CAudioVizData(kVizKindVScope) {}
    [[nodiscard]] CErrorTrace* write(COutputStream& out) override;
    [[nodiscard]] CErrorTrace* read(CInputStream& in) override;
    CAudioVizData* clone() const override;
    void setCellCount(int32_t n);
    void setGridSizes(const int32_t* sizes, int32_t n);
    // Rebuilds gridStarts from gridSizes; the cells are not touched.
    void layoutGrids();
    // True when the cells hold every grid (the sum of the squared sizes).
    bool gridsFit() const;

    CArrayStorage<uint32_t> cells;
    int32_t cellCount = 0;
    CIntArray gridSizes;
    int32_t gridCount = 0;
    CIntArray layoutSizes;
    int32_t layoutCount = 0;
    CPtrArray<uint32_t> gridStarts;
};

}  // namespace qel
