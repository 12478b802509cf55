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
    const bool singleGroup = (data[1] & 8) != 0, singleElement = (data[1] & 16) != 0;
    checkLoadSave<CAudioParamStorage>(
        CInput(data, size, 3), true,
        [&](CAudioParamStorage& store) { store.reset(items ? 1 : elementSize, dataType, singleGroup, singleElement); },
        kLoad, [](CAudioParamStorage& store, COutputStream& out) { return store.save(out, -1); });
}

// A change record with the buffer its values live in.
struct CFuzzChange {
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
};

void fuzzChange(const CInput& input) {
    checkLoadSave<CFuzzChange>(
        input, false, kNoSetUp,
        [](CFuzzChange& r, CInputStream& in) {
            return !failed(CAudioParamChange::load(r.buffer, in, r.change, nullptr));
        },
        [](CFuzzChange& r, COutputStream& out) { return r.change.save(out); });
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
        checkLoadSave<CAudioParamData>(CInput(data, size, 1), false, kNoSetUp, kLoad, kSave);
        break;
    default:
        checkLoadSave<CAudioParamInfo>(CInput(data, size, 1), false, kNoSetUp, kLoad, kSave);
        break;
    }
    return 0;
}
