// The container: children, watches, per-block work. The wiring rebuild is in CAudioProcessRebuild.cpp.
#include "Audio/Processes/CAudioProcess.h"

#include <cmath>

#include "Audio/Processes/CAudioProcessBypassStateDef.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "Audio/Processes/CAudioProcessLinkDef.h"

namespace qel {

namespace {

constexpr int32_t kNoLinkState = -99999;

}  // namespace

CAudioProcess::CChild::~CChild() { delete process; }

void CAudioProcess::CLinkList::want(CChild* source, int32_t srcPort, int32_t dstPort) {
    for (int32_t i = 0; i < count; ++i) {
        CLinkRef& ref = items[i];
        if (ref.source == source && ref.srcPort == srcPort && ref.dstPort == dstPort) {
            ++ref.count;
            return;
        }
    }
    items.add(count, CLinkRef{source, srcPort, dstPort, 1, 0, 0});
}

CAudioProcess::CAudioProcess() { isLeaf = false; }

CAudioProcess::~CAudioProcess() {
    runListCount = 0;
    unrunListCount = 0;
    liveChildren.clear();
    bypassStateMap.clear();
    for (int32_t i = 0; i < linkStateCount; ++i) delete linkStates[i];
    linkStateCount = 0;
    for (int32_t i = 0; i < bypassStateCount; ++i) delete bypassStates[i];
    bypassStateCount = 0;
    childListCount = 0;
    freeOwnedTreeNodes(childMap);
}

CErrorTrace* CAudioProcess::init() {
    const CString& name = fullName != nullptr ? *fullName : gEmptyString;
    auto* def = dynamic_cast<CAudioProcessDef*>(definition);
    if (def == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, name,
                               CString("@qelstr_CAudioProcess_init_ProcessDefClassInvalid Audio process def of "
                                       "invalid class supplied."));
    for (int32_t i = 0; i < def->childDefCount; ++i) {
        CAudioProcessDefBase* childDef = def->childDefs[i];
        if (childDef->isPrototype) continue;
        if (CErrorTrace* error = addProcess(childDef, childDef->getShortName()))
            return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, name);
    }
    for (int32_t i = 0; i < def->linkStateCount; ++i) addLinkState(def->linkStates[i]);
    for (int32_t i = 0; i < def->bypassStateCount; ++i) addBypassState(def->bypassStates[i]);
    // Every child process is made here, on the building thread, so that a rebuild on the audio thread only
    // wires, parks and resets them; a child that cannot be made fails the set-up.
    for (int32_t i = 0; i < childListCount; ++i) {
        CChild* child = childList[i];
        if (child->isNode) continue;
        CErrorTrace* error = child->definition->createProcess(child->process, child->fullName, context, group,
                                                              element, bufferPool, false, false);
        if (error != nullptr) {
            delete child->process;
            child->process = nullptr;
            return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, name);
        }
    }
    return nullptr;
}

CErrorTrace* CAudioProcess::addProcess(CAudioProcessDefBase* childDef, const CString& shortName) {
    if (childMap.find(shortName) != nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__,
                               fullName != nullptr ? *fullName : gEmptyString,
                               CString("@qelstr_CAudioProcess_addProcess_DupeName Duplicate audio process name "
                                       "'%1'."),
                               shortName);
    auto* child = new CChild();
    child->fullName = fullName != nullptr ? *fullName : CString();
    child->fullName.appendChar('.');
    child->fullName.append(shortName);
    child->definition = childDef;
    child->isNode = childDef->tag == "audio:modNode";
    childMap.getOrAdd(shortName)->value = child;
    childList.add(childListCount, child);
    isDirty = true;
    return nullptr;
}

void CAudioProcess::removeProcess(const CString& shortName) {
    CChild* child = findChild(shortName);
    if (child == nullptr || !child->isActive) return;
    child->isActive = false;
    ++pendingRemovals;
    isDirty = true;
}

CAudioProcess::CChild* CAudioProcess::findChild(const CString& shortName) const {
    auto* node = childMap.find(shortName);
    return node != nullptr ? node->value : nullptr;
}

void CAudioProcess::addLinkState(CAudioProcessLinkStateDef* def) {
    auto* watch = new CLinkStateWatch();
    watch->group = group;
    watch->definition = def;
    // A link state's parameter is named as written, not relative to the container.
    watchParam(def->paramName, &watch->storage, &watch->mask, false, false);
    linkStates.add(linkStateCount, watch);
    isDirty = true;
}

void CAudioProcess::addBypassState(CAudioProcessBypassStateDef* def) {
    const CString& base = fullName != nullptr ? *fullName : gEmptyString;
    auto* watch = new CBypassStateWatch();
    watch->group = group;
    watch->definition = def;
    watchParam(CAudioProcessDefBaseInit::resolveName(def->paramName, base), &watch->storage, &watch->mask, false,
               false);
    if (def->hasAndParam())
        watchParam(CAudioProcessDefBaseInit::resolveName(def->andParamName, base), &watch->andStorage,
                   &watch->andMask, false, false);
    bypassStates.add(bypassStateCount, watch);
    bypassStateMap.getOrAdd(def->id)->value = watch;
    isDirty = true;
}

double CAudioProcess::readStateParam(const CAudioParamStorage* storage) const {
    return readParamValue(storage, group, element, 0.0);
}

bool CAudioProcess::isStateOn(int32_t id) {
    auto* node = bypassStateMap.find(id);
    if (node == nullptr) return false;
    const CBypassStateWatch* watch = node->value;
    const double v = readStateParam(watch->storage);
    const double a = watch->andStorage != nullptr ? readStateParam(watch->andStorage) : 0.0;
    return watch->definition->isOn(v, a);
}

bool CAudioProcess::isChildBypassed(CAudioProcessDefBase* childDef) { return isStateOn(childDef->bypassStateId); }

bool CAudioProcess::isLinkBypassed(CAudioProcessLinkDef* link) {
    for (int32_t i = 0; i < link->bypassStateIdCount; ++i)
        if (isStateOn(link->bypassStateIds[i])) return true;
    return false;
}

void CAudioProcess::update() {
    for (int32_t i = 0; i < linkStateCount; ++i) {
        CLinkStateWatch* watch = linkStates[i];
        int32_t state = kNoLinkState;
        if (watch->storage != nullptr && watch->storage->isValid())
            state = static_cast<int32_t>(std::round(readParamValue(watch->storage, group, 0, 0.0)));
        if (state != watch->state) {
            watch->state = state;
            isDirty = true;
        }
    }
    for (int32_t i = 0; i < bypassStateCount; ++i)
        if (bypassStates[i]->mask != 0 || bypassStates[i]->andMask != 0) isDirty = true;
    if (!isDirty) return;
    isDirty = false;
    rebuild();
}

void CAudioProcess::process() {
    if (!mixInputs()) return;
    releaseBuffers();
    for (int32_t i = 0; i < runListCount; ++i) runList[i]->process();
    // Children left out by a cycle still received buffers from the ones that ran.
    for (int32_t i = 0; i < unrunListCount; ++i) unrunList[i]->releaseBuffers();
}

void CAudioProcess::reset() {
    CAudioProcessBase::reset();
    for (int32_t i = 0; i < runListCount; ++i) runList[i]->reset();
}

void CAudioProcess::unlinkAll() {
    for (auto& node : liveChildren)
        if (node.key != nullptr && node.key->process != nullptr) node.key->process->unlinkAll();
    CAudioProcessBase::unlinkAll();
    // Nothing is wired any more: a later rebuild must connect every wanted link afresh.
    for (int32_t i = 0; i < childListCount; ++i) childList[i]->inputLinks.count = 0;
    outputLinks.count = 0;
    liveChildren.clear();
    runListCount = 0;
    unrunListCount = 0;
    isDirty = true;
}

}  // namespace qel
