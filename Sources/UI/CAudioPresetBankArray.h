// CAudioPresetBankArray: the owned banks of a user bank list as the editor's preset lists and the preset
// manager hold them (the content of an "alst" application data item: an int32 bank count, then that many
// bank records).
//
// readList never leaves a half-read bank behind: each bank is read into a fresh record and kept only when it
// is complete, so a damaged item shows every whole bank before the damage and nothing after it.
//
// Identities: a list written by writeList ends, after its banks, in an identity record that gives every bank
// and preset an id of its own: the tag "bkid", then per bank a u64 id, an int32 preset count and a u64 id per
// preset (little-endian). Readers that know only the banks stop before it; a list without it (an older
// writer), or with one that does not fit its banks, reads with every id 0. Ids are random 64-bit numbers
// given when an item is first stored, so twins (same name, same presets) stay two banks. findBank and
// findPreset recognise an item after a re-read by its id; an item whose list had no ids is recognised by
// its whole record (a digest of name, presets and items), and only when no other item has the same.
//
// Threads: no locks; the holder's thread only. Costs: one pooled block per bank and per preset.
#pragma once
#include <cstdint>

#include "Audio/CAudioPreset.h"
#include "Core/CArray.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CInputStream;
class COutputStream;

// What a bank or preset of a stored list is: the id the list gave it (0: none) and a digest of its record.
struct CStoredIdentity {
    uint64_t uid = 0;
    uint64_t digest = 0;
};

enum class EStoredFind { found, gone, ambiguous };

class CAudioPresetBankArray {
public:
    CAudioPresetBankArray() = default;
    CAudioPresetBankArray(const CAudioPresetBankArray&) = delete;
    CAudioPresetBankArray& operator=(const CAudioPresetBankArray&) = delete;
    // Destroys the banks from the last to the first.
    ~CAudioPresetBankArray() { clear(); }

    // Appends an empty bank (no name, no presets) and returns it.
    CAudioPresetBank* addNew();
    // Inserts an empty bank before index (clamped to 0..count) and returns it.
    CAudioPresetBank* insertNew(int32_t index);
    // Destroys the bank at index and closes the gap; nothing for an index outside the banks.
    void remove(int32_t index);
    // Exchanges the banks with another array.
    void swap(CAudioPresetBankArray& other);
    // Destroys every bank, last first; count 0.
    void clear();
    // Replaces the banks by a bank list record. On failure the banks read whole before it stay, the error
    // is returned.
    [[nodiscard]] CErrorTrace* readList(CInputStream& in);
    // Writes the bank count, the banks and the identity record.
    [[nodiscard]] CErrorTrace* writeList(COutputStream& out) const;
    // Gives every bank and preset that has no id yet a new one.
    void assignMissingIds();

    static CStoredIdentity identityOf(const CAudioPresetBank& bank);
    static CStoredIdentity identityOf(const CAudioPreset& preset);
    // Where the bank (or the bank's preset) of that identity is now: found (index set), gone, or ambiguous
    // (more than one could be it).
    EStoredFind findBank(const CStoredIdentity& identity, int32_t& index) const;
    static EStoredFind findPreset(const CAudioPresetBank& bank, const CStoredIdentity& identity, int32_t& index);

    int32_t getCount() const { return count; }
    CAudioPresetBank* getBank(int32_t i) const { return i >= 0 && i < count ? banks[i] : nullptr; }

private:
    // The identity record after the banks, when there is one that fits them; else every id is 0.
    void readIdentities(CInputStream& in);

    CPtrArray<CAudioPresetBank> banks;
    int32_t count = 0;
};

// Watches one stored bank list item for a view that shows its banks; a write (perhaps on another thread or by
// another instance) posts "shared-banks-update" to the owner, which reloads on its own thread.
class CSharedBanksListener : public CAppDataListener<CObject> {
public:
    // Leaves the store before handleUpdate goes, as a write may notify on another thread.
    ~CSharedBanksListener() override { listenTo(nullptr, nullptr); }
    void handleUpdate(const CUpdateItem* item) override;
};

}  // namespace qel
