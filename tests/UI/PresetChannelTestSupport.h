// A plug-in instance with the product's master registry (factory bank embedded, undo history kept by the
// interface base) on the real audio-UI channel, application data stores in a temporary folder, and editors
// whose UI objects (preset lists, plug-in control, history) talk to it through their real interface client.
// Bank list items are packed by hand, so the readers are checked against bytes they did not write.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Audio/ChannelInstanceSupport.h"
#include "../Audio/RegistryTestSupport.h"
#include "Audio/CAudioPreset.h"
#include "ClassTableTestSupport.h"
#include "Core/CEventBridge.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CDynListClasses.h"

namespace qel::testing {

// The stores (CTempAppData) are the test's own, declared before the instances: every instance and editor of
// the process shares them.
class CPresetInstance : public CChannelInstance {
public:
    CPresetInstance() {
        registerRegistryClassesOnce();
        sharedModMain();
        for (const CDefRow& row : productDefs()) {
            CAudioParamChangeContext context;
            param(row.path)->setInfo(defInfo(row.path), nullptr, context);
        }
        CErrorTrace* error = nullptr;
        master = addTestRegistry(root, "param-registry",
                                 {{"hierarchy", "plugin.modMain"}, {"id", "hei8"}, {"is-master", "true"},
                                  {"preset-naming", "Master preset"},
                                  {"preset-name-param", "plugin.modMain.preset-name"}, {"file", "FactoryROM.cbf"}},
                                 error);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        collector->bindAllParams();
    }
    CAudioParam* param(const std::string& relative) {
        return collector->getParam(CString(("plugin.modMain." + relative).c_str()));
    }
    double value(const std::string& relative) {
        CAudioParam* p = param(relative);
        CAudioParamLock lock(p, nullptr);
        return groupValues(p->values, 0)[0];
    }
    void set(const std::string& relative, double v) { setGroup(param(relative), 0, {v}); }
    std::vector<std::string> undoCaptions() {
        CStringArray lines;
        int32_t position = 0;
        base->getUndoHistory(lines, position);
        std::vector<std::string> out;
        for (int32_t i = 0; i < lines.count(); ++i) out.push_back(lines[i].narrowed().narrowText());
        return out;
    }

    CAudioParamRegistry* master = nullptr;
};

inline void registerPresetUIClassesOnce() {
    static const bool registered = [] {
        registerChannelClassesOnce();
        registerMissingClasses(gDynListClassTable);
        return true;
    }();
    (void)registered;
}

// An editor of the instance: the real client at "interface-client" under the root (which owns the bridge).
class CPresetEditor : public CAudioEditor {
public:
    explicit CPresetEditor(CPresetInstance& instance) : CAudioEditor(instance) { registerPresetUIClassesOnce(); }
    template <class T>
    T* make(const char* tag, const char* name, std::initializer_list<std::pair<const char*, const char*>> attrs) {
        CObject* object = nullptr;
        CErrorTrace* error = buildChild(root, tag, name, attrs, &object);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return dynamic_cast<T*>(object);
    }
    // Delivers what the audio side sent and what was posted through the bridge.
    void pump() {
        for (int i = 0; i < 3; ++i) {
            tick();
            CPostedCallQueue::ofCurrentThread()->drain();
        }
    }
};

// One preset of a hand-packed bank: its full name and numeric items (definition, values of group 0).
struct CPackedPreset {
    std::string name;
    std::vector<std::pair<std::string, std::vector<double>>> items;
};
struct CPackedBank {
    std::string name;
    std::vector<CPackedPreset> presets;
};

inline std::string packedBank(const CPackedBank& bank) {
    std::string out = counted(bank.name) + i32(int32_t(bank.presets.size()));
    for (const CPackedPreset& p : bank.presets) {
        out += counted(p.name) + i32(int32_t(p.items.size()));
        for (const auto& [itemName, values] : p.items) {
            const CByteBuffer item = numericItem(("audio.modMain.io-params." + itemName).c_str(), {values});
            out += counted(itemName) + counted(std::string(reinterpret_cast<const char*>(item.data()), item.size()));
        }
    }
    return out;
}

// An "alst" item: the bank count, then the banks; `tail` is appended as it is (damage).
inline std::string packedBankList(const std::vector<CPackedBank>& banks, const std::string& tail = "") {
    std::string out = i32(int32_t(banks.size()));
    for (const CPackedBank& bank : banks) out += packedBank(bank);
    return out + tail;
}

inline void storeItem(CAppData* store, const char* name, const std::string& bytes, uint32_t tag) {
    CByteBuffer buffer;
    buffer.setSize(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    store->writeItem(CString(name), buffer, nullptr, tag);
}

// A preset record of the instance's current values with "stereo" at v, captured from it and renamed.
inline std::string renamedPresetRecord(CPresetInstance& instance, double v, const char* name) {
    instance.set("modWendarium.stereo", v);
    CWriteSeqBuffer out;
    EXPECT_EQ(instance.master->acquirePreset(false, -1, -1, out), nullptr);
    CByteBuffer bytes;
    out.getData(bytes);
    CMemoryReader reader(bytes.data(), bytes.size());
    CAudioPreset preset;
    EXPECT_EQ(preset.load(reader), nullptr);
    preset.name = CString(name);
    CWriteSeqBuffer renamed;
    EXPECT_EQ(preset.save(renamed), nullptr);
    renamed.getData(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace qel::testing
