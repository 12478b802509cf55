#include "Audio/CAudioExtParam.h"

#include <cmath>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Platform/CRealTimeThread.h"

namespace qel {

namespace {

double clampUnit(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

}  // namespace

CAudioExtParam::~CAudioExtParam() {
    listenTo(nullptr, nullptr);
    if (registered && collector != nullptr) collector->removeExtParam(this);
}

CErrorTrace* CAudioExtParam::init() {
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    hostListener = nullptr;
    lastNormalized = 0.0;
    if (CErrorTrace* error = findObjectByAttr(collector, CString("param-collector"), true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    extName = getAttrString("ext-name");
    if (extName.length < 1 || extName.length > 7)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioExtParam_attrExtName_LongName Externalized parameter name "
                                       "'%1' is too long"),
                               extName);
    elementIndex = getAttrInt("element-index");
    group = getAttrInt("group");
    param = collector->getParam(getAttrString("param-name"));
    listenTo(collector, param);
    if (!registered) collector->addExtParam(this);
    registered = true;
    CAudioParamLock lock(param, nullptr);
    audioInfo.store(param->info, std::memory_order_release);
    if (converter() != nullptr) publish();
    return nullptr;
}

void CAudioExtParam::unlistenAll() {
    listenTo(nullptr, nullptr);
    if (registered && collector != nullptr) collector->removeExtParam(this);
    registered = false;
    CObject::unlistenAll();
}

CAudioParamConverter* CAudioExtParam::converter() const {
    return param != nullptr && param->info != nullptr ? param->info->getConverter(0) : nullptr;
}

double CAudioExtParam::boundValue() const {
    const CAudioParamStorage& values = param->values;
    if (!values.isValid()) return 0.0;
    if (group >= 0 && group < values.getGroupCount() && elementIndex >= 0 &&
        elementIndex < values.getElementCount(group))
        return values.getGroupValues(group)[elementIndex];
    if (values.getDefaultCount() == 0) return 0.0;
    return elementIndex >= 0 && elementIndex < values.getDefaultCount() ? values.getDefaultValues()[elementIndex]
                                                                        : values.getDefaultValues()[0];
}

double CAudioExtParam::defaultValue(int32_t element) const {
    const double* value = param->values.getDefaultElement(element);
    return value != nullptr ? *value : 0.0;
}

void CAudioExtParam::publish() {
    lastNormalized = converter()->valueToNormalized(*param->info, 0, boundValue());
    if (hostListener != nullptr) collector->queueHostNotification(hostListener, hostIndex, lastNormalized);
}

void CAudioExtParam::handleUpdate(const CUpdateItem* item) {
    const auto* update = static_cast<const CAudioParamUpdate*>(item->payload);
    const CAudioParamChange& change = *update->change;
    // A new definition comes with a layout change; the audio thread converts with it from now on.
    if (change.group == kParamLayoutGroup) audioInfo.store(param->info, std::memory_order_release);
    if (change.group != kParamLayoutGroup) {
        if (update->originator == static_cast<void*>(this) || change.group != group) return;
        if (elementIndex < change.first || elementIndex >= change.first + change.count) return;
    }
    if (converter() == nullptr) return;
    publish();
}

void CAudioExtParam::refreshHostValue() {
    if (param == nullptr) return;
    CAudioParamLock lock(param, nullptr);
    if (converter() != nullptr) publish();
}

void CAudioExtParam::pushAutomation(int32_t sampleOffset, double normalized) {
    if (param == nullptr || collector == nullptr || std::isnan(normalized)) return;
    automation.push(sampleOffset, normalized);
    collector->markAutomated(this);
}

void CAudioExtParam::setNormalized(double value) {
    if (param == nullptr) return;
    // The audio thread never takes the parameter's lock: a value set there is a point applied at once.
    if (platform::isRealTimeThread()) {
        pushAutomation(0, value);
        if (collector != nullptr) collector->applyAutomation(0);
        return;
    }
    CAudioParamLock lock(param, nullptr);
    applyHostValue(lock, value, 0);
}

void CAudioExtParam::applyEcho(double normalized, uint32_t serial) {
    if (param == nullptr || serial == 0) return;
    // Serials wrap; a point is older when it lies less than half the range behind the last one run.
    if (lastEchoSerial != 0 && int32_t(serial - lastEchoSerial) <= 0) return;
    lastEchoSerial = serial;
    CAudioParamLock lock(param, nullptr);
    applyHostValue(lock, normalized, serial);
}

void CAudioExtParam::applyHostValue(CAudioParamLock& lock, double value, uint32_t serial) {
    if (std::isnan(value)) return;
    value = clampUnit(value);
    lastNormalized = value;
    CAudioParamConverter* cvt = converter();
    if (cvt == nullptr) return;
    const CAudioParamStorage& values = param->values;
    int32_t have = values.isValid() ? values.getElementCount(group) : 0;
    if (have < 0) have = 0;
    // The value this parameter reports for its current setting leaves the setting as it is: a host that
    // restores a state and then sends back the normalised values it saved must not move a plain value by
    // the rounding of a conversion round trip (and so change the next saved state). Hosts may keep their
    // copies as floats (Ardour does), so the value counts as the same when it rounds to the same float.
    CAudioParamChangeContext context;
    if (serial != 0) {
        context.echoApplied = &audioSerial;
        context.echoSerial = serial;
    }
    if (elementIndex >= 0 && elementIndex < have &&
        static_cast<float>(cvt->valueToNormalized(*param->info, 0, boundValue())) == static_cast<float>(value)) {
        // An automation point's echo still takes the setting back to the audio copy: a change made here
        // while the point was on its way reaches the audio copy after the point, and without this echo the
        // audio would keep that older value while the setting holds the point's.
        if (serial != 0 && param->collector != nullptr) {
            double* element = param->values.getGroupValues(group) + size_t(elementIndex) * size_t(values.elementSize);
            param->collector->queueChange(
                param, makeParamChange(values, group, elementIndex, 1, false, this, element, &param->values.data),
                context, false);
        }
        return;
    }
    const double plain = cvt->normalizedToValue(*param->info, 0, value);
    // Every element of the change carries the store's element size: the gap takes whole default elements,
    // and the exported element keeps its other components (or the default's) beside the new first one.
    const int32_t es = values.elementSize > 0 ? values.elementSize : 1;
    const int32_t first = have < elementIndex ? have : elementIndex;
    const int32_t n = elementIndex - first + 1;
    CArrayStorage<double> buffer;
    buffer.setCapacity(n * es);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t element = first + i;
        const double* source = element >= 0 && element < have ? values.getGroupValues(group) + element * es
                                              : values.getDefaultElement(element);
        for (int32_t k = 0; k < es; ++k) buffer[i * es + k] = source != nullptr ? source[k] : 0.0;
    }
    buffer[(n - 1) * es] = plain;
    CAudioParamChange change =
        makeParamChange(param->values, group, first, n, false, this, buffer.items(), &param->values.data);
    param->setValues(change, &lock, context);
}

double CAudioExtParam::getDefaultNormalized() {
    if (param == nullptr) return 0.5;
    CAudioParamLock lock(param, nullptr);
    CAudioParamConverter* cvt = converter();
    return cvt != nullptr ? cvt->valueToNormalized(*param->info, 0, defaultValue(elementIndex)) : 0.5;
}

CString CAudioExtParam::getUnitLabel() {
    if (param == nullptr) return CString();
    CAudioParamLock lock(param, nullptr);
    CAudioParamConverter* cvt = converter();
    return cvt != nullptr ? cvt->label : CString();
}

CString CAudioExtParam::normalizedToText(double value) {
    if (param == nullptr) return CString();
    CAudioParamLock lock(param, nullptr);
    CAudioParamConverter* cvt = converter();
    if (cvt == nullptr) return CString();
    const double plain = cvt->normalizedToValue(*param->info, 0, clampUnit(value));
    return cvt->valueToText(*param->info, 0, &param->values.data, kTextModeShort, plain);
}

double CAudioExtParam::textToNormalized(const CString& text, bool* parsed) {
    if (parsed != nullptr) *parsed = false;
    if (param == nullptr) return 0.5;
    CAudioParamLock lock(param, nullptr);
    CAudioParamConverter* cvt = converter();
    if (cvt == nullptr) return 0.5;
    bool ok = false;
    double plain = cvt->textToValue(*param->info, 0, text, &ok);
    if (parsed != nullptr) *parsed = ok;
    if (!ok) plain = defaultValue(elementIndex);
    return cvt->valueToNormalized(*param->info, 0, plain);
}

CString CAudioExtParam::getLastValueText() {
    if (param == nullptr) return CString();
    CAudioParamLock lock(param, nullptr);
    CAudioParamConverter* cvt = converter();
    if (cvt == nullptr) return CString();
    const double plain = cvt->normalizedToValue(*param->info, 0, lastNormalized);
    return cvt->valueToText(*param->info, 0, &param->values.data, kTextModeShort, plain);
}

// --- The list ---

CErrorTrace* CAudioExtParamList::onChildAdded(CObject* child) {
    if (auto* exported = dynamic_cast<CAudioExtParam*>(child)) params.add(count, exported);
    return CObject::onChildAdded(child);
}

void CAudioExtParamList::removeChild(CObject* child) {
    for (int32_t i = 0; i < count; ++i) {
        if (params[i] != child) continue;
        for (int32_t j = i + 1; j < count; ++j) params[j - 1] = params[j];
        --count;
        break;
    }
    CObject::removeChild(child);
}

}  // namespace qel
