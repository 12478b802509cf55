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
// Threads: setNormalized runs on the host's audio thread (automation) or its UI thread (edits); update on
// whatever thread changed the parameter. Everything reads and writes the parameter under its lock;
// `lastNormalized` is written under it too. Costs: one change record per host value; no allocation beyond
// what applying the change needs (per-element gaps aside).
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CAudioExtParamHostBridge;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamConverter;

class CAudioExtParam : public CObject, public CUpdateListener {
public:
    ~CAudioExtParam() override;

    // Binds to "param-collector" and "param-name" and reads "ext-name" (1 to 7 characters), "group" and
    // "element-index".
    CErrorTrace* init() override;
    void unlistenAll() override;
    // The collector announces a change of the parameter (a CAudioParamUpdate).
    void handleUpdate(const CUpdateItem* item) override;

    // A host value in: clamped to 0..1 and applied to the element.
    void setNormalized(double value);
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

private:
    // The first converter when the parameter has its info; null otherwise. The caller holds the lock.
    CAudioParamConverter* converter() const;
    // The element's current value, and its default (the caller holds the lock).
    double boundValue() const;
    double defaultValue(int32_t element) const;
    // lastNormalized from the bound value, then a host notification when a host listens.
    void publish();
};

class CAudioExtParamList : public CObject {
public:
    ~CAudioExtParamList() override = default;

    CErrorTrace* onChildAdded(CObject* child) override;
    void removeChild(CObject* child) override;

    int32_t getCount() const { return count; }
    CAudioExtParam* getParam(int32_t i) const { return i >= 0 && i < count ? params[i] : nullptr; }

private:
    CPtrArray<CAudioExtParam> params;
    int32_t count = 0;
};

}  // namespace qel
