// CAudioPresetBankArray: the owned banks of a user bank list as the editor's preset lists and the preset
// manager hold them (the content of an "alst" application data item: an int32 bank count, then that many
// bank records).
//
// readList never leaves a half-read bank behind: each bank is read into a fresh record and kept only when it
// is complete, so a damaged item shows every whole bank before the damage and nothing after it.
//
// Threads: no locks; the holder's thread only. Costs: one pooled block per bank and per preset.
#pragma once
#include <cstdint>

#include "Audio/CAudioPreset.h"
#include "Core/CArray.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CInputStream;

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

    int32_t getCount() const { return count; }
    CAudioPresetBank* getBank(int32_t i) const { return i >= 0 && i < count ? banks[i] : nullptr; }

private:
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
