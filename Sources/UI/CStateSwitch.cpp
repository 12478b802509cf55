/*
 * Sets up the state switch and applies its states. initChilds binds the replaceable targets, fixes
 * the default condition name, then walks the subtree for "ui:state-data" objects, compiling each
 * condition (which may create the parameter children it reads), and finally forces a first
 * application. Parameters enter the params table through onUIParamRegistered, keyed by their
 * bridge's full name, and each reported change reruns updateState. Applying a state first swaps
 * the targets for a template instance when the tag changed, then resolves and sets the state's
 * attributes; currentStateTag remembers the last tag applied.
 */
#include "UI/CStateSwitch.h"

#include "Core/CErrorTraceMacros.h"
#include "Core/CStringArray.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace qel {

namespace {

// Key for parameters without a bridge, and the default condition name when "is-simple-value" is
// set.
const char* const kSimpleValue = "*simple-value*";

// These attributes configure a state-data object itself, so registerState rejects them as names to
// set.
bool isReservedStateName(const CString& name) {
    return name == "full-name" || name == "if" || name == "state-attrs" || name == "state-tag" ||
           name == "state-target";
}

// Blank-separated paths, empty parts skipped.
void splitPaths(const CString& text, CStringArray& out) { text.split(out, ' ', true, true); }

}  // namespace

// Walks the parent chain starting at the switch itself, so the switch counts as its own ancestor.
bool CStateSwitch::isSelfOrAncestor(CObject* object) const {
    for (const CObject* o = this; o != nullptr; o = o->parent)
        if (o == object) return true;
    return false;
}

CErrorTrace* CStateSwitch::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    CStringArray paths;
    // Every blank-separated path becomes a required target; a path resolving to the switch or an
    // ancestor fails initialisation.
    splitPaths(getAttrString("target"), paths);
    for (int32_t i = 0; i < paths.count(); ++i) {
        auto target = std::make_unique<CTarget<CObject*>>();
        target->bind(this, paths[i], gEmptyString, nullptr, gEmptyString);
        target->isRequired = true;
        // A state tag destroys its targets; one that holds the switch would destroy the switch mid-apply.
        if (isSelfOrAncestor(target->resolve()))
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CStateSwitch_initChilds_TargetHoldsSwitch Target '%1' is the "
                                           "switch or one of its ancestors."),
                                   paths[i]);
        targets.push_back(std::move(target));
    }
    // The default name must be set before registerState, because buildExpression falls back to it
    // for conditions that give no name.
    defaultBridgeName = getAttrString("bridge");
    if (defaultBridgeName.isEmpty() && getAttrBool("is-simple-value")) defaultBridgeName = kSimpleValue;
    if (CErrorTrace* error = registerState(this))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // force bypasses the initialisation gate in updateState, so the states are applied once even
    // before any parameter reports a change.
    return passErrorContext(updateState(true), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// Visits the node and then its whole subtree depth-first, so states are collected in declaration
// order, including state-data objects nested below other ones.
CErrorTrace* CStateSwitch::registerState(CObject* node) {
    if (node->tag == "ui:state-data") {
        const CString condition = node->getAttrString("if");
        const CString stateTag = node->getAttrString("state-tag");
        const CString stateTarget = node->getAttrString("state-target");
        const CString& attrList = node->getAttrString("state-attrs");
        CStringArray names;
        // Empty parts are kept here and skipped in the loop below, so they pass the reserved-name
        // check without setting anything.
        if (!attrList.isEmpty()) attrList.split(names, ' ', false, true);
        // A state must set attributes, replace targets, or both.
        if (names.count() == 0 && stateTag.isEmpty())
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CStateSwitch_registerState_NoStateAttrs Both state-attrs and "
                                           "state-tag are empty in %1"),
                                   node->getFullName());
        CAttrMap values;
        for (int32_t i = 0; i < names.count(); ++i) {
            const CString& name = names[i];
            if (isReservedStateName(name))
                return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                       CString("@qelstr_CStateSwitch_registerState_ReservedStateName Reserved "
                                               "attribute name specified in state-attrs in %1"),
                                       node->getFullName());
            // Two blanks in a row name nothing: there is no attribute without a name to set.
            if (name.isEmpty()) continue;
            // The value to set is read from the state-data object's own attribute of that name.
            values.getOrAdd(name)->value.setFromString(node->getAttrString(name));
        }
        // States without "if" all merge into the default state: for the same target and attribute,
        // and for the tag, the last one registered wins.
        CState* state = &defaultState;
        if (!condition.isEmpty()) {
            states.push_back(std::make_unique<CState>());
            state = states.back().get();
            if (CErrorTrace* error = buildExpression(condition, state->condition))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
        if (!stateTag.isEmpty()) state->stateTag = stateTag;
        // Attributes are grouped by the unsplit "state-target" text; applyState splits it into
        // paths.
        CAttrMap& attrs = state->targetAttrs.getOrAdd(stateTarget)->value;
        for (auto& entry : values) attrs.getOrAdd(entry.key)->value = entry.value;
    }
    for (int32_t i = 0; i < node->childCount; ++i) {
        CObject* child = node->children[i];
        if (child == nullptr) continue;
        if (CErrorTrace* error = registerState(child)) return error;
    }
    return nullptr;
}

// A name that is already a table key needs nothing; otherwise the bridge is resolved and the table
// key becomes its full name. The parameter created here is entered into the table by
// onUIParamRegistered, not by this method.
CErrorTrace* CStateSwitch::ensureConditionParam(const CString& name, CString& key) {
    key = name;
    if (params.find(name) != nullptr) return nullptr;
    CParamBridge* bridge = nullptr;
    if (CErrorTrace* error = findObjectChecked(bridge, name))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The table is keyed by full names: whatever path a condition uses, it reads the bridge's one parameter.
    key = bridge->getFullName();
    // Different relative paths to the same bridge end on one key and so share a single parameter.
    if (params.find(key) != nullptr) return nullptr;
    CAttrMap attrs;
    attrs.getOrAdd("bridge")->value.setFromString(key);
    attrs.getOrAdd("element")->value.setFromString(CString("{*/^ element}"));
    attrs.getOrAdd("group-selector")->value.setFromString(getAttrString("group-selector"));
    CUIParam* param = nullptr;
    return passErrorContext(createChild(param, CString("ui:ui-param"), CString("ui-param-dynamic"), true, &attrs),
                            QEL_SOURCE_PATH, __LINE__, getFullName());
}

// A second parameter with the same bridge, or a second one without a bridge, replaces the first in
// the table.
CErrorTrace* CStateSwitch::onUIParamRegistered(CUIParam* param) {
    CParamBridge* bridge = param->getBridge();
    params.getOrAdd(bridge != nullptr ? bridge->getFullName() : CString(kSimpleValue))->value = param;
    return nullptr;
}

// Which parameter or elements changed is ignored: every change re-evaluates all conditions.
CErrorTrace* CStateSwitch::onUIParamChanged(CUIParam* /*param*/, int32_t /*firstElement*/, int32_t /*count*/) {
    return passErrorContext(updateState(false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CStateSwitch::updateState(bool force) {
    // Changes reported while the switch's own parameters initialise wait for the forced first application.
    if (!force && initState <= 3) return nullptr;
    std::vector<CState*> holding;
    // Every holding state is applied in declaration order, so for the same attribute the last one
    // wins; the default state is applied only when none holds.
    for (const auto& state : states)
        if (evaluateCondition(state->condition)) holding.push_back(state.get());
    if (holding.empty()) return passErrorContext(applyState(defaultState), QEL_SOURCE_PATH, __LINE__, getFullName());
    for (CState* state : holding)
        if (CErrorTrace* error = applyState(*state))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

// The tag is applied before the attributes, so paths into replaced objects resolve to the fresh
// instances.
CErrorTrace* CStateSwitch::applyState(CState& state) {
    if (!state.stateTag.isEmpty())
        if (CErrorTrace* error = setStateTag(state.stateTag))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    for (auto& entry : state.targetAttrs) {
        CStringArray paths;
        splitPaths(entry.key, paths);
        for (int32_t i = 0; i < paths.count(); ++i) {
            CObject* object = nullptr;
            if (CErrorTrace* error = findObjectChecked(object, paths[i]))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            if (CErrorTrace* error = object->setAttrs(entry.value, true))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
    }
    return nullptr;
}

// An unchanged tag replaces nothing, so targets are rebuilt only when the chosen template changes.
CErrorTrace* CStateSwitch::setStateTag(const CString& tag) {
    if (tag.compare(currentStateTag) == 0) return nullptr;
    for (auto& target : targets) {
        // A missing target is logged by its reference; there is nothing to replace.
        CObject* object = target->getChecked();
        if (object == nullptr) continue;
        if (isSelfOrAncestor(object)) {
            const CString name = object->getFullName().narrowed();
            writeLogLinef("State switch target '%s' holds the switch; not replaced // %s", name.narrowText(),
                          getFullName().narrowed().narrowText());
            continue;
        }
        CObject* parentObject = object->parent;
        // Without the template the replacement cannot be made: keep the target rather than lose it.
        if (!parentObject->hasTemplate(tag))
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CObject_createChild_NoTemplate Run-time template '%1' does not "
                                           "exist."),
                                   tag);
        // The replacement takes the old short name under the same parent; the old object is
        // destroyed before it is created.
        const CString shortName = object->getShortName();
        object->destroy();
        CObject* made = nullptr;
        if (CErrorTrace* error = parentObject->createChild(made, tag, shortName, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        // The target is rebound because its previous object no longer exists.
        target->bind(this, made->getFullName(), gEmptyString, nullptr, gEmptyString);
        target->isRequired = true;
    }
    currentStateTag = tag;
    return nullptr;
}

}  // namespace qel
