#include "UI/CViewBaseState.h"

#include <cmath>
#include <numbers>

#include "Core/CEventParams.h"
#include "Core/CNumberText.h"
#include "Core/CStringArray.h"

namespace qel {

namespace {

const char* const kMorphNames[3] = {"opacity", "width", "height"};

double textNumber(const CString& text) {
    const CString narrow = text.narrowed();
    bool ok = false;
    const double value = parseDouble(narrow.narrowText(), &ok);
    return ok ? value : 0.0;
}

bool endsWithPercent(const CString& text) { return text.length > 0 && text.unitAt(text.length - 1) == '%'; }

}  // namespace

CViewBaseState::~CViewBaseState() { delete stateTable; }

CViewStateTable* CViewBaseState::createStateTable() {
    if (stateTable == nullptr) {
        stateTable = new CViewStateTable();
        for (int i = 0; i < 3; ++i) stateTable->attrMorphs[i].name = kMorphNames[i];
    }
    return stateTable;
}

double CViewBaseState::ease(double now, double start, double end) {
    double t = (now - start) / (end - start);
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return (std::sin(t * std::numbers::pi - std::numbers::pi / 2.0) + 1.0) / 2.0;
}

CString CViewBaseState::percentText(double value) {
    CString out;
    formatFixedPoint(out, static_cast<long long>(std::round(value * 10000.0)), 4);
    out.appendChar('%');
    return out;
}

// --- Set-up ---

CErrorTrace* CViewBaseState::init() {
    if (CErrorTrace* error = CViewBasePlacement::init())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const CString colorState = getAttrString("color-state");
    const CString range = getAttrString("image-set-range");
    if (colorState.isEmpty() && range.isEmpty() && !getAttrBool("has-view-states")) return nullptr;
    CViewStateTable* table = createStateTable();
    table->baseLook.colorState = colorState;
    table->baseLook.imageSetRange = range;
    table->fromLook = table->baseLook;
    table->toLook = table->baseLook;
    table->nextLook = table->baseLook;
    return nullptr;
}

CErrorTrace* CViewBaseState::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(applyStates(false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- States ---

CErrorTrace* CViewBaseState::setStates(const CString& names, bool immediate) {
    if (stateTable == nullptr || names.isEmpty()) return nullptr;
    CStringArray parts;
    names.split(parts, ' ', true, true);
    for (int32_t i = 0; i < parts.count(); ++i) stateTable->activeStates.getOrAdd(parts[i])->value = 1;
    return passErrorContext(applyStates(immediate), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CViewBaseState::unsetStates(const CString& names, bool immediate) {
    if (stateTable == nullptr || names.isEmpty()) return nullptr;
    CStringArray parts;
    names.split(parts, ' ', true, true);
    for (int32_t i = 0; i < parts.count(); ++i)
        if (auto* node = stateTable->activeStates.find(parts[i])) stateTable->activeStates.remove(node);
    return passErrorContext(applyStates(immediate), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CViewBaseState::toggleStates(const CString& name, bool immediate) {
    if (stateTable == nullptr || name.isEmpty()) return nullptr;
    return isStateActive(name) ? unsetStates(name, immediate) : setStates(name, immediate);
}

bool CViewBaseState::isStateActive(const CString& name) const {
    return stateTable != nullptr && stateTable->activeStates.find(name) != nullptr;
}

bool CViewBaseState::isMorphRunning() const {
    return stateTable != nullptr && (stateTable->isLookMorphRunning || stateTable->isAttrMorphRunning);
}

CErrorTrace* CViewBaseState::addViewState(CObject* state, CAttrMap& out) {
    out.clear();
    const CString attrs = state->getAttrString("state-attrs");
    if (attrs.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CViewBaseState_addViewState_NoStateAttrs The state-attrs attribute "
                                       "is empty in %1"),
                               state->getFullName());
    CStringArray parts;
    attrs.split(parts, ' ', false, true);
    out.getOrAdd(CString("duration"))->value.setDouble(state->getAttrDouble("duration"));
    out.getOrAdd(CString("morph-duration"))->value.setDouble(state->getAttrDouble("morph-duration"));
    for (int32_t i = 0; i < parts.count(); ++i) {
        const CString& part = parts[i];
        if (part == "full-name" || part == "state-attrs" || part == "state-name" || part == "duration" ||
            part == "morph-duration")
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CViewBaseState_addViewState_ReservedStateName Reserved "
                                           "attribute name specified in state-attrs in %1"),
                                   state->getFullName());
        out.getOrAdd(part)->value.setString(state->getAttrString(part));
    }
    return nullptr;
}

CErrorTrace* CViewBaseState::registerState(const CString& name, CObject* state) {
    CViewStateTable* table = createStateTable();
    table->stateObjects.getOrAdd(name)->value = state;
    CAttrMap collected;
    if (CErrorTrace* error = addViewState(state, collected))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    for (const auto& node : collected) table->baseValues.getOrAdd(node.key)->value.setString(getAttrString(node.key));
    return nullptr;
}

void CViewBaseState::unregisterState(const CString& name) {
    if (stateTable == nullptr) return;
    if (auto* node = stateTable->stateObjects.find(name)) stateTable->stateObjects.remove(node);
}

CErrorTrace* CViewBaseState::applyStates(bool immediate) {
    if (stateTable == nullptr || initState < 3) return nullptr;
    CViewStateTable* table = stateTable;
    CAttrMap merged = table->baseValues;
    double duration = readAttrDouble(findAttrValue(merged, "duration"));
    double morphDuration = readAttrDouble(findAttrValue(merged, "morph-duration"));
    CString key;
    CAttrMap collected;
    for (const auto& active : table->activeStates) {
        if (!key.isEmpty()) key.appendChar(' ');
        key.append(active.key);
        auto* stateNode = table->stateObjects.find(active.key);
        if (stateNode == nullptr) continue;
        if (CErrorTrace* error = addViewState(stateNode->value, collected))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        duration = readAttrDouble(findAttrValue(collected, "duration"));
        morphDuration = readAttrDouble(findAttrValue(collected, "morph-duration"));
        for (auto& node : collected) {
            if (node.key == "duration" || node.key == "morph-duration") continue;
            if (node.key == "color-state") {
                const CString& value = node.value.getString();
                CAttrValue& target = merged.getOrAdd(node.key)->value;
                if (value.length > 0 && value.unitAt(0) == '/') {
                    target.setString(CString(value, 1, -1));
                } else {
                    CString joined = target.getString();
                    joined.append(value);
                    target.setString(joined);
                }
                continue;
            }
            merged.getOrAdd(node.key)->value = node.value;
        }
    }
    if (immediate) duration = morphDuration = 0.0;
    CViewStateLook look = table->fromLook;
    look.key = key;
    bool hasLook = false;
    for (auto& node : merged) {
        const CString text = node.value.getString();
        if (node.key == "color-state") {
            look.colorState = text;
            hasLook = true;
        } else if (node.key == "image-set-range") {
            look.imageSetRange = text;
            hasLook = true;
        } else if (node.key == "opacity" || node.key == "width" || node.key == "height") {
            const int index = node.key == "opacity" ? 0 : (node.key == "width" ? 1 : 2);
            if (CErrorTrace* error = startAttrMorph(table->attrMorphs[index], node.key, text, duration))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        } else if (CErrorTrace* error = setAttrString(node.key, text, true)) {
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
    }
    if (!hasLook) return nullptr;
    return passErrorContext(startLookMorph(look, morphDuration), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Morphs ---

void CViewBaseState::listenRender(bool listen) {
    CObject* root = rootView != nullptr ? static_cast<CObject*>(rootView) : this;
    const CString& path = root->getAttrString("window");
    if (path.isEmpty()) return;
    CObject* renderer = root->findObject(path);
    if (renderer == nullptr) return;
    if (listen) listenObject(renderer->getFullName(), CString("render"), CString("timer"));
    else unlistenObject(renderer->getFullName(), CString("render"));
}

CErrorTrace* CViewBaseState::afterMorphStart() {
    if (isMorphRunning()) {
        listenRender(true);
        return nullptr;
    }
    return passErrorContext(runCommand(CString("state-ready"), nullptr), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CViewBaseState::startLookMorph(const CViewStateLook& look, double duration) {
    CViewStateTable* table = stateTable;
    const double now = getTime();
    if (table->fromLook.key.compare(table->toLook.key) == 0) {
        table->toLook = look;
        table->lookMorphStart = now;
        table->lookMorphEnd = now + duration;
    }
    table->nextLook = look;
    table->lookMorphDuration = duration;
    table->isLookMorphRunning = true;
    stepLookMorph();
    return passErrorContext(afterMorphStart(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CViewBaseState::stepLookMorph() {
    CViewStateTable* table = stateTable;
    if (table->fromLook.key.compare(table->toLook.key) == 0) {
        table->isLookMorphRunning = false;
    } else {
        const double now = getTime();
        table->lookMorphPosition =
            table->lookMorphEnd > table->lookMorphStart ? ease(now, table->lookMorphStart, table->lookMorphEnd) : 1.0;
        if (table->lookMorphPosition > 0.95) {
            table->fromLook = table->toLook;
            table->toLook = table->nextLook;
            table->lookMorphStart = now;
            table->lookMorphEnd = now + table->lookMorphDuration;
            table->lookMorphPosition = 0.0;
        }
    }
    invalidate();
}

CErrorTrace* CViewBaseState::startAttrMorph(CViewAttrMorph& morph, const CString& name, const CString& target,
                                            double duration) {
    const double now = getTime();
    morph.name = name;
    morph.finished = false;
    morph.startTime = now;
    morph.endTime = now + duration;
    CString startText = getAttrString(name);
    CString targetText = target;
    morph.isPercent = endsWithPercent(startText);
    morph.isTargetPercent = endsWithPercent(targetText);
    if (morph.isPercent) startText = CString(startText, 0, startText.length - 1);
    if (morph.isTargetPercent) targetText = CString(targetText, 0, targetText.length - 1);
    morph.startValue = textNumber(startText);
    morph.targetValue = textNumber(targetText);
    stateTable->isAttrMorphRunning = true;
    if (morph.isPercent != morph.isTargetPercent) {
        // A percentage cannot glide into a plain number: the target is written once, without a glide.
        morph.startValue = morph.targetValue;
        morph.isPercent = morph.isTargetPercent;
        morph.endTime = morph.startTime;
        morph.currentValue = morph.targetValue;
        morph.finished = true;
        CErrorTrace* error = morph.isPercent ? setAttrString(name, percentText(morph.targetValue), true)
                                             : setAttrDouble(name, morph.targetValue, true);
        if (error != nullptr) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (CErrorTrace* error = stepAttrMorphs()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(afterMorphStart(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CViewBaseState::stepAttrMorphs() {
    stateTable->isAttrMorphRunning = false;
    for (CViewAttrMorph& morph : stateTable->attrMorphs)
        if (CErrorTrace* error = stepAttrMorph(morph)) return error;
    return nullptr;
}

CErrorTrace* CViewBaseState::stepAttrMorph(CViewAttrMorph& morph) {
    if (morph.finished) return nullptr;
    const double now = getTime();
    double value = morph.endTime > morph.startTime
                       ? morph.startValue + (morph.targetValue - morph.startValue) *
                                                ease(now, morph.startTime, morph.endTime)
                       : morph.targetValue;
    // Kept between start and target, so that a morph towards a smaller value glides too.
    const double low = morph.startValue < morph.targetValue ? morph.startValue : morph.targetValue;
    const double high = morph.startValue < morph.targetValue ? morph.targetValue : morph.startValue;
    value = value < low ? low : (value > high ? high : value);
    if (now > morph.endTime) {
        value = morph.targetValue;
        morph.finished = true;
    } else {
        stateTable->isAttrMorphRunning = true;
    }
    morph.currentValue = value;
    CErrorTrace* error = morph.isPercent ? setAttrString(morph.name, percentText(value), true)
                                         : setAttrDouble(morph.name, value, true);
    return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Events ---

CErrorTrace* CViewBaseState::onSetState(CEventParams* params) {
    return setStates(readAttrString(findAttrValue(*params, "state")), false);
}

CErrorTrace* CViewBaseState::onUnsetState(CEventParams* params) {
    return unsetStates(readAttrString(findAttrValue(*params, "state")), false);
}

CErrorTrace* CViewBaseState::onTimer() {
    if (stateTable == nullptr) return nullptr;
    if (stateTable->isLookMorphRunning) stepLookMorph();
    if (stateTable->isAttrMorphRunning)
        if (CErrorTrace* error = stepAttrMorphs())
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (isMorphRunning()) return nullptr;
    if (CErrorTrace* error = runCommand(CString("state-ready"), nullptr))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    listenRender(false);
    return nullptr;
}

void CViewBaseState::registerEvents(CClassMeta* meta) {
    CViewBasePlacement::registerEvents(meta);
    meta->addEventParamHandler(CString("set-state"), &onSetStateThunk);
    meta->addEventHandler(CString("timer"), &onTimerThunk);
    meta->addEventParamHandler(CString("unset-state"), &onUnsetStateThunk);
}

}  // namespace qel
