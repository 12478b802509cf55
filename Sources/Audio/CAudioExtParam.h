// Host-exported parameters. CAudioExtParam ("audio:ext-param") exports one element of one audio-side
// parameter to the host as a value between 0 and 1; CAudioExtParamList ("audio:ext-param-list", the
// instance's "ext-param-list") holds them in host order ("Bypass", "Type", "MDryMix", "OGain", "Stereo").
//
// The wrapper gives each exported parameter its host index and itself as the host bridge. Host values come
// in through setNormalized and are applied as changes whose originator is the exported parameter, so they
// never echo back. Every other change of the exported element (editor, preset, undo, filter) is heard
// through the collector and queued as one host notification, which the collector delivers once the change
// that caused it has ended. Conversions use the parameter's first converter; texts are the short form.
//
// Threads. The host's audio thread calls pushAutomation only: the point goes into this parameter's fixed
// array, the collector's block steps (beginBlock / applyAutomation / endBlock) write it into the audio copy
// at its offset and pass it through a lock-free ring to the message thread, where the collector's
// runHandover calls applyEcho, which runs the change pipeline as setNormalized does. setNormalized itself and
// every other method run on message threads (the host's UI thread for edits) and take the parameter's lock;
// setNormalized called on a thread marked real-time becomes a point applied to the audio copy at once.
// Updates arrive on whatever message thread changed the parameter; `lastNormalized` is written under the
// lock.
// Costs: pushAutomation is a few stores; a point costs one ring slot and, on the message thread, one change.
#pragma once
#include <atomic>
#include <cstdint>

#include "Audio/CAudioParamHandover.h"
#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CAudioExtParamHostBridge;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamConverter;
class CAudioParamInfo;
class CAudioParamLock;

class CAudioExtParam : public CObject, public CUpdateListener {
public:
    ~CAudioExtParam() override;

    // Binds to "param-collector" and "param-name" and reads "ext-name" (1 to 7 characters), "group" and
    // "element-index".
    [[nodiscard]] CErrorTrace* init() override;
    void unlistenAll() override;
    // The collector announces a change of the parameter (a CAudioParamUpdate).
    void handleUpdate(const CUpdateItem* item) override;

    // --- Audio thread ---
    // A host automation point of the block being processed, at a sample offset within it (points of one
    // parameter in sample order; beyond CAudioAutomationPoints::kCapacity the last point takes the newest
    // value). Never blocks or allocates.
    void pushAutomation(int32_t sampleOffset, double normalized);

    // --- Message threads ---
    // A host value in: clamped to 0..1 and applied to the element; a NaN is ignored (pushAutomation too).
    void setNormalized(double value);
    // The message side of an automation point the audio thread applied (runHandover): setNormalized's work,
    // with the change tagged so that the audio copy skips it when a later point has been applied. A point
    // older than one already run is dropped.
    void applyEcho(double normalized, uint32_t serial);
    double getDefaultNormalized();
    CString getUnitLabel();
    CString normalizedToText(double value);
    // The value of a text; one that does not parse gives the default, with *ok false when asked.
    double textToNormalized(const CString& text, bool* ok = nullptr);
    CString getLastValueText();
    // Recomputes the host value from the parameter and queues it for the host.
    void refreshHostValue();

    int32_t group = 0;
    int32_t elementIndex = 0;
    CString extName;
    CAudioParamCollector* collector = nullptr;
    CAudioParam* param = nullptr;
    int32_t hostIndex = 0;
    CAudioExtParamHostBridge* hostListener = nullptr;
    double lastNormalized = 0.0;

    // --- The handover (see the collector) ---
    // The definition the audio thread converts with; published under the lock whenever it changes.
    std::atomic<const CAudioParamInfo*> audioInfo{nullptr};
    // Audio-thread state: the block's points, the collector's list of automated parameters, the count of
    // points applied (the echo serial).
    CAudioAutomationPoints automation;
    bool isAutomated = false;
    CAudioExtParam* nextAutomated = nullptr;
    uint32_t audioSerial = 0;
    // The newest point while the echo ring is full.
    std::atomic<double> overflowValue{0.0};
    std::atomic<uint32_t> overflowSerial{0};
    // Message side: the serial of the last point run.
    uint32_t lastEchoSerial = 0;

private:
    // The first converter when the parameter has its info; null otherwise. The caller holds the lock.
    CAudioParamConverter* converter() const;
    // The element's current value, and its default (the caller holds the lock).
    double boundValue() const;
    double defaultValue(int32_t element) const;
    // lastNormalized from the bound value, then a host notification when a host listens.
    void publish();
    // setNormalized's change, tagged as the echo of a point when `serial` is not 0 (the caller holds the lock).
    void applyHostValue(CAudioParamLock& lock, double value, uint32_t serial);
    bool registered = false;
};

class CAudioExtParamList : public CObject {
public:
    ~CAudioExtParamList() override = default;

    [[nodiscard]] CErrorTrace* onChildAdded(CObject* child) override;
    void removeChild(CObject* child) override;

    int32_t getCount() const { return count; }
    CAudioExtParam* getParam(int32_t i) const { return i >= 0 && i < count ? params[i] : nullptr; }

private:
    CPtrArray<CAudioExtParam> params;
    int32_t count = 0;
};

}  // namespace qel
