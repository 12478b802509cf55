#include "Audio/Processes/CAudioProcessDefBase.h"

#include "Audio/CAudioParamAllocDefs.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/Filters/CAudioParamFilter.h"

namespace qel {

namespace {

CString dotted(const CString& a, const CString& b) {
    CString out(".");
    out.append(a);
    if (!b.isEmpty()) {
        out.appendChar('.');
        out.append(b);
    }
    return out;
}

}  // namespace

// --- CAudioProcessDefBaseInit ----------------------------------------------------------------------------------

CAudioProcessDefBaseInit::~CAudioProcessDefBaseInit() {
    for (int32_t i = 0; i < sharedStorageCount; ++i) delete sharedStorages[i].name;
    for (int32_t i = 0; i < filterDefCount; ++i) delete filterDefs[i].name;
    for (int32_t i = 0; i < paramDefCount; ++i) delete paramDefs[i].name;
}

void CAudioProcessDefBaseInit::addItem(CArrayStorage<CNamedItem>& list, int32_t& count, CObject* object,
                                       const CString& name) {
    list.add(count, CNamedItem{object, new CString(name)});
}

CErrorTrace* CAudioProcessDefBaseInit::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, getFullName());
    for (int32_t i = 0; i < childCount; ++i) {
        CObject* child = children[i];
        if (auto* alloc = dynamic_cast<CAudioParamAllocDef*>(child)) {
            allocations.getOrAdd(alloc->index)->value = alloc;
        } else if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(child)) {
            remaps.add(remapCount, remap);
        } else if (auto* storage = dynamic_cast<CAudioParamSharedStorage*>(child)) {
            addItem(sharedStorages, sharedStorageCount, storage, dotted(storage->paramName, gEmptyString));
        } else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child)) {
            addItem(filterDefs, filterDefCount, filter, gEmptyString);
        } else if (auto* param = dynamic_cast<CAudioParamDef*>(child)) {
            addItem(paramDefs, paramDefCount, param, dotted(param->getShortName(), gEmptyString));
        } else if (child->tag == "core:object") {
            // Groups are looked into one level deep; allocations and remaps count only as direct children.
            const CString groupName = child->getShortName();
            for (int32_t k = 0; k < child->childCount; ++k) {
                CObject* inner = child->children[k];
                if (auto* s = dynamic_cast<CAudioParamSharedStorage*>(inner))
                    addItem(sharedStorages, sharedStorageCount, s, dotted(groupName, s->paramName));
                else if (auto* p = dynamic_cast<CAudioParamDef*>(inner))
                    addItem(paramDefs, paramDefCount, p, dotted(groupName, p->getShortName()));
                else if (auto* f = dynamic_cast<CAudioParamFilterDef*>(inner))
                    addItem(filterDefs, filterDefCount, f, dotted(groupName, gEmptyString));
            }
        }
    }
    return nullptr;
}

CString CAudioProcessDefBaseInit::resolveName(const CString& relative, const CString& base) {
    if (relative.length > 0 && relative.unitAt(0) == U'/') return CString(relative, 1, -1);
    CString result = base;
    int32_t i = 0;
    while (i < relative.length && relative.unitAt(i) == U'^') {
        const int dot = result.findLast(CString("."), -1);
        result = dot < 0 ? CString() : CString(result, 0, dot);
        ++i;
    }
    if (i >= relative.length) return result;
    const CString rest(relative, i, -1);
    if (rest.unitAt(0) != U'.') result.appendChar('.');
    result.append(rest);
    return result;
}

void CAudioProcessDefBaseInit::registerParams(const CString& processName, CAudioParamCollector* collector) {
    if (collector == nullptr) return;
    for (int32_t i = 0; i < paramDefCount; ++i) {
        auto* def = static_cast<CAudioParamDef*>(paramDefs[i].object);
        if (!def->info.isPersistent && !def->info.isStorable && !def->info.isGlobal) continue;
        CString name = processName;
        name.append(*paramDefs[i].name);
        if (collector->isRemapped(name)) continue;
        CAudioParam* param = collector->getParam(name);
        CAudioParamLock lock(param, nullptr);
        CAudioParamChangeContext changeContext;
        param->setInfo(&def->info, &lock, changeContext);
    }
    for (int32_t i = 0; i < sharedStorageCount; ++i) {
        auto* storage = static_cast<CAudioParamSharedStorage*>(sharedStorages[i].object);
        CString name = processName;
        name.append(*sharedStorages[i].name);
        collector->addSharedParam(name, storage->store, storage->dataName);
    }
}

// --- CAudioProcessDefBase --------------------------------------------------------------------------------------

CAudioProcessMaker gStackProcessMaker = nullptr;
CAudioProcessMaker gMultibandProcessMaker = nullptr;

CErrorTrace* CAudioProcessDefBase::init() {
    if (CErrorTrace* error = CObject::init())
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, getFullName());
    multibandFreqParam = getAttrString("multiband-freq-param");
    multibandCountParam = getAttrString("multiband-count-param");
    stackParam = getAttrString("stack-param");
    isStacked = getAttrBool("is-stacked");
    isSmoothUpdate = getAttrBool("is-smooth-update");
    stackIndexShift = getAttrInt("stack-index-shift");
    isMultiband = getAttrBool("is-multiband");
    isTerminalWhole = getAttrBool("is-terminal-whole");
    isChannelStack = getAttrBool("is-channel-stack");
    isPrototype = getAttrBool("is-prototype");
    isOutOfOrder = getAttrBool("is-outoforder");
    bypassStateId = getAttrInt("bypass-state-id");
    isCompInput = getAttrBool("is-comp-input");
    const CString& combo = getAttrString("input-combo-mode");
    inputComboMode = combo == "avg" ? kComboAverage : combo == "max" ? kComboMax : kComboSum;
    if (stackIndexShift < 0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack "
                                       "index shift value '%1' specified."),
                               CString(stackIndexShift));
    return nullptr;
}

}  // namespace qel
