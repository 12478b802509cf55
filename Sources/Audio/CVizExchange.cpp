#include "Audio/CVizExchange.h"

#include <cmath>

#include "Platform/CMonotonicClock.h"

namespace qel {

#define QEL_VIZ_PASS(error) passErrorContext((error), QEL_SOURCE_PATH, __LINE__, getFullName())

CVizExchange::CVizExchange() : clock(&platform::monotonicNanos) { lastTick = clock(); }

CVizExchange::~CVizExchange() { freeHeld(); }

void CVizExchange::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("fps"), &attrFpsThunk);
    meta->addEventHandler(CString("on-timer"), &onOnTimerThunk);
}

void CVizExchange::freeHeld() {
    for (auto& node : held)
        for (int32_t i = 0; i < node.value.count; ++i) delete node.value.records[i];
    held.clear();
}

CErrorTrace* CVizExchange::init() {
    if (CErrorTrace* error = CObject::init()) return QEL_VIZ_PASS(error);
    fps = std::max(1.0, getAttrDouble("fps"));
    rateEstimate = fps;
    interval1 = interval2 = 1.0 / fps;
    client.bind(this, CString("interface-client"), CString(), nullptr, CString("interface-client"));
    client.isRequired = true;
    vizActive = true;
    if (CAudioInterfaceClient* c = client.getChecked()) {
        c->setVizProcessor(this);
        c->requestExportSlotNames();
    }
    return nullptr;
}

CErrorTrace* CVizExchange::attrFps(CAttrValue* value) {
    fps = std::max(1.0, value->getDouble());
    double timeout = getAttrDouble("inactive-timeout");
    if (timeout < 0.01) timeout = 0.5;
    idleTickLimit = int32_t(std::ceil(timeout * fps));
    if (timer != nullptr) return QEL_VIZ_PASS(timer->setAttrDouble(CString("fps"), fps, true));
    CAttrMap attrs;
    attrs.getOrAdd("fps")->value.setDouble(fps);
    attrs.getOrAdd("order-asc")->value.setInt(-1000);
    CObject* made = nullptr;
    CErrorTrace* error = createChild(made, getAttrString("timer-tag"), CString("timer"), false, &attrs);
    if (made == nullptr) return QEL_VIZ_PASS(error);
    timer = made;
    if (error != nullptr) return QEL_VIZ_PASS(error);
    lastTick = clock();
    listenObject(made->getFullName(), CString("tick"), CString("on-timer"));
    return nullptr;
}

double CVizExchange::getRequestRate() const {
    const double n = std::round(rateEstimate);
    return n >= 2.0 ? n : 1.0;
}

CErrorTrace* CVizExchange::onOnTimer() {
    if (vizActive) {
        for (auto& stream : streams) {
            for (auto& node : stream.value) {
                CRegistration& r = node.value;
                if (r.idleTicks != idleTickLimit) {
                    ++r.idleTicks;
                } else if (!r.idle) {
                    r.listener->onVizReset();
                    r.idle = true;
                }
            }
        }
    }
    const uint64_t now = clock();
    const double dt = double(int64_t(now - lastTick)) * 1e-9;
    lastTick = now;
    const double c = rateEstimate;
    const double t = std::tanh(c / 60.0);
    const double k = 0.35 - 0.3 * t * t;
    interval1 += (dt - interval1) * k;
    interval2 += (interval1 - interval2) * k;
    const double r = std::min(144.0, std::max(1.0, 1.0 / (interval2 + 1e-15))) - c;
    rateEstimate = c + k * r * (0.02 + 0.98 * std::tanh(std::fabs(r) * 0.125));
    if (CAudioInterfaceClient* c2 = client.resolve()) c2->requestVizData(getRequestRate());
    return nullptr;
}

void CVizExchange::deliverVizData(const CString& streamName, const CAudioVizData& record) {
    auto* stream = streams.find(streamName);
    if (stream == nullptr) return;
    for (auto& node : stream->value) {
        CRegistration& r = node.value;
        if (r.exportSlot != record.slot) continue;
        if (r.group != -1 && r.group != record.group && record.slot >= 0) continue;
        if (r.channel != -1 && record.channel != -1 && r.channel != record.channel) continue;
        r.idleTicks = 0;
        r.idle = false;
        r.listener->onVizDataArrived(streamName, record);
    }
}

CErrorTrace* CVizExchange::onVizData(CInputStream& in) {
    double time = 0.0;
    if (CErrorTrace* error = readMessageDouble(in, time)) return QEL_VIZ_PASS(error);
    while (auto* first = held.first()) {
        if (first->key > time) break;
        CHeldList list = std::move(first->value);
        held.remove(first);
        for (int32_t i = 0; i < list.count; ++i) {
            deliverVizData(list.streams[i], *list.records[i]);
            delete list.records[i];
        }
    }
    for (;;) {
        int32_t n = 0;
        if (CErrorTrace* error = readMessageInt(in, n)) return QEL_VIZ_PASS(error);
        if (n == 0) return nullptr;
        CString name;
        if (CErrorTrace* error = readMessageString(in, name)) return QEL_VIZ_PASS(error);
        for (int32_t i = 0; i < n; ++i) {
            CAudioVizData* record = nullptr;
            if (CErrorTrace* error = CAudioVizData::readFromStream(in, record)) return QEL_VIZ_PASS(error);
            if (record == nullptr) continue;
            if (time >= record->time) {
                deliverVizData(name, *record);
                delete record;
                continue;
            }
            CHeldList& list = held.getOrAdd(record->time)->value;
            list.streams.add(name);
            list.records.add(list.count, record);
        }
    }
}

void CVizExchange::onClearClient() {
    freeHeld();
    for (auto& stream : streams) {
        for (auto& node : stream.value) {
            node.value.listener->onVizReset();
            node.value.idle = true;
        }
    }
}

CErrorTrace* CVizExchange::onExportSlotNames(CInputStream& in) {
    int32_t n = 0;
    if (CErrorTrace* error = readMessageInt(in, n)) return QEL_VIZ_PASS(error);
    // Read whole before anything is stored: a message cut short leaves the titles as they were.
    CIntMap<CString> titles;
    for (int32_t i = 0; i < n; ++i) {
        int32_t slot = 0;
        CString title;
        if (CErrorTrace* error = readMessageInt(in, slot)) return QEL_VIZ_PASS(error);
        if (CErrorTrace* error = readMessageString(in, title)) return QEL_VIZ_PASS(error);
        titles.getOrAdd(slot)->value = title;
    }
    exportSlotNames = std::move(titles);
    return QEL_VIZ_PASS(fireEvent(CString("export-slot-names-changed"), false));
}

void CVizExchange::addVizListener(CVizListener* listener, const CString& streamName, int32_t exportSlot,
                                  int32_t group, int32_t channel) {
    CStream& stream = streams.getOrAdd(streamName)->value;
    if (stream.find(listener) != nullptr) return;
    CRegistration& r = stream.getOrAdd(listener)->value;
    r.listener = listener;
    CAudioInterfaceClient* c = client.resolve();
    r.listenId = c != nullptr ? c->listenViz(exportSlot, streamName) : 0;
    r.exportSlot = exportSlot;
    r.group = group;
    r.channel = channel;
    r.idleTicks = 0;
    r.idle = true;
}

void CVizExchange::removeVizListener(CVizListener* listener, const CString& streamName) {
    auto* stream = streams.find(streamName);
    if (stream == nullptr) return;
    auto* node = stream->value.find(listener);
    if (node == nullptr) return;
    if (CAudioInterfaceClient* c = client.resolve()) c->unlistenViz(node->value.listenId);
    stream->value.remove(node);
    if (stream->value.isEmpty()) streams.remove(stream);
}

void CVizExchange::unlistenAll() {
    if (CAudioInterfaceClient* c = client.resolve()) {
        c->setVizProcessor(nullptr);
        for (auto& stream : streams)
            for (auto& node : stream.value) c->unlistenViz(node.value.listenId);
    }
    CObject::unlistenAll();
}

}  // namespace qel
