// CParamBridge ("ui:param-bridge"): the editor's one connection to one audio-side parameter. It listens to
// the parameter through the interface client named by "interface-client", keeps the parameter's information
// (title, ranges, converters, layout) and a copy of its values in every group, converts between plain,
// normalised, display and text forms, and sends every change, reset and undo record to the audio side. The
// UI parameters showing elements of that parameter share the bridge and hear its "param-change" event.
//
// Groups and elements here are absolute; a global parameter always uses group 0. A negative group makes the
// setters do nothing and the readers return defaults; resetValues takes -1 as all groups. Without the
// parameter's information every reader gives zeros (0.5 for a normalised default) or empty text and every
// writer does nothing.
//
// Threads: UI thread only; the audio side is reached only through the client's messages.
#pragma once
#include <cstdint>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CParamInterfaceClient.h"
#include "Core/CByteBuffer.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CAudioClientLink.h"
#include "UI/CParamBridgeClient.h"
#include "UI/CUIParamValue.h"

namespace qel {

class CAudioParamInfo;

// It listens through the binding's client interface and through the channel's own listener interface, so
// either kind of client can feed it.
class CParamBridge : public CObject, public CParamBridgeListener, public CParamInterfaceParamListener {
public:
    CParamBridge() = default;
    ~CParamBridge() override;

    [[nodiscard]] CErrorTrace* init() override;
    void unlistenAll() override;
    QEL_ATTR_HANDLER(CParamBridge, attrParam)
    QEL_EVENT_PARAM_HANDLER(CParamBridge, onReset)
    [[nodiscard]] CErrorTrace* onParamInfo(CInputStream& in) override;
    void onParamChange(const CAudioParamChange& change) override { onParamUpdate(change); }
    virtual void onParamUpdate(const CAudioParamChange& change);

    static void registerEvents(CClassMeta* meta);

    // --- Reading ---
    bool hasInfo() const { return info != nullptr; }
    const CAudioParamInfo* getInfo() const { return info; }
    bool isGlobal() const;
    const CString& getTitle() const;
    int32_t getValueCount() const;
    CUIParamValue getValues(int32_t group, int32_t element);
    CUIParamValue getNormalizedValues(int32_t group, int32_t element);
    void getValueText(int32_t group, int32_t element, int32_t valueIndex, CString& out, int32_t textMode);
    const CByteBuffer& getDataItem(int32_t group, int32_t element, int32_t valueIndex);
    int32_t getElementCount(int32_t group);
    // The stored doubles of a group, element after element (getElementCount(group) x elementSize, the
    // stored layout's values per element), or null when the group holds none.
    const double* getGroupData(int32_t group, int32_t& elementSize) const;
    double getDefaultValue(int32_t element, int32_t valueIndex);
    double getDefaultNormalized(int32_t element, int32_t valueIndex);
    double getMinValue(int32_t valueIndex) const;
    double getMaxValue(int32_t valueIndex) const;

    // --- Converters ---
    double normalizedToValue(int32_t valueIndex, double x) const;
    double valueToNormalized(int32_t valueIndex, double v) const;
    double normalizedToDisplay(int32_t valueIndex, double x) const;
    double displayToNormalized(int32_t valueIndex, double d) const;
    void valueToText(CString& out, int32_t valueIndex, int32_t textMode, double v) const;
    void normalizedToText(CString& out, int32_t valueIndex, int32_t textMode, double x) const;
    double textToValue(const CString& text, int32_t valueIndex, bool* ok = nullptr) const;

    // --- Writing ---
    void setValues(int32_t group, int32_t first, int32_t count, const CUIParamValue* values, bool isReplacing,
                   bool applyLocally);
    void setValue(int32_t group, int32_t element, const CUIParamValue& values);
    void setNormalized(int32_t group, int32_t element, const CUIParamValue& values);
    void setNormalizedElements(int32_t group, int32_t first, int32_t count, const CUIParamValue* values,
                               bool isReplacing);
    void setValueText(int32_t group, int32_t element, int32_t valueIndex, const CString& text);
    void setDataItem(int32_t group, int32_t element, int32_t valueIndex, CByteBuffer& bytes);
    void copyGroupValues(int32_t sourceGroup, int32_t targetGroup, int32_t undoId);
    void resetValues(int32_t group, int32_t element, int32_t undoId, bool doCreateUndo, bool useFirstElement);

    // --- Undo records ---
    void beginChange(int32_t group, bool isMergeable, int32_t mergeKey, const int32_t* groups, int32_t groupCount,
                     bool isNoUndo);
    void submitChange();
    void setUndoId(int32_t id);
    int32_t getUndoId() const { return undoId; }
    bool getIsChanged() const { return isChanged; }

    CParamBridgeClient* getClient();

    int32_t listenId = -1;
    bool isChanged = false;

private:
    // The group a global parameter really uses.
    int32_t effectiveGroup(int32_t group) const;
    // The element's stored values, or its defaults; `out` holds the value count.
    void readElement(int32_t group, int32_t element, CUIParamValue& out) const;
    // The value of one index after clamping into the range between min and max.
    double clampValue(int32_t valueIndex, double v) const;
    // The group's display name, or several joined by ", ".
    void groupNames(CString& out, int32_t group, const int32_t* groups, int32_t groupCount);

    CAudioParamInfo* info = nullptr;
    CAudioParamStorage storage;
    int32_t undoId = -1;
    CTarget<CObject*> client;
    CAudioClientLink audioLink;
};

}  // namespace qel
