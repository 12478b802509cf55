// CAudioParamRegistry ("audio:param-registry"): gathers the parameters of one branch of an instance's
// parameter tree (those whose full names begin with "hierarchy" and a dot) and turns their values into
// presets and back. A master registry also owns the instance's banks: the factory bank read from "file",
// the session bank that the host sees as its program list, the A/B shadow preset, the default preset read
// from the user's "default-preset" item, and one parked undo history per program. Other registries serve
// partial presets (routing, colours) and, when enumerated, stored presets selected through a parameter.
//
// Preset names are "<id>:<display name>"; a registry accepts only presets carrying its own id. Presets are
// applied by one engine (applyPresetItems): every item is checked against its parameter before anything is
// changed, so a damaged preset changes nothing; parameters a full preset lacks are reset to their
// definitions' defaults; all changes reach the audio thread as one list and the host hears of them once,
// when the whole application has ended.
//
// Threads: editors' messages arrive on the UI thread, the host's state and program calls on its main
// thread, stored-preset selection on whatever thread changes the selecting parameter. Lock order: `mutex`
// (banks, programs, shadow), then `paramsMutex` (the bound parameters and every application or capture),
// then the collector's mutex or a parameter's lock, then `bindMutex` (bindings queued by the collector).
// The undo history's own mutex is taken inside `mutex`. The factory bank is read without a lock after init.
// Costs: an application takes each parameter's lock once per item (twice: once to check, once to apply).
#pragma once
#include <cstdint>
#include <mutex>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioPreset.h"
#include "Core/CArray.h"
#include "Core/CNameMap.h"
#include "Core/CStringArray.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CAudioParamCollector;
class CAudioParamRegistry;
class CAudioParamUndo;
class CAudioParamUndoData;
class CAudioParamUndoHistory;
class CInputStream;
class COutputStream;

// The plug-in wrapper's side of a full preset application: it brings its routing and channel labels up to
// date and applies the resulting routing values with the given undo entry and change list.
class CAudioRoutingInfoProvider {
public:
    virtual ~CAudioRoutingInfoProvider() = default;
    virtual void getRoutingInfo(CAudioParamUndoData* undo, CAudioParamChangeList* changes) = 0;
};

// Follows the preset-name parameter: a user's new name renames the current program.
class CAudioParamRegistryNameListener : public COwnedUpdateListener<CAudioParamRegistry> {
public:
    ~CAudioParamRegistryNameListener() override { listenTo(nullptr, nullptr); }
    void handleUpdate(const CUpdateItem* item) override;
};

class CAudioParamRegistry : public CAudioParamRegistryBase, public CUpdateNotifier {
public:
    CAudioParamRegistry() = default;
    ~CAudioParamRegistry() override;

    // --- Building (CAudioParamRegistry.cpp) ---
    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void unlistenAll() override;

    // --- Binding and the application engine ---
    bool bindParam(const CString& fullName, CAudioParam* param) override;
    // Applies the first program (also as the defaults) once every parameter has been offered.
    void start() override;
    // Moves the queued bindings into `params`; callers hold `paramsMutex`.
    void flushPendingParams();
    // Applies items to the bound parameters (group and element -1: all). Every item is checked first; a
    // damaged item fails the call before anything changed. Unless asDefaults, parameters the items do not
    // mention are reset to their definitions' defaults and the routing provider is told.
    [[nodiscard]] CErrorTrace* applyPresetItems(const CPresetItemMap& items, bool asDefaults, bool withPersistent,
                                  const CAudioParamChangeContext& context, int32_t group, int32_t element,
                                  bool truncating);

    // --- The program list ---
    int32_t getFactoryPresetCount();
    int32_t getCurrentProgram();
    CString getCurrentProgramName();
    CString getProgramName(int32_t index);
    void getPresetNames(bool factory, CStringArray& names, int32_t& current);

    // --- Presets, programs and banks (CAudioParamRegistryPresets.cpp) ---
    void setCurrentProgram(int32_t index, void* originator);
    void renamePreset(int32_t index, const CString& displayName, void* originator);
    void activateFactoryPreset(int32_t index);
    // Reads a preset record and applies it; fails when it cannot be read, carries another registry's id,
    // or cannot be applied (then nothing changed). Without `makeUndo` (a state the host restores, which is
    // no edit of the user's) no undo entry is made.
    [[nodiscard]] CErrorTrace* activatePreset(CInputStream& in, bool withPersistent, int32_t group,
                                              bool makeUndo = true);
    [[nodiscard]] CErrorTrace* activateBank(CInputStream& in, bool withPersistent);
    [[nodiscard]] CErrorTrace* acquirePreset(bool fromFactory, int32_t index, int32_t row, COutputStream& out);
    [[nodiscard]] CErrorTrace* acquireBank(bool fromFactory, COutputStream& out);
    void capturePreset(CAudioPreset& destination, int32_t row);
    void captureSessionPreset();
    // Applies a preset and takes its name; the error of the application is returned (and nothing changed).
    [[nodiscard]] CErrorTrace* applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undoData, bool withPersistent,
                             int32_t group);
    void setPresetName(const CString& name, bool makeUndo, bool renameProgram, bool setNameParam, void* originator,
                       CAudioParamUndoData* undoData, int32_t group);
    bool isPresetCompatible(const CAudioPreset& preset) const;

    // --- Default, shadow and stored presets (CAudioParamRegistryDefaults.cpp) ---
    void setDefaultPreset(CInputStream& in);
    void activateDefaultPreset();
    void updateShadowPreset();
    void exchangeShadowPreset();
    void applyStoredPreset(const CAudioParamChange& change, CAudioParamChangeContext& context) override;
    void resetToDefaults(const CAudioParamChangeContext& context, int32_t group, int32_t element, bool truncating);

    // Announces a change of the program list to the registry's listeners.
    void notifyProgramChange(void* originator);

    // --- The record (hierarchy, isEnumerated, isGlobalParamStorable and presetNameParam are in the base) ---
    struct CPendingBinding {
        CAudioParam* param;
        const CString* name;
    };

    CPtrArray<CNameRemapPair> defNameRemaps;
    int32_t defNameRemapCount = 0;
    bool isElementEnum = false;
    bool isMaster = false;
    bool defaultPresetLoaded = false;
    CString id;
    CAudioParamCollector* collector = nullptr;
    CString presetNaming;
    CAudioParamUndo* undo = nullptr;
    CAudioPresetBank* factoryBank = nullptr;
    std::recursive_mutex mutex;
    CAudioPresetBank* sessionBank = nullptr;
    CAudioPreset* shadowPreset = nullptr;
    CAudioParamUndoHistory* shadowUndoHistory = nullptr;
    int32_t currentProgram = 0;
    CAudioParam* groupNamesParam = nullptr;
    CAudioParamRegistryNameListener nameListener;
    std::recursive_mutex paramsMutex;
    CNameMap<CAudioParam*> params;
    CPtrArray<CAudioParamUndoHistory> programUndoHistories;
    int32_t programUndoHistoryCount = 0;
    std::recursive_mutex bindMutex;
    CArray16<CPendingBinding> pendingBindings;
    int32_t pendingBindingCount = 0;
    CAudioPresetBank* storedBank = nullptr;
    CAudioRoutingInfoProvider* routingProvider = nullptr;

private:
    [[nodiscard]] CErrorTrace* fail(int line, const char* message, const CString& a1 = gEmptyString);
    // Is the info applied by a preset (storable; persistent when asked; global where global is storable)?
    bool passesStoreFilter(const CAudioParamInfo* info, bool withPersistent) const;
    // The bound parameter of a relative name, created through the collector when it does not exist yet.
    CAudioParam* findOrCreateParam(const CString& relativeName);
    void resizeProgramUndoHistories(int32_t n);
    // A new undo record for a preset operation, or null without an undo history.
    CAudioParamUndoData* makeUndoRecord(const CString& caption);
    void submitUndoRecord(CAudioParamUndoData* record);
    // Moves the undo histories: parks the current one in `park` and takes `take`'s (left null).
    void exchangeUndoHistory(CAudioParamUndoHistory*& park, CAudioParamUndoHistory*& take);
    [[nodiscard]] CErrorTrace* readDefaultPresetItem();
    // A batch of value changes over the bound parameters: holds the collector's notifications, locks
    // `paramsMutex` and flushes the queued bindings; unless the caller collects the changes or wants them
    // applied at once, `ctx` gets a change list of the registry's own, which is returned.
    CAudioParamChangeList* beginParamBatch(CAudioParamChangeContext& ctx);
    // Ends it: with keepChanges the own list goes to the collector and new bindings are flushed; then the
    // list is freed, the lock released and the hold on notifications ended.
    void endParamBatch(CAudioParamChangeList* owned, bool keepChanges);
    [[nodiscard]] CErrorTrace* readStoredBank();
};

}  // namespace qel
