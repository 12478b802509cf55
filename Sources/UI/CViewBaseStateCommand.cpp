// The event-command interpreter of the state layer: runs a view's "ui:view-command" children registered
// under an event name, each with up to nine actions in a fixed order.
#include <cstdio>

#include "Core/CEventParams.h"
#include "Core/CSharedAttribute.h"
#include "Core/CStringArray.h"
#include "UI/CStoredItemFault.h"
#include "UI/CView.h"
#include "UI/CViewBaseState.h"

namespace qel {

void CViewBaseState::addCommand(const CString& eventName, CObject* command) {
    std::vector<CObject*>& list = createStateTable()->commands.getOrAdd(eventName)->value;
    for (CObject* existing : list)
        if (existing == command) return;
    list.push_back(command);
}

void CViewBaseState::removeCommand(const CString& eventName, CObject* command) {
    if (stateTable == nullptr) return;
    auto* node = stateTable->commands.find(eventName);
    if (node == nullptr) return;
    std::vector<CObject*>& list = node->value;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == command) {
            list.erase(list.begin() + std::ptrdiff_t(i));
            break;
        }
    if (list.empty()) stateTable->commands.remove(node);
}

CErrorTrace* CViewBaseState::runCommand(const CString& eventName, CEventParams* params) {
    if (stateTable == nullptr) return nullptr;
    // The list is looked up again at every turn: earlier commands may add or remove commands.
    for (size_t i = 0;; ++i) {
        auto* node = stateTable->commands.find(eventName);
        if (node == nullptr || i >= node->value.size()) return nullptr;
        bool skipped = false;
        if (CErrorTrace* error = runOneCommand(node->value[i], eventName, params, skipped))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
}

namespace {

// The parameter map for one target: the children of the parameter object, its "popup-tag", then the
// forwarded incoming parameters with their kinds.
[[nodiscard]] CErrorTrace* buildCommandParams(CObject* view, CObject* command, CEventParams* incoming, CEventParams& out) {
    const CString& paramsPath = command->getAttrString("run-event-params");
    if (CObject* source = paramsPath.isEmpty() ? nullptr : command->findObject(paramsPath)) {
        for (int32_t i = 0; i < source->childCount; ++i) {
            CObject* child = source->children[i];
            if (!(child->tag == "ui:param-data"))
                return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, view->getFullName(),
                                       CString("@qelstr_CViewBaseState_runCommand_NoParamData Unexpected tag '%1', "
                                               "expected <param>."),
                                       child->tag);
            out.getOrAdd(child->getAttrString("attr"))->value.setFromString(child->getAttrString("value"));
        }
        const CString& popupTag = source->getAttrString("popup-tag");
        if (!popupTag.isEmpty()) out.getOrAdd(CString("popup-tag"))->value.setString(popupTag);
    }
    const CString& forward = command->getAttrString("run-event-forward-params");
    if (incoming == nullptr || forward.isEmpty()) return nullptr;
    CStringArray names;
    forward.split(names, ' ', true, true);
    for (int32_t i = 0; i < names.count(); ++i)
        if (auto* node = incoming->find(names[i])) out.getOrAdd(names[i])->value = node->value;
    return nullptr;
}

}  // namespace

CErrorTrace* CViewBaseState::runOneCommand(CObject* command, const CString& eventName, CEventParams* params,
                                           bool& skipped) {
    skipped = true;
    const CString& conditionSet = command->getAttrString("condition-state-set");
    if (!conditionSet.isEmpty() && (!isStateActive(conditionSet) || isMorphRunning())) return nullptr;
    const CString& conditionUnset = command->getAttrString("condition-state-unset");
    if (!conditionUnset.isEmpty() && (isStateActive(conditionUnset) || isMorphRunning())) return nullptr;
    skipped = false;

    const CString eventToRun = command->getAttrString("run-event");
    if (!eventToRun.isEmpty()) {
        CStringArray targets;
        command->getAttrString("run-event-target").split(targets, ' ', true, true);
        const bool bridged = command->getAttrBool("is-run-event-bridged");
        for (int32_t t = 0; t < targets.count(); ++t) {
            CEventParams map;
            if (CErrorTrace* error = buildCommandParams(this, command, params, map)) return error;
            CObject* target = findObject(targets[t]);
            if (target == nullptr) {
                const CString path = targets[t].narrowed();
                const CString event = eventName.narrowed();
                const CString name = getFullName().narrowed();
                if (name.isEmpty()) writeLogLinef("Target not found: '%s' (command %s)", path.narrowText(), event.narrowText());
                else writeLogLinef("Target not found: '%s' (command %s) // %s", path.narrowText(), event.narrowText(),
                                   name.narrowText());
                continue;
            }
            if (bridged) {
                target->runEventBridged(getFullName(), eventToRun, map);
                continue;
            }
            if (CErrorTrace* error = target->runEvent(eventToRun, map)) return error;
        }
    }

    auto* stateTarget = dynamic_cast<CViewBaseState*>(findObject(command->getAttrString("state-target")));
    const CString& setState = command->getAttrString("set-state");
    if (!setState.isEmpty() && stateTarget != nullptr)
        if (CErrorTrace* error = stateTarget->setStates(setState, false)) return error;
    const CString& unsetState = command->getAttrString("unset-state");
    if (!unsetState.isEmpty() && stateTarget != nullptr)
        if (CErrorTrace* error = stateTarget->unsetStates(unsetState, false)) return error;
    const CString& toggleState = command->getAttrString("toggle-state");
    if (!toggleState.isEmpty() && stateTarget != nullptr)
        if (CErrorTrace* error = stateTarget->toggleStates(toggleState, false)) return error;

    const CString setAttr = command->getAttrString("set-attr");
    if (!setAttr.isEmpty()) {
        CObject* target = findObject(command->getAttrString("set-attr-target"));
        if (target == nullptr) target = this;
        if (CErrorTrace* error = target->setAttrString(setAttr, command->getAttrString("set-attr-value"), true))
            return error;
    }
    const CString toggleAttr = command->getAttrString("toggle-attr");
    if (!toggleAttr.isEmpty()) {
        CObject* target = findObject(command->getAttrString("toggle-attr-target"));
        if (target == nullptr) target = this;
        const bool was = target->getAttrBool(toggleAttr);
        if (CErrorTrace* error = target->setAttrInt(toggleAttr, was ? 0 : 1, true)) return error;
    }
    const CString& reset = command->getAttrString("reset-shared-attr");
    if (!reset.isEmpty())
        if (auto* shared = dynamic_cast<CSharedAttribute*>(findObject(reset)))
            if (CErrorTrace* error = CStoredItemFault::storeSetting(dynamic_cast<CView*>(this), shared, shared->getAttrString("def-value")))
                return error;
    return nullptr;
}

}  // namespace qel
