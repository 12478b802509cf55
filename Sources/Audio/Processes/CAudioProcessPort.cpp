#include "Audio/Processes/CAudioProcessPort.h"

#include "DSP/CAudioBufferPool.h"

namespace qel {

// --- CAudioProcessConnection ------------------------------------------------------------------------------------

CAudioProcessConnection::~CAudioProcessConnection() {
    releaseBuffers();
    deleteDelays();
}

void CAudioProcessConnection::deleteDelays() {
    for (int32_t i = delayCount - 1; i >= 0; --i) delete delays[i];
    delayCount = 0;
}

CErrorTrace* CAudioProcessConnection::setChannelMap(const CAudioChannelEntry* map, int32_t count, double rate) {
    if (count < 0 || count > kMaxMapEntries)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioProcessConnection_setChannelMap_TooMany Channel map of %1 "
                                       "entries refused (at most 32)."),
                               CString(count));
    for (int32_t i = 0; i < count; ++i)
        if (map[i].code < 0 || map[i].code >= kMaxMapEntries)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                                   CString("@qelstr_CAudioProcessConnection_setChannelMap_BadCode Channel code %1 "
                                           "refused (codes are 0 to 31)."),
                                   CString(map[i].code));
    if (rate == sampleRate && count == entryCount) {
        bool same = true;
        for (int32_t i = 0; i < count && same; ++i) {
            const CAudioChannelEntry& e = entries[i];
            same = (map[i].code & 15) == e.code && (map[i].code >> 4) == e.stream &&
                   map[i].attribute == e.attribute && map[i].latency == e.latency;
        }
        if (same) return nullptr;
    }
    if (changeCounter != nullptr) ++*changeCounter;
    sampleRate = rate;
    // Buffers of the current block stay with their entries; a map arrives between blocks, when none is held.
    for (int32_t i = 0; i < count; ++i) {
        CAudioChannelEntry& e = entries[i];
        e.code = map[i].code & 15;
        e.stream = map[i].code >> 4;
        e.attribute = map[i].attribute;
        e.latency = map[i].latency;
        entryByCode[map[i].code] = &e;
    }
    for (int32_t i = count; i < entryCount; ++i) {
        if (entries[i].buffer != nullptr) CAudioBufferPool::releaseBuffer(entries[i].buffer);
        entries[i] = CAudioChannelEntry{};
    }
    entryCount = count;
    if (count > usedEntryCount) usedEntryCount = count;
    return nullptr;
}

void CAudioProcessConnection::releaseBuffers() {
    // Also the entries past the count: entryByCode keeps codes of an earlier, longer map, and a feeder that
    // still stores through one of them must not leak its buffer. No map ever reached past usedEntryCount.
    for (int32_t i = 0; i < usedEntryCount; ++i) {
        if (entries[i].buffer == nullptr) continue;
        CAudioBufferPool::releaseBuffer(entries[i].buffer);
        entries[i].buffer = nullptr;
    }
}

// --- CAudioProcessPort ------------------------------------------------------------------------------------------

CAudioProcessPort::CAudioProcessPort(int32_t portKey) : key(portKey) {
    for (CAudioChannelEntry& e : channels) e.code = -1;
}

CAudioProcessPort::~CAudioProcessPort() {
    for (int32_t i = connectionCount - 1; i >= 0; --i) delete connections[i];
    connectionCount = 0;
}

CAudioProcessConnection* CAudioProcessPort::addConnection() {
    auto* connection = new CAudioProcessConnection();
    connections.add(connectionCount, connection);
    return connection;
}

bool CAudioProcessPort::deleteConnection(CAudioProcessConnection* connection) {
    for (int32_t i = 0; i < connectionCount; ++i) {
        if (connections[i] != connection) continue;
        delete connection;
        for (int32_t k = i + 1; k < connectionCount; ++k) connections[k - 1] = connections[k];
        --connectionCount;
        return true;
    }
    return false;
}

}  // namespace qel
