// CUIParam ("ui:ui-param"): the value source that every control reads and writes. A child of an object
// that mixes in CUIParamUpdateHandler, it presents one value (or a run of elements) in one of three forms:
//   - bridge element: elements of an audio parameter held by a CParamBridge, from an element offset, in the
//     current group (fixed by "group-selector" as a number, or followed from a CParamGroupSelector);
//   - shared attribute: a number held as text by a CSharedAttribute (a setting in application data);
//   - simple attribute: a number held as text in the own "shared-attribute-value", with the plain range
//     "simple-min-value" .. "simple-max-value" mapped onto 0..1.
// Value changes nest (beginChange / endChange) so that a gesture makes one undo record; every change,
// local or from the audio side, reaches the owner's handler (optionally collected while dispatch is
// deferred).
//
// CUIParamChangeGroup makes one undo record out of a gesture over several parameters (and groups): while a
// parameter is in the group its bridge sends under the group's record; commit names and submits it (or
// removes it when nothing changed) and opens the next one.
//
// Threads: UI thread only.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CObject.h"
#include "UI/CUIParamValue.h"

namespace qel {

class CParamBridge;
class CParamBridgeClient;
class CParamGroupSelector;
class CSharedAttribute;
class CUIParamUpdateHandler;

class CUIParam : public CObject {
public:
    CUIParam() = default;
    ~CUIParam() override = default;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    QEL_ATTR_HANDLER(CUIParam, attrBridge)
    QEL_ATTR_HANDLER(CUIParam, attrElement)
    QEL_ATTR_HANDLER(CUIParam, attrSharedAttributeValue)
    QEL_EVENT_PARAM_HANDLER(CUIParam, onGroupChange)
    QEL_EVENT_PARAM_HANDLER(CUIParam, onParamChange)

    static void registerEvents(CClassMeta* meta);

    // --- Reading; element indices are relative to the element offset, group -1 is the current group ---
    bool isActive();
    CUIParamValue getValue(int32_t element, int32_t group);
    CUIParamValue getNormalized(int32_t element, int32_t group);
    void getValueText(int32_t element, CString& out, int32_t textMode, int32_t group, int32_t valueIndex);
    const CByteBuffer* getDataItem(int32_t element, int32_t valueIndex);
    int32_t getElementCount(int32_t group);
    int32_t getValueCount();
    double getMinValue(int32_t valueIndex);
    double getMaxValue(int32_t valueIndex);
    double getDefaultNormalized(int32_t element, int32_t valueIndex);
    double getDefaultValue(int32_t element, int32_t valueIndex);
    void getDefaultText(CString& out, int32_t element, int32_t valueIndex, int32_t textMode);
    double normalizedToDisplay(int32_t valueIndex, double x);
    double displayToNormalized(int32_t valueIndex, double d);

    // --- Writing ---
    void setValue(int32_t element, int32_t group, const CUIParamValue& value);
    void setNormalized(int32_t element, int32_t group, const CUIParamValue& value);
    void setNormalizedElements(int32_t first, int32_t count, const CUIParamValue* values, bool isReplacing,
                               int32_t group);
    void setValueText(int32_t element, const CString& text, int32_t valueIndex);
    void setDataItem(int32_t element, int32_t valueIndex, CByteBuffer& bytes);
    void resetToDefault(int32_t element, bool doCreateUndo, bool useFirstElement, int32_t group, int32_t undoId);

    // --- Gestures ---
    void beginChange(bool isMergeable, int32_t mergeKey, const std::vector<int32_t>* groups, bool isNoUndo);
    void endChange(bool isGroupSubmits);
    void flushPendingChange();
    void copyToGroup(int32_t targetGroup);
    void copyFromGroup(int32_t sourceGroup);
    void deferChanges();
    [[nodiscard]] CErrorTrace* dispatchChanges();

    CParamBridge* getBridge() const { return bridge; }
    CParamGroupSelector* getGroupSelector() const { return groupSelector; }
    int32_t getCurrentGroup() const { return currentGroup; }
    int32_t getElementOffset() const { return elementOffset; }
    int32_t getChangeDepth() const { return changeDepth; }
    bool getIsBridgeChangeOpen() const { return isBridgeChangeOpen; }

private:
    int32_t groupOf(int32_t group) const { return group < 0 ? currentGroup : group; }
    bool isAttrForm() const { return sharedAttribute != nullptr || isSimpleAttr; }
    // The attribute forms' value as a number (slot 0).
    double attrNumber() const;
    double simpleNormalized(double v) const;
    [[nodiscard]] CErrorTrace* setAttrNormalized(double value);
    [[nodiscard]] CErrorTrace* setAttrText(const CString& text);
    // Tells the owner about changed elements, or collects them while deferred.
    [[nodiscard]] CErrorTrace* notifyChanged(int32_t first, int32_t count, bool deferrable);
    [[nodiscard]] CErrorTrace* tellActivity();
    void clearPending();
    void copyGroups(int32_t source, int32_t target);
    static void logAndFree(CErrorTrace* error);

    CParamBridge* bridge = nullptr;
    int32_t elementOffset = 0;
    int32_t currentGroup = 0;
    CParamGroupSelector* groupSelector = nullptr;
    std::set<int32_t> changedElements;
    bool active = false;
    bool isBridgeChangeOpen = false;
    bool isDispatchDeferred = false;
    bool isSimpleAttr = false;
    bool isUpdateOnAnyGroup = false;
    bool isChangePending = false;
    bool pendingIsMergeable = false;
    bool pendingIsNoUndo = false;
    int32_t pendingMergeKey = -1;
    std::vector<int32_t> pendingGroups;
    CUIParamUpdateHandler* owner = nullptr;
    CSharedAttribute* sharedAttribute = nullptr;
    CString attrValue;
    double simpleMin = 0.0;
    double simpleMax = 1.0;
    int32_t changeDepth = 0;
};

class CUIParamChangeGroup {
public:
    CUIParamChangeGroup() = default;
    CUIParamChangeGroup(const CUIParamChangeGroup&) = delete;
    CUIParamChangeGroup& operator=(const CUIParamChangeGroup&) = delete;

    // Stores the client and opens the first record.
    void begin(CParamBridgeClient* newClient);
    void add(CUIParam* param);
    // Names and submits the record (or removes it when nothing changed), releases the bridges, opens the next.
    void commit(const CString& text);
    // commit with an empty text; the next record is mergeable.
    void restart();
    void cancel();
    void openRecord(bool isMergeable);
    // Releases the bridges and empties the group; the record stays.
    void clear();

    int32_t getUndoId() const { return undoId; }
    int32_t getParamCount() const { return static_cast<int32_t>(params.size()); }
    bool getIsAllGlobal() const { return isAllGlobal; }
    // The text commit submitted last (for inspection).
    const CString& getLastText() const { return lastText; }

private:
    void closeRecord(const CString& text, bool keep);
    void release();

    std::vector<CUIParam*> params;
    CParamBridgeClient* client = nullptr;
    bool isAllGlobal = true;
    int32_t undoId = -1;
    CString lastText;
};

}  // namespace qel
