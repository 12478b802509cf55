// libFuzzer target for the preset records. The first byte chooses the reader: 0 a preset, 1 a bank, 2 a
// bank list, 3 the first bank of a bank list. A record that loads must save, load and save again to the
// same bytes (the names it holds stay distinct and stable), and a failed load leaves the record as it was.
#include "Audio/CAudioPreset.h"
#include "FuzzSupport.h"

using namespace qel;
using namespace qel::fuzz;

namespace {

template <typename Record>
void fuzzRecord(const CInput& input) {
    Record record;
    const Bytes empty = saved([&](COutputStream& out) { return record.save(out); });
    CMemoryReader reader(input.data(), input.size());
    if (failed(record.load(reader))) {
        check(saved([&](COutputStream& out) { return record.save(out); }) == empty);
        return;
    }
    const Bytes first = saved([&](COutputStream& out) { return record.save(out); });
    Record again;
    checkStable(first, [&](CInputStream& in) { return again.load(in); },
                [&](COutputStream& out) { return again.save(out); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const CInput input(data, size, 1);
    switch (data[0] & 3) {
    case 0:
        fuzzRecord<CAudioPreset>(input);
        break;
    case 1:
        fuzzRecord<CAudioPresetBank>(input);
        break;
    case 2:
        fuzzRecord<CAudioPresetBankList>(input);
        break;
    default: {
        CAudioPresetBank bank;
        bool found = false;
        CMemoryReader reader(input.data(), input.size());
        if (!failed(readFirstBankOfList(reader, bank, found)) && found) {
            const Bytes first = saved([&](COutputStream& out) { return bank.save(out); });
            CAudioPresetBank again;
            checkStable(first, [&](CInputStream& in) { return again.load(in); },
                        [&](COutputStream& out) { return again.save(out); });
        }
        break;
    }
    }
    return 0;
}
