#include "Audio/CAudioParamRegistry.h"

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamIO.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamUndo.h"
#include "Core/CAppData.h"
#include "Core/CClassRegistry.h"
#include "Core/CMemoryReader.h"

namespace qel {

namespace {

// The layout a parameter's load reads an item into (the store it replaces, or the definition's).
void prepareCheckStore(CAudioParamStorage& temp, const CAudioParamStorage& target, const CAudioParamInfo& info,
                       bool useTarget) {
    if (useTarget && target.isValid())
        temp.reset(target.elementSize, target.dataType, target.isSingleGroup, target.isSingleElement);
    else
        temp.reset(info.elementSize, info.dataType, info.isSingleGroup, info.isSingleElement);
}

// Reads an item the way the parameter's load will, into a scratch store; the parameter is not touched.
[[nodiscard]] CErrorTrace* checkItem(CAudioParam* param, const CByteBuffer& item, bool asDefaults, int32_t group) {
    CMemoryReader reader(item.data(), item.size());
    CString definition;
    if (CErrorTrace* error = reader.readString(definition))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, param->getName());
    CAudioParamStorage scratch;
    prepareCheckStore(scratch, asDefaults ? param->defaults : param->values, *param->info, asDefaults || group == -1);
    if (CErrorTrace* error = scratch.load(reader))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, param->getName());
    return nullptr;
}

}  // namespace

CAudioParamRegistry::~CAudioParamRegistry() {
    nameListener.listenTo(nullptr, nullptr);
    delete storedBank;
    for (int32_t i = programUndoHistoryCount - 1; i >= 0; --i) delete programUndoHistories[i];
    programUndoHistoryCount = 0;
    params.clear();
    delete shadowUndoHistory;
    delete shadowPreset;
    delete sessionBank;
    delete factoryBank;
    for (int32_t i = defNameRemapCount - 1; i >= 0; --i) {
        defNameRemaps[i]->~CNameRemapPair();
        poolFree(defNameRemaps[i]);
    }
    defNameRemapCount = 0;
}

CErrorTrace* CAudioParamRegistry::fail(int line, const char* message, const CString& a1) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, getFullName(), CString(message), a1);
}

// --- Building ---

CErrorTrace* CAudioParamRegistry::init() {
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    hierarchy = CString(getAttrString("hierarchy"), ".");

    const CString remapText = getAttrString("def-name-remap");
    if (!remapText.isEmpty()) {
        CStringArray parts;
        remapText.split(parts, ' ', true, true);
        CStringArray pieces;
        for (int32_t i = 0; i < parts.count(); ++i) {
            parts[i].split(pieces, '=', true, true);
            if (pieces.count() != 2)
                return fail(__LINE__,
                            "@qelstr_CAudioParamRegistry_init_InvalidRemap Invalid remapping string '%1' defined.",
                            remapText);
            CNameRemapPair* pair = new (poolAllocate(sizeof(CNameRemapPair))) CNameRemapPair{pieces[0], pieces[1]};
            defNameRemaps.add(defNameRemapCount, pair);
        }
    }

    // The master flag is set with the banks below, so that a registry whose init failed before them never
    // acts as a master without banks.
    isMaster = false;
    const bool master = getAttrBool("is-master");
    isEnumerated = getAttrBool("is-enumerated");
    isElementEnum = getAttrBool("is-element-enum");
    id = getAttrString("id");
    isGlobalParamStorable = getAttrBool("is-global-param-storable");
    defaultPresetLoaded = false;
    if (CErrorTrace* error = findObjectByAttr(collector, CString("param-collector"), true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    presetNaming = getAttrString("preset-naming");

    // The collector's mutex comes before a registry's: look the parameters up before taking ours.
    const CString& nameParamName = getAttrString("preset-name-param");
    CAudioParam* nameParam = nameParamName.isEmpty() ? nullptr : collector->getParam(nameParamName);
    const CString& groupNamesName = getAttrString("group-names-param");
    CAudioParam* groupNames = groupNamesName.isEmpty() ? nullptr : collector->getParam(groupNamesName);

    std::lock_guard<std::recursive_mutex> guard(mutex);
    currentProgram = 0;
    const CString& undoPath = getAttrString("param-undo");
    undo = undoPath.isEmpty() ? nullptr : dynamic_cast<CAudioParamUndo*>(findObject(undoPath));
    if (!nameParamName.isEmpty()) presetNameParam = nameParam;
    if (!groupNamesName.isEmpty()) groupNamesParam = groupNames;

    if (master) {
        isMaster = true;
        delete factoryBank;
        delete sessionBank;
        factoryBank = new CAudioPresetBank();
        sessionBank = new CAudioPresetBank();
        const CString& file = getAttrString("file");
        if (!file.isEmpty()) {
            if (CErrorTrace* error = factoryBank->loadFile(file)) {
                // The module carries this bank; failing to read it is a defect worth a log line. The bank
                // load replaces nothing on failure, so the factory bank stays empty.
                error = passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
                logErrorTrace(error);
                freeErrorTrace(error);
                factoryBank->name = sessionBank->name;
                factoryBank->freePresets();
            } else {
                sessionBank->name = factoryBank->name;
                sessionBank->assign(*factoryBank);
            }
        }
        factoryBank->name = "Factory ROM";
        sessionBank->name = "Session Bank";
        if (sessionBank->getCount() == 0) sessionBank->addPreset()->name = CString(id, ":Default");
        resizeProgramUndoHistories(sessionBank->getCount());
        if (CErrorTrace* error = readDefaultPresetItem()) freeErrorTrace(error);
    } else if (isEnumerated && !getAttrString("store-name").isEmpty()) {
        if (CErrorTrace* error = readStoredBank())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

CErrorTrace* CAudioParamRegistry::readDefaultPresetItem() {
    CAppData* store = getAppDataLocal();
    if (store == nullptr) return nullptr;
    CByteBuffer item;
    store->readItem(CString("default-preset"), item, kPresetTag, false);
    if (item.size() == 0) return nullptr;
    CMemoryReader reader(item.data(), item.size());
    CAudioPreset preset;
    QEL_TRY(preset.load(reader));
    CAudioPreset* first = sessionBank->getPreset(0);
    first->name = preset.name;
    first->items = preset.items;
    defaultPresetLoaded = true;
    return nullptr;
}

CErrorTrace* CAudioParamRegistry::readStoredBank() {
    const CString& storeName = getAttrString("store-name");
    const bool global = storeName.unitAt(0) == U'/';
    CAppData* store = global ? getAppDataGlobal() : getAppDataLocal();
    if (store == nullptr) return nullptr;
    CByteBuffer item;
    store->readItem(global ? CString(storeName, 1, -1) : storeName, item, kBankListTag, false);
    if (item.size() < 1) return nullptr;
    CMemoryReader reader(item.data(), item.size());
    CAudioPresetBank* bank = new CAudioPresetBank();
    bool found = false;
    if (CErrorTrace* error = readFirstBankOfList(reader, *bank, found)) {
        delete bank;
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (!found) {
        delete bank;
        return nullptr;
    }
    delete storedBank;
    storedBank = bank;
    return nullptr;
}

void CAudioParamRegistry::resizeProgramUndoHistories(int32_t n) {
    if (n < 0) n = 0;
    while (programUndoHistoryCount > n) delete programUndoHistories[--programUndoHistoryCount];
    programUndoHistories.growToHold(n);
    while (programUndoHistoryCount < n) programUndoHistories.add(programUndoHistoryCount, nullptr);
}

CErrorTrace* CAudioParamRegistry::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (presetNameParam != nullptr) {
        nameListener.owner = this;
        nameListener.listenTo(collector, presetNameParam);
    }
    collector->addRegistry(this);
    return nullptr;
}

void CAudioParamRegistry::unlistenAll() {
    if (presetNameParam != nullptr) {
        if (!isEnumerated && !isMaster) {
            std::lock_guard<std::recursive_mutex> guard(paramsMutex);
            flushPendingParams();
            for (auto& node : params)
                if (node.value != presetNameParam) node.value->removeNameRegistry(this);
        }
        nameListener.listenTo(nullptr, nullptr);
    }
    if (collector != nullptr) collector->removeRegistry(this);
    CObject::unlistenAll();
}

// --- Binding ---

bool CAudioParamRegistry::bindParam(const CString& fullName, CAudioParam* param) {
    if (fullName.length <= hierarchy.length || !fullName.startsWith(hierarchy)) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(bindMutex);
        pendingBindings.add(pendingBindingCount, CPendingBinding{param, &fullName});
    }
    if (presetNameParam != nullptr && !isEnumerated && !isMaster && param != presetNameParam) {
        std::lock_guard<std::recursive_mutex> guard(param->nameRegistriesMutex);
        bool known = false;
        for (int32_t i = 0; i < param->nameRegistryCount && !known; ++i) known = param->nameRegistries[i] == this;
        if (!known) param->addNameRegistry(this);
    }
    return true;
}

void CAudioParamRegistry::flushPendingParams() {
    CArray16<CPendingBinding> taken;
    int32_t takenCount = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(bindMutex);
        if (pendingBindingCount == 0) return;
        taken = std::move(pendingBindings);
        takenCount = pendingBindingCount;
        pendingBindingCount = 0;
    }
    for (int32_t i = takenCount - 1; i >= 0; --i)
        params.getOrAdd(CString(*taken[i].name, hierarchy.length, -1))->value = taken[i].param;
}

void CAudioParamRegistry::start() {
    if (!isMaster) return;
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const CAudioParamChangeContext empty;
    CAudioPreset* first = sessionBank->getPreset(0);
    for (bool asDefaults : {false, true}) {
        if (CErrorTrace* error = applyPresetItems(first->items, asDefaults, !asDefaults, empty, -1, -1, false)) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    }
    if (!defaultPresetLoaded) {
        CAudioParamChangeContext context;
        collector->getParam(CString(hierarchy, "instance-name"))->resetValues(0, 0, nullptr, context, false);
    }
}

// --- The application engine ---

bool CAudioParamRegistry::passesStoreFilter(const CAudioParamInfo* info, bool withPersistent) const {
    return info != nullptr && (info->isStorable || (withPersistent && info->isPersistent) ||
                               (isGlobalParamStorable && info->isGlobal));
}

CAudioParam* CAudioParamRegistry::findOrCreateParam(const CString& relativeName) {
    if (auto* node = params.find(relativeName)) return node->value;
    collector->getParam(hierarchy + relativeName);
    flushPendingParams();
    auto* node = params.find(relativeName);
    return node != nullptr ? node->value : nullptr;
}

CAudioParamChangeList* CAudioParamRegistry::beginParamBatch(CAudioParamChangeContext& ctx) {
    collector->holdNotifications();
    paramsMutex.lock();
    flushPendingParams();
    CAudioParamChangeList* owned = nullptr;
    if (ctx.changes == nullptr && !ctx.immediate) ctx.changes = owned = new CAudioParamChangeList();
    return owned;
}

void CAudioParamRegistry::endParamBatch(CAudioParamChangeList* owned, bool keepChanges) {
    if (keepChanges) {
        if (owned != nullptr) collector->mergeChanges(owned);
        flushPendingParams();
    }
    delete owned;
    paramsMutex.unlock();
    collector->endChange(true);
}

CErrorTrace* CAudioParamRegistry::applyPresetItems(const CPresetItemMap& items, bool asDefaults, bool withPersistent,
                                                   const CAudioParamChangeContext& context, int32_t group,
                                                   int32_t element, bool truncating) {
    CAudioParamChangeContext ctx = context;
    CAudioParamChangeList* owned = beginParamBatch(ctx);
    CAddrSet<CAudioParam> unseen;
    if (!asDefaults)
        for (auto& node : params) unseen.add(node.value);

    // Pass 1: find each item's parameter and read the item as its load will. Nothing changes yet, so a
    // damaged item fails the whole preset with every parameter as it was.
    struct CStep {
        CAudioParam* param;
        const CByteBuffer* item;
    };
    CArray16<CStep> steps;
    int32_t stepCount = 0;
    CErrorTrace* result = nullptr;
    for (const auto& node : items) {
        CAudioParam* param = findOrCreateParam(node.key);
        if (param == nullptr) continue;
        if (!asDefaults)
            if (auto* seen = unseen.find(param)) unseen.remove(seen);
        CAudioParamLock lock(param, nullptr);
        if (!param->ensureInfo(defNameRemaps.items(), defNameRemapCount, &lock, ctx)) continue;
        if (!passesStoreFilter(param->info, withPersistent)) continue;
        if ((result = checkItem(param, node.value, asDefaults, group)) != nullptr) {
            result = passErrorContext(result, QEL_SOURCE_PATH, __LINE__, getFullName());
            break;
        }
        steps.add(stepCount, CStep{param, &node.value});
    }

    // Pass 2: apply.
    const bool checked = result == nullptr;
    for (int32_t i = 0; i < stepCount && result == nullptr; ++i) {
        CAudioParamLock lock(steps[i].param, nullptr);
        CAudioParam* param = steps[i].param;
        if (CErrorTrace* error = param->load(*steps[i].item, &lock, asDefaults, ctx, group, element, truncating))
            result = passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (result == nullptr && !asDefaults) {
        for (auto& node : unseen) {
            CAudioParam* param = node.key;
            CAudioParamLock lock(param, nullptr);
            param->ensureInfo(defNameRemaps.items(), defNameRemapCount, &lock, ctx);
            if (passesStoreFilter(param->info, withPersistent))
                param->resetToDefaults(group, element, truncating, &lock, ctx);
        }
        if (routingProvider != nullptr) routingProvider->getRoutingInfo(ctx.undo, ctx.changes);
    }
    // A refused preset changed no value, but parameters that received their definitions on the way keep
    // them, and the audio side must hear of that; changes of a failed application are dropped.
    endParamBatch(owned, result == nullptr || !checked);
    return result;
}

// --- The program list ---

int32_t CAudioParamRegistry::getFactoryPresetCount() {
    if (!isMaster) return 0;
    const int32_t n = factoryBank->getCount();
    return n > 1 ? n : 1;
}

int32_t CAudioParamRegistry::getCurrentProgram() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return currentProgram;
}

CString CAudioParamRegistry::getCurrentProgramName() {
    if (!isMaster) return CString();
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return sessionBank->getPreset(currentProgram)->name;
}

CString CAudioParamRegistry::getProgramName(int32_t index) {
    if (!isMaster) return CString();
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const CAudioPreset* preset = sessionBank->getPreset(index);
    return preset != nullptr ? preset->name : CString();
}

void CAudioParamRegistry::getPresetNames(bool factory, CStringArray& names, int32_t& current) {
    names.clear();
    current = -1;
    if (!isMaster) return;
    if (factory) {
        for (int32_t i = 0; i < factoryBank->getCount(); ++i) names.add(factoryBank->getPreset(i)->name);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(mutex);
    current = currentProgram;
    for (int32_t i = 0; i < sessionBank->getCount(); ++i) names.add(sessionBank->getPreset(i)->name);
}

void CAudioParamRegistry::notifyProgramChange(void* originator) {
    CUpdateItem item;
    item.payload = originator;
    item.key = 0;
    notify(&item);
}

// --- The name listener ---

void CAudioParamRegistryNameListener::handleUpdate(const CUpdateItem* item) {
    const auto* update = static_cast<const CAudioParamUpdate*>(item->payload);
    CAudioParamRegistry* registry = owner;
    if (registry == nullptr || update->originator == registry || update->change->group != 0) return;
    CString text;
    update->param->getString(text, 0, 0);
    // This runs under the name parameter's lock, while a registry applying a preset holds its own mutex and
    // then takes parameter locks: waiting here could deadlock. Another thread holding the registry is busy
    // setting the program (and its name) itself, so the rename gives way to it.
    std::unique_lock<std::recursive_mutex> guard(registry->mutex, std::try_to_lock);
    if (!guard.owns_lock()) return;
    registry->setPresetName(registry->id + CString(":") + text, false, true, false, registry, nullptr, 0);
}

}  // namespace qel
