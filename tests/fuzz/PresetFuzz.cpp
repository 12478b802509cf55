// libFuzzer target for the preset records. The first byte chooses the reader: 0 a preset, 1 a bank, 2 a
// bank list, 3 the first bank of a bank list. A record that loads must save, load and save again to the
// same bytes (the names it holds stay distinct and stable), and a failed load leaves the record as it was.
#include "Audio/CAudioPreset.h"
#include "FuzzSupport.h"

using namespace qel;
using namespace qel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const CInput input(data, size, 1);
    switch (data[0] & 3) {
    case 0:
        checkLoadSave<CAudioPreset>(input, true, kNoSetUp, kLoad, kSave);
        break;
    case 1:
        checkLoadSave<CAudioPresetBank>(input, true, kNoSetUp, kLoad, kSave);
        break;
    case 2:
        checkLoadSave<CAudioPresetBankList>(input, true, kNoSetUp, kLoad, kSave);
        break;
    default: {
        CAudioPresetBank bank;
        bool found = false;
        CMemoryReader reader(input.data(), input.size());
        if (!failed(readFirstBankOfList(reader, bank, found)) && found) checkReloads(bank, kNoSetUp, kLoad, kSave);
        break;
    }
    }
    return 0;
}
