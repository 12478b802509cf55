// libFuzzer target for the parameter records. The first byte chooses the reader: 0 a value store (its
// layout from the next two bytes), 1 a change record, 2 a data set of string and raw items, 3 a parameter
// info. A record that loads must save, load and save again to the same bytes; a store that fails to load
// keeps what it held.
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"
#include "FuzzSupport.h"

using namespace qel;
using namespace qel::fuzz;

namespace {

void fuzzStorage(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const int32_t elementSize = 1 + (data[1] & 7);
    const int32_t dataType = data[2] % 3;
    const bool items = dataType == kParamDataString || dataType == kParamDataRaw;
    const CInput input(data, size, 3);
    CAudioParamStorage store;
    store.reset(items ? 1 : elementSize, dataType, (data[1] & 8) != 0, (data[1] & 16) != 0);
    const Bytes empty = saved([&](COutputStream& out) { return store.save(out, -1); });
    CMemoryReader reader(input.data(), input.size());
    if (failed(store.load(reader))) {
        check(saved([&](COutputStream& out) { return store.save(out, -1); }) == empty);
        return;
    }
    const Bytes first = saved([&](COutputStream& out) { return store.save(out, -1); });
    CAudioParamStorage again;
    again.reset(items ? 1 : elementSize, dataType, (data[1] & 8) != 0, (data[1] & 16) != 0);
    checkStable(first, [&](CInputStream& in) { return again.load(in); },
                [&](COutputStream& out) { return again.save(out, -1); });
}

void fuzzChange(const CInput& input) {
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
    CMemoryReader reader(input.data(), input.size());
    if (failed(CAudioParamChange::load(buffer, reader, change, nullptr))) return;
    const Bytes first = saved([&](COutputStream& out) { return change.save(out); });
    CAudioParamChangeBuffer againBuffer;
    CAudioParamChange again;
    checkStable(first, [&](CInputStream& in) { return CAudioParamChange::load(againBuffer, in, again, nullptr); },
                [&](COutputStream& out) { return again.save(out); });
}

void fuzzDataSet(const CInput& input) {
    CAudioParamData set;
    CMemoryReader reader(input.data(), input.size());
    if (failed(set.load(reader))) return;
    const Bytes first = saved([&](COutputStream& out) { return set.save(out); });
    CAudioParamData again;
    checkStable(first, [&](CInputStream& in) { return again.load(in); },
                [&](COutputStream& out) { return again.save(out); });
}

void fuzzInfo(const CInput& input) {
    CAudioParamInfo info;
    CMemoryReader reader(input.data(), input.size());
    if (failed(info.load(reader))) return;
    const Bytes first = saved([&](COutputStream& out) { return info.save(out); });
    CAudioParamInfo again;
    checkStable(first, [&](CInputStream& in) { return again.load(in); },
                [&](COutputStream& out) { return again.save(out); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] & 3) {
    case 0:
        fuzzStorage(data, size);
        break;
    case 1:
        fuzzChange(CInput(data, size, 1));
        break;
    case 2:
        fuzzDataSet(CInput(data, size, 1));
        break;
    default:
        fuzzInfo(CInput(data, size, 1));
        break;
    }
    return 0;
}
