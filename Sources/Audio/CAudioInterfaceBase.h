// CAudioInterfaceBase ("audio:interface-base"): the audio-side end of the audio-UI channel of one plug-in
// instance, with what only an audio plug-in has on top of the generic base (parameters, undo, presets):
// visualisation listens on behalf of editors ("listen-viz", "unlisten-viz"), the periodic "viz-data"
// answer, the export-slot names, the start/stop/clear notices, the channel counts and the sample rate, and
// the host links (edit gestures, import of channel labels) through its data provider, the wrapper.
//
// Set-up by the plug-in template (after "interface-base-connector", "param-collector", "viz-collector"):
//   "base-connector" "^interface-base-connector", "param-collector" "^param-collector",
//   "viz-collector" "^viz-collector", "undo-count-max" "32".
// The wrapper then calls setDataProvider(itself); until then answers use 1 channel, 1 group, 1 in, 1 out,
// 0 sidechain and 44100 Hz.
//
// Threads: request handlers run on the requesting editor's UI thread under the dispatch mutex. clearClient,
// startViz, stopViz, updateIOChannelCounts and updateSampleRate are called by the wrapper on host threads;
// they only build a message and queue it (updateSampleRate under the dispatch mutex, which orders its
// counter). beginParamEdit / endParamEdit reach the provider from the editor's request; the provider's
// getters may be called from any thread. The viz listen table is guarded by the undo mutex.
#pragma once
#include <cstdint>

#include "Audio/CParamInterfaceBase.h"
#include "Core/CTreeMap.h"

namespace qel {

class CAudioParam;
class CAudioVizCollector;
struct CAudioVizStreamEntry;

// What the audio interface base asks of the wrapper.
class CAudioInterfaceDataProvider : public CCheckedObject {
public:
    ~CAudioInterfaceDataProvider() override = default;
    virtual int32_t getIntChannelCount() = 0;
    virtual int32_t getGroupCount() = 0;
    virtual int32_t getInputChannelCount() = 0;
    virtual int32_t getOutputChannelCount() = 0;
    virtual int32_t getSidechainChannelCount() = 0;
    virtual double getSampleRate() = 0;
    virtual void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) = 0;
    virtual void endParamEdit(CAudioParam* param, int32_t group, int32_t element) = 0;
    virtual void importChannelLabels() = 0;
};

class CAudioInterfaceBase : public CParamInterfaceBase {
public:
    class CExportSlotNameListener : public COwnedUpdateListener<CAudioInterfaceBase> {
    public:
        ~CExportSlotNameListener() override { listenTo(nullptr, nullptr); }
        void handleUpdate(const CUpdateItem* item) override;
    };

    // One listen of an editor: a stream of this instance (exportSlot -1, entry) or a name at a slot.
    struct CVizListen {
        int32_t exportSlot = -1;
        CString name;
        CAudioVizStreamEntry* entry = nullptr;
        int32_t listenId = 0;
    };

    CAudioInterfaceBase() = default;
    ~CAudioInterfaceBase() override;

    [[nodiscard]] CErrorTrace* init() override;
    void unlistenAll() override;
    void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
    void endParamEdit(CAudioParam* param, int32_t group, int32_t element) override;

    QEL_EVENT_HANDLER(CAudioInterfaceBase, onListenViz)
    QEL_EVENT_HANDLER(CAudioInterfaceBase, onUnlistenViz)
    QEL_EVENT_HANDLER(CAudioInterfaceBase, onRequestVizData)
    QEL_EVENT_HANDLER(CAudioInterfaceBase, onRequestExportSlotNames)
    QEL_EVENT_HANDLER(CAudioInterfaceBase, onRequestInternalChannelCount)
    QEL_EVENT_HANDLER(CAudioInterfaceBase, onRequestGroupCount)
    QEL_EVENT_HANDLER(CAudioInterfaceBase, onRequestIoChannelCounts)
    QEL_EVENT_HANDLER(CAudioInterfaceBase, onRequestSampleRate)
    QEL_EVENT_HANDLER(CAudioInterfaceBase, onImportChannelLabels)

    static void registerEvents(CClassMeta* meta);

    void setDataProvider(CAudioInterfaceDataProvider* provider) { dataProvider = provider; }
    void clearClient();
    void startViz(int32_t clientId);
    void stopViz(int32_t clientId);
    void updateIntChannelCount(int32_t clientId);
    void updateGroupCount(int32_t clientId);
    void updateIOChannelCounts(int32_t clientId);
    void updateSampleRate(int32_t clientId);
    void sendExportSlotNames(int32_t clientId);

    CAudioInterfaceDataProvider* dataProvider = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    CIntMap<CVizListen> vizListens;
    CExportSlotNameListener* exportSlotNameListener = nullptr;

private:
    // Counts one listen off at the collector.
    void endVizListen(const CVizListen& listen);
    // Sends a message without fields.
    void sendEmpty(const char* name, int32_t clientId);
};

}  // namespace qel
