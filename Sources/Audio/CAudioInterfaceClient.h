// CAudioInterfaceClient ("audio:interface-client"): the editor-side end of the audio-UI channel with what
// only an audio plug-in adds to the generic client: the instance's channel counts and sample rate (asked
// for at init, replaced by every update, announced by events of the same names), the names of the channel
// groups (from the group-names parameter it listens to), the visualisation traffic of the editor's
// visualisation exchange (listens, the periodic data request, the export-slot names, and the base's
// visualisation messages, handed to one CAudioInterfaceVizProcessor), and the import of channel labels.
//
// Scheme: after "interface-client-connector", before "viz-exchange":
//   "group-names-param" "plugin.modMain.io-params.group-names", "client-connector" "^interface-client-connector".
//
// Threads: UI thread only; handlers run inside the connector's processing of base data.
#pragma once
#include <cstdint>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CParamInterfaceClient.h"

namespace qel {

class CAudioParamInfo;

// What receives the base's visualisation messages (the editor's visualisation exchange).
class CAudioInterfaceVizProcessor : public CCheckedObject {
public:
    ~CAudioInterfaceVizProcessor() override = default;
    virtual void onStartViz() = 0;
    virtual void onStopViz() = 0;
    virtual void onClearClient() = 0;
    // The reader stands after the message name.
    [[nodiscard]] virtual CErrorTrace* onVizData(CInputStream& in) = 0;
    [[nodiscard]] virtual CErrorTrace* onExportSlotNames(CInputStream& in) = 0;
};

class CAudioInterfaceClient : public CParamInterfaceClient {
public:
    class CGroupNamesParamListener : public CParamInterfaceParamListener {
    public:
        [[nodiscard]] CErrorTrace* onParamInfo(CInputStream& in) override;
        void onParamChange(const CAudioParamChange& change) override;
        CAudioInterfaceClient* owner = nullptr;
    };
    struct CVizListen {
        int32_t exportSlot = -1;
        CString name;
    };

    CAudioInterfaceClient() = default;
    ~CAudioInterfaceClient() override;

    [[nodiscard]] CErrorTrace* init() override;
    void unlistenAll() override;

    QEL_EVENT_HANDLER(CAudioInterfaceClient, onClearClient)
    QEL_EVENT_HANDLER(CAudioInterfaceClient, onStartViz)
    QEL_EVENT_HANDLER(CAudioInterfaceClient, onStopViz)
    QEL_EVENT_HANDLER(CAudioInterfaceClient, onUpdateInternalChannelCount)
    QEL_EVENT_HANDLER(CAudioInterfaceClient, onUpdateGroupCount)
    QEL_EVENT_HANDLER(CAudioInterfaceClient, onUpdateIoChannelCounts)
    QEL_EVENT_HANDLER(CAudioInterfaceClient, onUpdateSampleRate)
    QEL_EVENT_HANDLER(CAudioInterfaceClient, onVizData)
    QEL_EVENT_HANDLER(CAudioInterfaceClient, onExportSlotNames)
    QEL_EVENT_HANDLER(CAudioInterfaceClient, onImportChannelLabels)

    static void registerEvents(CClassMeta* meta);

    // --- Visualisation ---
    int32_t listenViz(int32_t exportSlot, const CString& name);
    void unlistenViz(int32_t listenId);
    void requestVizData(double frameRate);
    void requestExportSlotNames();
    void setVizProcessor(CAudioInterfaceVizProcessor* processor) { vizProcessor = processor; }

    // --- Channel configuration ---
    int32_t getIntChannelCount() const { return intChannelCount; }
    int32_t getGroupCount() const { return groupCount; }
    int32_t getInputChannelCount() const { return inputChannelCount; }
    int32_t getOutputChannelCount() const { return outputChannelCount; }
    int32_t getSidechainChannelCount() const { return sidechainChannelCount; }
    double getSampleRate() const { return sampleRate; }
    // The display name of group g: its group-names text, or g + 1 while no names arrived.
    void getGroupName(CString& out, int32_t group) const;

    int32_t vizListenCounter = 0;
    CIntMap<CVizListen> vizListens;
    CAudioInterfaceVizProcessor* vizProcessor = nullptr;
    int32_t intChannelCount = 2;
    int32_t groupCount = 2;
    int32_t inputChannelCount = 2;
    int32_t outputChannelCount = 2;
    int32_t sidechainChannelCount = 0;
    double sampleRate = 44100.0;
    CAudioParamInfo* groupNamesInfo = nullptr;
    CAudioParamStorage groupNamesStorage;
    CGroupNamesParamListener groupNamesListener;

private:
    // Reads one int32 into a count and raises the event of the message's name.
    [[nodiscard]] CErrorTrace* readCount(int32_t& target, const char* eventName);
};

}  // namespace qel
