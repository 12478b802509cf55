// CAudioParam: one audio-side parameter of a plug-in instance, created and owned by the parameter collector
// under its full dotted name. It keeps three stores: the current values (what editors, presets, undo and the
// host see), the defaults, and the audio copy that processes read. Every change goes through setValues under
// the parameter's lock: the values store takes it, an open undo entry records it, it is queued for the audio
// thread (or collected in the caller's change list), a preset-selecting registry sees it, the collector's
// listeners hear it and the parameter's filters derive their destinations from it.
//
// CAudioParamLock is the scope lock; every operation accepts an outer lock so that listeners and filters
// running inside a change can change the same parameter again. An owning lock counts one level of the
// collector's change depth; host notifications wait until the depth is back at zero. A parameter that takes
// part in a filter is locked by the collector's filter mutex instead of its own, so all parameters joined by
// filters share one lock and two threads changing different sources of one filter cannot lock each other out.
//
// Threads: any message thread may change a parameter; the audio thread never does (host automation reaches
// it through CAudioExtParam::pushAutomation). The audio copy is written only by the collector: on the audio
// thread in its block steps, or, while the instance is not active, at once for immediate changes. Processes
// read the audio copy on the audio thread without a lock and learn of changes through their watches.
// Costs: a change copies its values into the store and into one pending entry (eight values inline); a
// change that adds, cuts or retypes elements also copies the whole store for the audio thread to swap in.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CErrorTrace.h"
#include "Core/CNameMap.h"
#include "Core/CString.h"

namespace qel {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamInfo;
class CAudioParamRegistryBase;
class CAudioParamUndoData;

// A prefix replacement {from, to} of a registry's "def-name-remap".
struct CNameRemapPair {
    CString from;
    CString to;
};

// Scope lock of one parameter. Without an outer lock it counts a change level on the collector and takes
// the mutexes; nested in an outer lock it takes nothing.
class CAudioParamLock {
public:
    CAudioParamLock(CAudioParam* param, CAudioParamLock* outer);
    ~CAudioParamLock();
    CAudioParamLock(const CAudioParamLock&) = delete;
    CAudioParamLock& operator=(const CAudioParamLock&) = delete;

    CAudioParam* param;
    CAudioParamLock* outer;  // the outermost lock of the chain, or null for an owning lock

private:
    std::recursive_mutex* held = nullptr;  // the mutex an owning lock took
};

// What goes with a change through setValues, filters and the selector registry.
struct CAudioParamChangeContext {
    CAudioParamUndoData* undo = nullptr;        // open undo entry, or null
    CAudioParamChangeList* changes = nullptr;   // collects the changes instead of the collector, or null
    bool immediate = false;                     // reach the audio copy at once
    // Set only for the change that echoes a host automation point (CAudioExtParam::applyEcho); derived
    // changes (filters, registries) never carry it.
    const uint32_t* echoApplied = nullptr;
    uint32_t echoSerial = 0;
};

// What the collector's listeners receive per change, keyed by the parameter.
struct CAudioParamUpdate {
    void* originator;
    CAudioParam* param;
    const CAudioParamChange* change;
    CAudioParamLock* lock;
    CAudioParamChangeContext* context;
};

// One registration of interest in a parameter's audio copy; entries come from the collector's pool.
struct CAudioParamWatch {
    CAudioParam* param;
    bool* changed;
    uint32_t* groupMask;
    int32_t group;     // -1 any
    int32_t element;   // -1 any
    CAudioParamWatch* previous;
    CAudioParamWatch* next;
    CAudioParamWatch* ownerLink;
};

class CAudioParam : public CCheckedObject {
public:
    CAudioParam() = default;
    ~CAudioParam() override = default;
    CAudioParam(const CAudioParam&) = delete;
    CAudioParam& operator=(const CAudioParam&) = delete;

    // --- Changes ---
    void setValues(const CAudioParamChange& change, CAudioParamLock* lock, CAudioParamChangeContext& context);
    // A numeric group becomes exactly this one element (with the context's echo serial, when given).
    void setValue(int32_t group, double value, void* originator, CAudioParamLock* lock,
                  const CAudioParamChangeContext* context = nullptr);
    void setString(int32_t group, int32_t element, const CString& text, void* originator, CAudioParamLock* lock,
                   CAudioParamChangeContext& context);
    // Takes over the buffer's contents.
    void setRaw(int32_t group, int32_t element, CByteBuffer& bytes, void* originator, CAudioParamLock* lock,
                CAudioParamChangeContext& context);
    // Text of a string element; the caller holds the lock.
    void getString(CString& out, int32_t group, int32_t element);
    // Back to the defaults store (group -1 all, element -1 the whole group).
    void resetValues(int32_t group, int32_t element, CAudioParamLock* lock, CAudioParamChangeContext& context,
                     bool fromFirst);
    // Back to the definition's default elements (group -1 all, 9999 the default list).
    void resetToDefaults(int32_t group, int32_t element, bool replacing, CAudioParamLock* lock,
                         CAudioParamChangeContext& context);

    // --- Preset items: the definition's full name, then the values in the stored format ---
    void save(CByteBuffer& out, CAudioParamLock* lock, int32_t row);
    [[nodiscard]] CErrorTrace* load(const CByteBuffer& item, CAudioParamLock* lock, bool toDefaults,
                      CAudioParamChangeContext& context, int32_t group, int32_t element, bool replacing);

    // --- Definition ---
    void setInfo(const CAudioParamInfo* newInfo, CAudioParamLock* lock, CAudioParamChangeContext& context);
    // Finds the definition in the shared tree through prefix remaps ("plugin" -> "audio"), tried in order.
    bool ensureInfo(CNameRemapPair* const* remaps, int32_t remapCount, CAudioParamLock* lock,
                    CAudioParamChangeContext& context);

    // --- Filters, registries, watches ---
    // Registers a filter and runs it over the current values; the caller holds `lock` on this parameter.
    void addFilter(CAudioParamFilter* filter, CAudioParamLock* lock);
    // Removes the first occurrence; the caller holds the lock.
    void removeFilter(CAudioParamFilter* filter);
    void setPresetNamesUser(CAudioParamLock* lock, int32_t group, CAudioParamUndoData* undo);
    void addNameRegistry(CAudioParamRegistryBase* registry);
    void removeNameRegistry(CAudioParamRegistryBase* registry);
    CAudioParamWatch* addWatch(const CAudioParamStorage** audioOut, bool* changed, uint32_t* groupMask,
                               int32_t group, int32_t element);
    void removeWatch(CAudioParamWatch* watch);

    const CString& getName() const;
    int32_t getFilterCount() const { return filterCount; }

    // --- The record ---
    std::recursive_mutex mutex;
    CAudioParamCollector* collector = nullptr;
    const CAudioParamInfo* info = nullptr;
    const CString* name = nullptr;
    CAudioParamStorage values;
    CAudioParamStorage defaults;
    CPtrArray<CAudioParamFilter> filters;
    int32_t filterCount = 0;
    CAudioParamWatch* firstWatch = nullptr;
    CAudioParamWatch* lastWatch = nullptr;
    CAudioParamStorage audioValues;
    CAudioParamRegistryBase* selectorRegistry = nullptr;
    std::recursive_mutex nameRegistriesMutex;
    CPtrArray<CAudioParamRegistryBase> nameRegistries;
    int32_t nameRegistryCount = 0;
    // The audio thread met a change it could not apply without allocating: it skips this parameter's small
    // changes (audioWaitsForStore, its own) until the collector's runHandover sends a whole store
    // (audioStoreWanted, read there).
    bool audioWaitsForStore = false;
    std::atomic<bool> audioStoreWanted{false};
    // Set once the parameter is a source or destination of a filter: from then on its locks take the
    // collector's filter mutex instead of `mutex`, so every parameter joined by filters shares one lock.
    std::atomic<bool> isFiltered{false};

    // The mutex that locks this parameter now.
    std::recursive_mutex* lockMutex();
    // Moves the parameter to the collector's filter mutex (once; a filter calls it when it attaches, with
    // the filter mutex held).
    void joinFilterLock();

private:
    // setValues steps 4 to 7 for a change already applied to the values store.
    // `reshapes`: the change added, cut or retyped elements of the values store.
    void announce(const CAudioParamChange& change, CAudioParamLock& lock, CAudioParamChangeContext& context,
                  bool callSelector, bool reshapes);
    void applyWithUndo(const CAudioParamChange& change, CAudioParamChangeContext& context);
    // A change that starts beyond the group's end, widened to start at its end with default elements.
    void setValuesWithGap(const CAudioParamChange& change, int32_t have, CAudioParamLock& lock,
                          CAudioParamChangeContext& context);
    // Applies loaded element 0 of `loaded` as element `element` of `group` (load with g >= 0).
    void applyLoadedElement(const CAudioParamStorage& loaded, int32_t group, int32_t element, bool replacing,
                            CAudioParamLock& lock, CAudioParamChangeContext& context);
};

// A change with the layout of a store (element size, data type and flags).
CAudioParamChange makeParamChange(const CAudioParamStorage& layout, int32_t group, int32_t first, int32_t count,
                                  bool replacing, void* originator, double* values, CAudioParamData* data);

}  // namespace qel
