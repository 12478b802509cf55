// Presets and banks: the one form in which parameter values are kept, saved and exchanged.
//
// CAudioPreset is a name ("<registry id>:<display name>") and a map item name -> byte block, one item per
// parameter; the preset never looks inside an item (the parameter's own save and load fill and read it),
// except to judge whether a routing preset suits the current channel configuration. CAudioPresetBank is a
// name and an ordered list of owned presets (the factory bank, the session bank that is the host's program
// list, bank files). CAudioPresetBankList is the list of banks kept in an application-data item.
//
// Records (all little-endian): preset = name string, int32 item count, then per item its name string and
// its byte block, in ascending name order; bank = name string, int32 preset count, the preset records;
// bank list = int32 bank count, the bank records. Files and items wrap one record in a zlib compressed
// block: "aprs" for a preset (preset files, the state chunk, "default-preset"), "abnk" for a bank (bank
// files, "FactoryROM.cbf"), "alst" for a bank list.
//
// Loading reads the whole record into fresh storage first and replaces the old contents only when it is
// complete, so a damaged record leaves the preset or bank as it was, and a count read from a stream never
// decides an allocation by itself (presets and items are read one by one until the stream says otherwise).
//
// Threads: no locks; the holder guards its records (the registry with its mutex) and copies a record before
// handing it to another thread. Costs: items up to 64 bytes live inside their map node; larger ones take one
// pooled (or, past 4080 bytes, system) block. Copies are deep.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CCompressedData.h"
#include "Core/CErrorTrace.h"
#include "Core/CNameMap.h"
#include "Core/CPoolAllocator.h"
#include "Core/CString.h"

namespace qel {

class CInputStream;
class COutputStream;
class CStringArray;

inline constexpr uint32_t kPresetTag = makeDataTag("aprs");
inline constexpr uint32_t kBankTag = makeDataTag("abnk");
// The most a preset record (about 3 KB for this product's parameters) and a bank record may inflate to when
// read from a file: a file that claims more is refused before anything is inflated.
inline constexpr uint32_t kMaxPresetRecordSize = 1u << 20;
inline constexpr uint32_t kMaxBankRecordSize = 64u << 20;
inline constexpr uint32_t kBankListTag = makeDataTag("alst");

using CPresetItemMap = CNameMap<CByteBuffer>;

class CAudioPreset {
public:
    CAudioPreset() = default;
    CAudioPreset(const CAudioPreset& other) = default;
    CAudioPreset& operator=(const CAudioPreset& other) = default;
    ~CAudioPreset() = default;

    static void* operator new(size_t size) { return poolAllocate(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    [[nodiscard]] CErrorTrace* save(COutputStream& out) const;
    // Replaces name and items by a preset record; on failure nothing changes.
    [[nodiscard]] CErrorTrace* load(CInputStream& in);
    // Reads a preset from the "aprs" block of an embedded resource or file of that name (at most
    // kMaxPresetRecordSize bytes, nothing after the record); on failure nothing changes.
    [[nodiscard]] CErrorTrace* loadFile(const CString& name);
    // Frees every item; the name stays.
    void clear() { items.clear(); }
    // The item of that name, inserted empty when absent.
    CByteBuffer& getItem(const CString& itemName) { return items.getOrAdd(itemName)->value; }
    int32_t getItemCount() const { return items.count(); }
    // The part of the name before the first ":" (empty when there is none) and the part after it (the whole
    // name when there is none).
    CString getRegistryId() const;
    CString getDisplayName() const;

    // Whether a routing preset's items suit a channel configuration: false when "ms-pairs" is in use without
    // mid/side pairs allowed, or "sidechain" (not the identity) or "sidechain-mute" is in use without a
    // side-chain. An absent or unreadable item counts as not in use.
    static bool isRoutingCompatible(const CPresetItemMap& items, bool msPairsAllowed, bool sidechainAllowed);

    CString name;
    CPresetItemMap items;
    // What a stored bank list knows this preset by (0: none yet). Copies share it; preset records and files
    // never hold it (the list keeps it beside its banks, see CAudioPresetBankArray).
    uint64_t uid = 0;
};

// The text after the first ":" of a preset name, or the whole name.
CString presetDisplayName(const CString& presetName);

class CAudioPresetBank {
public:
    CAudioPresetBank() = default;
    CAudioPresetBank(const CAudioPresetBank&) = delete;
    CAudioPresetBank& operator=(const CAudioPresetBank&) = delete;
    // Destroys the presets from the last to the first.
    ~CAudioPresetBank() { freePresets(); }

    static void* operator new(size_t size) { return poolAllocate(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    [[nodiscard]] CErrorTrace* save(COutputStream& out) const;
    // Replaces name and presets by a bank record; on failure nothing changes. A count of 0 or less gives an
    // empty bank.
    [[nodiscard]] CErrorTrace* load(CInputStream& in);
    // Reads a bank from the "abnk" block of an embedded resource or file of that name (at most
    // kMaxBankRecordSize bytes, nothing after the record); on failure nothing changes.
    [[nodiscard]] CErrorTrace* loadFile(const CString& name);

    // Appends an empty preset (name "", no items) and returns it.
    CAudioPreset* addPreset();
    // Appends a copy of a preset and returns it.
    CAudioPreset* addPresetCopy(const CAudioPreset& preset);
    // Inserts an empty preset before index (clamped to 0..count) and returns it.
    CAudioPreset* insertPreset(int32_t index);
    // Destroys the preset at index and closes the gap; nothing for an index outside the presets.
    void removePreset(int32_t index);
    // Grows with empty presets or destroys the presets beyond n (n <= 0 empties the bank).
    void setPresetCount(int32_t n);
    // Makes the presets copies of the source's; the name is not touched.
    void assign(const CAudioPresetBank& source);
    // Writes a copy of this bank, presets sorted by their lower-case names, into another bank.
    void copySorted(CAudioPresetBank& destination) const;
    // Exchanges names, ids and presets with another bank.
    void swap(CAudioPresetBank& other);
    // Destroys every preset (count 0).
    void freePresets();

    int32_t getCount() const { return count; }
    CAudioPreset* getPreset(int32_t i) const { return i >= 0 && i < count ? presets[i] : nullptr; }

    CString name;
    // What a stored bank list knows this bank by (0: none yet); bank records never hold it.
    uint64_t uid = 0;

private:
    void append(CAudioPreset* preset) { presets.add(count, preset); }

    CPtrArray<CAudioPreset> presets;
    int32_t count = 0;
};

// A list of banks, the content of an "alst" application-data item (preset lists of the editor, routing and
// colour presets, enumerated state names).
class CAudioPresetBankList {
public:
    CAudioPresetBankList() = default;
    CAudioPresetBankList(const CAudioPresetBankList&) = delete;
    CAudioPresetBankList& operator=(const CAudioPresetBankList&) = delete;
    ~CAudioPresetBankList() { clear(); }

    [[nodiscard]] CErrorTrace* save(COutputStream& out) const;
    // Replaces the banks by a bank list record; on failure nothing changes.
    [[nodiscard]] CErrorTrace* load(CInputStream& in);
    // Appends an empty bank and returns it.
    CAudioPresetBank* addBank();
    void clear();

    int32_t getCount() const { return count; }
    CAudioPresetBank* getBank(int32_t i) const { return i >= 0 && i < count ? banks[i] : nullptr; }

private:
    CPtrArray<CAudioPresetBank> banks;
    int32_t count = 0;
};

// State names kept as a preset list in an application-data item ("@name": the product's store, "@/name": the
// maker-wide store; tag "alst"): one long and one short name per preset of the list's first bank, from the
// preset's display name "Long;Short" (the short name cut to seven characters, the long name's start when
// there is no short part). A missing or empty item fails; a list without banks gives no names.
[[nodiscard]] CErrorTrace* readPresetListStateNames(const CString& text, CStringArray& longNames, CStringArray& shortNames);

// Reads the first bank of a bank list record into `bank`. `found` is false (and `bank` untouched) when the
// list holds no bank; the later banks are not read.
[[nodiscard]] CErrorTrace* readFirstBankOfList(CInputStream& in, CAudioPresetBank& bank, bool& found);

}  // namespace qel
