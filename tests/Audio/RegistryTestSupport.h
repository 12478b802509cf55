// An instance tree for the registry and exported-parameter tests: the product's parameter definitions under
// "shared::audio.modMain" (numbers as in the product's scheme, plus the name, routing and colour
// parameters), an instance with its collector, an undo history named "interface-base", the product's three
// registries over the embedded factory bank, and application-data stores in a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioPresetClasses.h"
#include "Audio/Converters/CAudioParamConverters.h"
#include "Core/CAppData.h"
#include "Core/CSystem.h"
#include "ParamRuntimeTestSupport.h"
#include "Platform/CPlatformPaths.h"
#include "PresetTestSupport.h"

namespace qel::testing {

// The undo history that the audio-side channel would be, counting its change announcements.
class CTestUndo : public CAudioParamUndo {
public:
    void onHistoryChange() override { ++historyChanges; }
    int historyChanges = 0;
};

inline const CClassTableEntry kTestRegistryClasses[] = {
    {"test:undo", &createObject<CTestUndo>, &CObject::registerEvents},
    {nullptr, nullptr, nullptr},
};

using CAttrs = std::initializer_list<std::pair<const char*, const char*>>;

// The definitions, relative to "audio.modMain".
struct CDefRow {
    const char* path;
    std::vector<std::pair<const char*, const char*>> attrs;
};

inline const std::vector<CDefRow>& productDefs() {
    static const std::vector<CDefRow> rows = {
        {"preset-name", {{"element-size", "1"}, {"data-type", "string"}, {"is-storable", "true"},
                         {"is-single-group", "true"}, {"converter", "shared::audio.paramcvt.text"},
                         {"def-values", "Default"}}},
        {"instance-name", {{"element-size", "1"}, {"data-type", "string"}, {"is-persistent", "true"},
                           {"is-single-group", "true"}, {"converter", "shared::audio.paramcvt.text"},
                           {"def-values", "Unnamed"}}},
        {"bypass-enable", {{"element-size", "1"}, {"is-storable", "true"}, {"is-single-group", "true"},
                           {"is-single-element", "true"}, {"converter", "shared::audio.paramcvt.enum-enable"},
                           {"min-values", "0"}, {"max-values", "1"}, {"def-values", "0"}}},
        {"meter-rmstime", {{"element-size", "1"}, {"is-global", "true"}, {"is-single-group", "true"},
                           {"is-single-element", "true"}, {"converter", "shared::audio.paramcvt.time"},
                           {"min-values", "1.0"}, {"max-values", "1000.0"}, {"def-values", "2"}}},
        {"modWendarium.type", {{"element-size", "1"}, {"is-storable", "true"},
                               {"converter", "shared::audio.paramcvt.enum"}, {"min-values", "0"}, {"max-values", "5"},
                               {"state-names", "Closest|Clsest;Very Close|VClose;Close;Far;Very Far|VFar;Farthest"},
                               {"def-values", "1"}}},
        {"modWendarium.time", {{"element-size", "1"}, {"is-storable", "true"},
                               {"converter", "shared::audio.paramcvt.time"}, {"min-values", "1.0"},
                               {"max-values", "250.0"}, {"def-values", "200,10"}}},
        {"modWendarium.seed", {{"element-size", "1"}, {"is-storable", "true"},
                               {"converter", "shared::audio.paramcvt.enum"}, {"min-values", "0"},
                               {"max-values", "9999"}, {"def-values", "5000"}}},
        {"modWendarium.rnd", {{"element-size", "1"}, {"is-storable", "true"},
                              {"converter", "shared::audio.paramcvt.enum"}, {"min-values", "0"}, {"max-values", "1"},
                              {"state-names", "R1;R2"}, {"def-values", "0"}}},
        {"modWendarium.drymix", {{"element-size", "1"}, {"is-storable", "true"},
                                 {"converter", "shared::audio.paramcvt.percent"}, {"min-values", "0.0"},
                                 {"max-values", "100.0"}, {"def-values", "0"}}},
        {"modWendarium.mdrymix", {{"element-size", "1"}, {"is-storable", "true"},
                                  {"converter", "shared::audio.paramcvt.percent"}, {"min-values", "0.0"},
                                  {"max-values", "100.0"}, {"def-values", "0"}}},
        {"modWendarium.stereo", {{"element-size", "1"}, {"is-storable", "true"},
                                 {"converter", "shared::audio.paramcvt.percent"}, {"min-values", "0.0"},
                                 {"max-values", "120.0"}, {"def-values", "100"}}},
        {"modOutGain.gain", {{"element-size", "1"}, {"is-storable", "true"},
                             {"converter", "shared::audio.paramcvt.gain"}, {"min-values", "-12"}, {"max-values", "12"},
                             {"def-values", "0"}}},
        {"io-params.in-routing", {{"element-size", "1"}, {"is-storable", "true"},
                                  {"converter", "shared::audio.paramcvt.enum"}, {"min-values", "0"},
                                  {"max-values", "63"}, {"def-values", "0"}}},
        {"io-params.group-names", {{"element-size", "1"}, {"data-type", "string"}, {"is-global", "true"},
                                   {"is-single-group", "true"}, {"converter", "shared::audio.paramcvt.text"},
                                   {"def-values", "Main,Side,Aux"}}},
        {"uicolor-params.mode-name", {{"element-size", "1"}, {"data-type", "string"}, {"is-global", "true"},
                                      {"is-single-group", "true"}, {"converter", "shared::audio.paramcvt.text"},
                                      {"def-values", "Dark"}}},
        {"uicolor-params.palette", {{"element-size", "1"}, {"is-storable", "true"},
                                    {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
                                    {"max-values", "1000"}, {"def-values", "0"}}},
    };
    return rows;
}

// Builds "shared::audio.modMain" and its definitions once for the test program.
inline CObject* sharedModMain() {
    static CObject* modMain = [] {
        CSharedConverters& shared = CSharedConverters::get();
        CObject* audio = shared.root->findChild(CString("audio"));
        CObject* holder = nullptr;
        EXPECT_EQ(audio->addChild(holder, CString("core:object"), CString("modMain"), false), nullptr);
        for (const CDefRow& row : productDefs()) {
            std::string path = row.path;
            CObject* parent = holder;
            size_t dot;
            while ((dot = path.find('.')) != std::string::npos) {
                const CString part(path.substr(0, dot).c_str());
                CObject* next = parent->findChild(part);
                if (next == nullptr) {
                    EXPECT_EQ(parent->addChild(next, CString("core:object"), part, false), nullptr);
                }
                parent = next;
                path = path.substr(dot + 1);
            }
            CObject* def = nullptr;
            CErrorTrace* error = parent->addChild(def, CString("audio:param"), CString(path.c_str()), false);
            for (const auto& [key, value] : row.attrs)
                if (error == nullptr) error = def->setAttrString(CString(key), CString(value), false);
            if (error == nullptr) error = def->init();
            if (error == nullptr) error = def->buildChilds();
            if (error == nullptr) error = def->initChilds();
            EXPECT_EQ(error, nullptr) << row.path << ": " << takeMessage(error);
        }
        return holder;
    }();
    return modMain;
}

inline const CAudioParamInfo* defInfo(const std::string& relative) {
    auto* def = dynamic_cast<CAudioParamDef*>(sharedModMain()->findObject(CString(("." + relative).c_str())));
    EXPECT_NE(def, nullptr) << relative;
    return def != nullptr ? &def->info : nullptr;
}

inline void registerRegistryClassesOnce() {
    static const bool registered = [] {
        registerRuntimeClassesOnce();
        for (const CClassTableEntry* table : {gAudioPresetClassTable, kTestRegistryClasses}) {
            CErrorTrace* error = qel::testing::registerClassTableOnce(table);
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        }
        return true;
    }();
    (void)registered;
}

// A registry of the product's kind under root, its history being root's "interface-base"; a failure of its
// set-up is left in `error`.
inline CAudioParamRegistry* addTestRegistry(CObject* root, const char* name, CAttrs attrs, CErrorTrace*& error) {
    CObject* child = nullptr;
    EXPECT_EQ(root->addChild(child, CString("audio:param-registry"), CString(name), false), nullptr);
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"param-collector", "^param-collector"},
             {"param-undo", "^interface-base"},
             {"def-name-remap", "plugin=audio"},
             {"group-names-param", "plugin.modMain.io-params.group-names"}})
        EXPECT_EQ(child->setAttrString(CString(key), CString(value), false), nullptr);
    for (const auto& [key, value] : attrs) EXPECT_EQ(child->setAttrString(CString(key), CString(value), false), nullptr);
    error = child->init();
    if (error == nullptr) error = child->buildChilds();
    if (error == nullptr) error = child->initChilds();
    return dynamic_cast<CAudioParamRegistry*>(child);
}

// Per-test application-data stores in a temporary Preferences folder.
class CTempAppData {
public:
    CTempAppData() {
        char pattern[] = "/tmp/qel-registry-XXXXXX";
        folder = mkdtemp(pattern);
        folder += "/";
        platform::setPreferencesFolderOverride(folder.c_str());
        savedBundle = gBundleFolder;
        gBundleFolder = CString();
        createAppDataStores("Brelmak", "Audio Plug-Ins", "Wendarium");
    }
    ~CTempAppData() {
        releaseAppDataStores();
        gBundleFolder = savedBundle;
        platform::setPreferencesFolderOverride(nullptr);
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    std::string folder;
    CString savedBundle;
};

// How a test instance is built: the master's factory bank file, and whether the three registries exist.
struct CRegistryOptions {
    const char* file = "FactoryROM.cbf";
    bool withRegistries = true;
};

// One instance: the parameters of every definition (with their infos), the undo history and the registries.
class CRegistryInstance : public CTestInstance {
public:
    using COptions = CRegistryOptions;

    explicit CRegistryInstance(COptions options = COptions()) {
        registerRegistryClassesOnce();
        sharedModMain();
        CObject* object = nullptr;
        EXPECT_EQ(buildChild(root, "test:undo", "interface-base", {{"undo-count-max", "32"}}, &object), nullptr);
        undo = dynamic_cast<CTestUndo*>(object);
        undo->collector = collector;
        for (const CDefRow& row : productDefs()) {
            CAudioParam* p = param(row.path);
            CAudioParamChangeContext context;
            p->setInfo(defInfo(row.path), nullptr, context);
        }
        if (!options.withRegistries) return;
        master = addRegistry("param-registry", {{"hierarchy", "plugin.modMain"}, {"id", "hei8"},
                                                {"is-master", "true"}, {"preset-naming", "Master preset"},
                                                {"preset-name-param", "plugin.modMain.preset-name"},
                                                {"file", options.file}});
        routing = addRegistry("param-registry-io", {{"hierarchy", "plugin.modMain.io-params"}, {"id", "QLIO"},
                                                    {"preset-naming", "Routing preset"}});
        colors = addRegistry("param-registry-uicolor",
                             {{"hierarchy", "plugin.modMain.uicolor-params"}, {"id", "QLUS"},
                              {"preset-naming", "UI color preset"},
                              {"preset-name-param", "plugin.modMain.uicolor-params.mode-name"},
                              {"is-global-param-storable", "true"}});
        collector->bindAllParams();
    }

    CAudioParamRegistry* addRegistry(const char* name, CAttrs attrs) { return addTestRegistry(root, name, attrs, error); }

    CAudioParam* param(const std::string& relative) {
        return collector->getParam(CString(("plugin.modMain." + relative).c_str()));
    }
    std::vector<double> values(const std::string& relative, int32_t group = 0) {
        CAudioParam* p = param(relative);
        CAudioParamLock lock(p, nullptr);
        return groupValues(p->values, group);
    }
    void set(const std::string& relative, std::vector<double> v, int32_t group = 0,
             CAudioParamChangeContext context = {}) {
        setGroup(param(relative), group, std::move(v), context);
    }
    std::string string(const std::string& relative, int32_t group = 0, int32_t element = 0) {
        CAudioParam* p = param(relative);
        CAudioParamLock lock(p, nullptr);
        CString out;
        p->getString(out, group, element);
        return str(out);
    }
    void setString(const std::string& relative, const char* value, int32_t group = 0, void* originator = nullptr) {
        CAudioParamChangeContext context;
        param(relative)->setString(group, 0, CString(value), originator, nullptr, context);
    }
    std::vector<std::string> undoLines() {
        CStringArray lines;
        int32_t position = 0;
        undo->getUndoHistory(lines, position);
        std::vector<std::string> out;
        for (int32_t i = 1; i < lines.count(); ++i) out.push_back(str(lines[i]));
        return out;
    }
    // Opens an undo entry, sets a group through it and submits it.
    void setWithUndo(const std::string& relative, std::vector<double> v, const char* caption) {
        auto* entry = new CAudioParamUndoData();
        entry->caption = CString(caption);
        CAudioParamChangeContext context{entry, nullptr, false};
        set(relative, std::move(v), 0, context);
        undo->submitUndoData(entry);
    }

    CTestUndo* undo = nullptr;
    CAudioParamRegistry* master = nullptr;
    CAudioParamRegistry* routing = nullptr;
    CAudioParamRegistry* colors = nullptr;
    CErrorTrace* error = nullptr;
};

// A preset record in a compressed "aprs" block, and the reverse (the host state chunk).
inline std::string stateChunk(CAudioParamRegistry* registry) {
    CWriteSeqBuffer record;
    EXPECT_EQ(registry->acquirePreset(false, -1, -1, record), nullptr);
    CByteBuffer bytes;
    record.getData(bytes);
    return blockBytes(stringOf(bytes), kPresetTag);
}

[[nodiscard]] inline CErrorTrace* restoreStateChunk(CAudioParamRegistry* registry, const std::string& chunk) {
    CMemoryReader reader(chunk.data(), int32_t(chunk.size()));
    CByteBuffer content;
    if (CErrorTrace* error = reader.readCompressedData(content, kPresetTag)) return error;
    CMemoryReader record(content.data(), content.size());
    return registry->activatePreset(record, true, -1);
}

[[nodiscard]] inline CErrorTrace* activateRecord(CAudioParamRegistry* registry, const std::string& record, bool withPersistent,
                                   int32_t group) {
    CMemoryReader reader(record.data(), int32_t(record.size()));
    return registry->activatePreset(reader, withPersistent, group);
}

}  // namespace qel::testing
