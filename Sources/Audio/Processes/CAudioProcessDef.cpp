// The container definition and the process factory.
#include "Audio/CAudioParamAllocDefs.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/Filters/CAudioParamFilter.h"
#include "Audio/Processes/CAudioProcess.h"
#include "Audio/Processes/CAudioProcessBypassStateDef.h"
#include "Audio/Processes/CAudioProcessContext.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "Audio/Processes/CAudioProcessLinkDef.h"

namespace qel {

CAudioProcessDef::~CAudioProcessDef() = default;

CErrorTrace* CAudioProcessDef::initChilds() {
    if (CErrorTrace* error = CAudioProcessDefBaseInit::initChilds())
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, getFullName());
    isAutoLinks = getAttrBool("is-auto-links");
    for (int32_t i = 0; i < childCount; ++i) {
        CObject* child = children[i];
        if (auto* def = dynamic_cast<CAudioProcessDefBase*>(child)) {
            childDefs.add(childDefCount, def);
        } else if (auto* link = dynamic_cast<CAudioProcessLinkDef*>(child)) {
            CLinkList& list = linksByState.getOrAdd(link->stateId)->value;
            list.links.add(list.count, link);
        } else if (auto* linkState = dynamic_cast<CAudioProcessLinkStateDef*>(child)) {
            linkStates.add(linkStateCount, linkState);
        } else if (auto* bypass = dynamic_cast<CAudioProcessBypassStateDef*>(child)) {
            bypassStates.add(bypassStateCount, bypass);
        }
    }
    return nullptr;
}

CAudioProcessBase* CAudioProcessDef::newProcess() { return new CAudioProcess(); }

CErrorTrace* CAudioProcessDefBase::createProcess(CAudioProcessBase*& slot, const CString& name,
                                                 CAudioProcessContext* context, int32_t groupIndex,
                                                 int32_t elementIndex, CAudioBufferPool* pool, bool noStack,
                                                 bool noMultiband) {
    CAudioProcessBase* process = nullptr;
    if (isMultiband && !noMultiband && gMultibandProcessMaker != nullptr)
        process = gMultibandProcessMaker(this);
    else if (isStacked && !noStack && gStackProcessMaker != nullptr)
        process = gStackProcessMaker(this);
    if (process == nullptr) process = newProcess();
    process->fullName = &name;
    process->definition = this;
    process->context = context;
    process->group = groupIndex;
    process->element = elementIndex + stackIndexShift;
    process->bufferPoolSet = context != nullptr ? context->bufferPoolSet : nullptr;
    process->bufferPool = pool;

    if (!noStack && !noMultiband) {
        CAudioParamCollector* collector = context != nullptr ? context->paramCollector : nullptr;
        if (collector != nullptr) {
            for (int32_t r = 0; r < remapCount; ++r) {
                CAudioParamRemapDef* remap = remaps[r];
                for (int32_t p = 0; p < remap->pairCount; ++p) {
                    const CString from = resolveName(remap->pairs[p]->from, name);
                    const CString to = resolveName(remap->pairs[p]->to, name);
                    if (collector->retainRemap(from, to))
                        process->addRemapName(from);
                    else
                        writeLogLinef("remap refused (cycle): %s", from.narrowed().narrowText());
                }
            }
        }
        registerParams(name, collector);
        for (int32_t f = 0; f < filterDefCount; ++f) {
            auto* filterDef = static_cast<CAudioParamFilterDef*>(filterDefs[f].object);
            if (CErrorTrace* error = process->addParamFilter(filterDef, *filterDefs[f].name, this)) {
                delete process;
                return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, getFullName());
            }
        }
    }
    process->registerParams();
    delete slot;
    slot = process;
    if (CErrorTrace* error = process->init())
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, getFullName());
    return nullptr;
}

}  // namespace qel
