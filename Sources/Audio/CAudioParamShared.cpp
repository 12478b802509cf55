// The shared parameters of the collector: one parameter mirrored into one application-data item. A change
// of the parameter (from anyone but the mirror itself) writes the item once the change has ended; a write of
// the item by anyone else (another instance, another product of the maker) is pulled into the parameter.
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"

namespace qel {

namespace {

// The text of a float value through the parameter's first converter; empty without one.
bool valueText(const CAudioParam& param, double value, CString& out) {
    // On false, `out` keeps its previous text, so init leaves lastText as it was when there is no
    // converter.
    const CAudioParamInfo* info = param.info;
    const CAudioParamConverter* converter = info != nullptr ? info->getConverter(0) : nullptr;
    if (converter == nullptr) return false;
    out = converter->valueToText(*info, 0, &param.values.data, kTextModeFull, value);
    return true;
}

}  // namespace

CAudioParamCollector::CSharedParam::~CSharedParam() {
    // The data listener is detached first, then the parameter listener.
    dataListener.listenTo(nullptr, nullptr);
    listenTo(nullptr, nullptr);
}

// Binds to a collector parameter and one app-data item. lastText is seeded from the parameter's
// first value and then registered for parameter updates. The stored item is pulled into the
// parameter before the item listener is attached.
void CAudioParamCollector::CSharedParam::init(CAudioParamCollector* collector, const CString& fullName,
                                              CAppData* dataStore, const CString& itemName) {
    owner = collector;
    store = dataStore;
    dataName = itemName;
    param = collector->getParam(fullName);
    {
        CAudioParamLock lock(param, nullptr);
        const CAudioParamStorage& values = param->values;
        // lastText later serves as the fallback text pullFromAppData passes to readString.
        if (values.isValid() && values.getElementCount(0) > 0) {
            const double v = values.getGroupValues(0)[0];
            if (values.dataType == kParamDataFloat)
                valueText(*param, v, lastText);
            else if (values.dataType == kParamDataString)
                lastText = values.data.getString(paramValueToId(v));
        }
    }
    // Registration takes the notifiers' mutexes, which are never taken under a parameter lock.
    listenTo(collector, param);
    pullFromAppData();
    dataListener.owner = this;
    if (store != nullptr) dataListener.listenTo(store, &dataName);
}

void CAudioParamCollector::CSharedParam::handleUpdate(const CUpdateItem* item) {
    const auto* update = static_cast<const CAudioParamUpdate*>(item->payload);
    // Changes made by this object, for example through pullFromAppData, are not written back; nor
    // is anything without a store.
    if (update == nullptr || update->originator == this || store == nullptr) return;
    const CAudioParamStorage& values = param->values;
    if (!values.isValid() || values.getGroupCount() <= 0 || values.getElementCount(0) < 1) return;
    const double v = values.getGroupValues(0)[0];
    CString text;
    CByteBuffer bytes;
    bool isRaw = false;
    switch (values.dataType) {
    case kParamDataFloat:
        if (!valueText(*param, v, text)) return;
        break;
    case kParamDataString:
        text = values.data.getString(paramValueToId(v));
        break;
    case kParamDataRaw:
        bytes = values.data.getRaw(paramValueToId(v));
        isRaw = true;
        break;
    default:
        return;
    }
    // Raw values leave lastText alone, since it tracks text forms.
    if (!isRaw) lastText = text;
    pendingLock.lock();
    // Only the first update of a burst queues a host notification. Later ones replace the pending
    // value, so the item is written once with the latest value.
    const bool queue = !isPending;
    isPending = true;
    pendingIsRaw = isRaw;
    pendingText = static_cast<CString&&>(text);
    pendingBytes = static_cast<CByteBuffer&&>(bytes);
    pendingLock.unlock();
    if (queue) owner->queueHostNotification(this, 0, 0.0);
}

void CAudioParamCollector::CSharedParam::notifyHostParamChange(int32_t, double) {
    pendingLock.lock();
    // A queued call that finds the value already taken does nothing.
    if (!isPending) {
        pendingLock.unlock();
        return;
    }
    isPending = false;
    const bool isRaw = pendingIsRaw;
    CString text = static_cast<CString&&>(pendingText);
    CByteBuffer bytes = static_cast<CByteBuffer&&>(pendingBytes);
    pendingLock.unlock();
    // Written outside the lock with this object as writer, which CDataListener compares against
    // the update's payload to skip the echo.
    const bool written = isRaw ? store->writeItem(dataName, bytes, this, kAppDataTagData)
                               : CAppData::writeString(store, dataName, text, this);
    // A refused write is reported to the teller, if one is set.
    if (!written) {
        std::lock_guard<std::recursive_mutex> guard(owner->refusedTellerMutex);
        if (owner->refusedTeller != nullptr) owner->refusedTeller->tellRefusedStore(store, dataName);
    }
}

void CAudioParamCollector::setRefusedStoreTeller(CRefusedStoreTeller* teller) {
    std::lock_guard<std::recursive_mutex> guard(refusedTellerMutex);
    refusedTeller = teller;
}

void CAudioParamCollector::clearRefusedStoreTeller(CRefusedStoreTeller* teller) {
    std::lock_guard<std::recursive_mutex> guard(refusedTellerMutex);
    // Only the teller that is still set is cleared, so a replaced teller cannot remove its
    // successor.
    if (refusedTeller == teller) refusedTeller = nullptr;
}

void CAudioParamCollector::CSharedParam::pullFromAppData() {
    // Sets the parameter from the stored item with this object as originator. Floats are parsed
    // through converter 0 and applied only when parsing succeeds. Raw items are applied only when
    // at least one byte was read.
    if (param == nullptr || store == nullptr) return;
    CAudioParamLock lock(param, nullptr);
    if (!param->values.isValid()) return;
    CAudioParamChangeContext context;
    switch (param->values.dataType) {
    case kParamDataFloat: {
        const CAudioParamInfo* info = param->info;
        const CAudioParamConverter* converter = info != nullptr ? info->getConverter(0) : nullptr;
        if (converter == nullptr) return;
        const CString text = CAppData::readString(store, dataName, lastText);
        bool ok = false;
        const double v = converter->textToValue(*info, 0, text, &ok);
        if (ok) param->setValue(0, v, this, &lock);
        break;
    }
    case kParamDataString:
        param->setString(0, 0, CAppData::readString(store, dataName, lastText), this, &lock, context);
        break;
    case kParamDataRaw: {
        CByteBuffer bytes;
        store->readItem(dataName, bytes, kAppDataTagData, false);
        if (bytes.size() >= 1) param->setRaw(0, 0, bytes, this, &lock, context);
        break;
    }
    default:
        break;
    }
}

void CAudioParamCollector::CSharedParam::CDataListener::handleUpdate(const CUpdateItem* item) {
    // Updates whose payload is the shared parameter came from its own write and are skipped.
    if (owner != nullptr && item != nullptr && item->payload != owner) owner->pullFromAppData();
}

}  // namespace qel
