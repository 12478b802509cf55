// The records through which channels travel between run-time processes: the channel entry, the connection
// that feeds one input port with a feeder's channel map, the delay line that aligns one arriving channel, and
// the input port that gathers its connections into a channel layout.
//
// A channel entry names one channel (code, group attribute, latency) and, during a block, holds one reference
// to the pool buffer that carries it. A feeder sends its channel map on a connection with setChannelMap and
// then, every block, stores one buffer per channel through entryByCode; the receiving process gives every
// reference back at the end of its block.
//
// Threads: set up while the graph is built or rewired, then read and written only by the audio thread.
// Costs: records are pooled; a map is copied only when it differs from the one held.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CErrorTrace.h"
#include "DSP/CAudioBufferPool.h"
#include "DSP/CDSPModDelay.h"

namespace qel {

class CAudioProcessBase;

// Limits of the data model, checked where a wiring or a map is made.
inline constexpr int32_t kMaxPortChannels = 16;    // channels 0 to 15 on one port
inline constexpr int32_t kMaxMapEntries = 32;      // entries of one channel map, codes 0 to 31 (two streams)
inline constexpr int32_t kMaxOutputTargets = 17;   // output targets of a leaf

// One channel. In a leaf's output map `code` is stream x 16 + channel; in a connection and in a port layout
// it is the channel number (-1 marks an empty port entry). In a connection `stream` is the feeder's stream,
// in a port layout the number of sources of the channel.
struct CAudioChannelEntry {
    int32_t code;
    int32_t attribute;   // the channel's group number, carried unchanged from its origin
    int32_t latency;     // samples by which the channel lags the graph's input
    int32_t stream;
    CAudioChannelEntry* next;   // port layouts: link of the process's mix list
    double* buffer;             // the current block's buffer, holding one reference; null when none
};

// Makes `buffer` (whose reference the caller hands over) the entry's buffer, giving back the one it held.
inline void storeChannelBuffer(CAudioChannelEntry* entry, double* buffer) {
    CAudioBufferPool::releaseBuffer(entry->buffer);
    entry->buffer = buffer;
}

class CAudioInputDelay : public CCheckedObject {
public:
    ~CAudioInputDelay() override = default;

    int32_t channel = 0;                  // code of the entry when the line was last configured
    int32_t attribute = 0;
    CAudioChannelEntry* entry = nullptr;  // the connection entry whose buffer it delays
    CDSPModDelay delay;
};

// One feeding of one input port; it belongs to that port.
class CAudioProcessConnection : public CCheckedObject {
public:
    CAudioProcessConnection() = default;
    ~CAudioProcessConnection() override;
    CAudioProcessConnection(const CAudioProcessConnection&) = delete;
    CAudioProcessConnection& operator=(const CAudioProcessConnection&) = delete;

    // Takes the feeder's map (only code, attribute and latency are read). The same map at the same rate
    // changes nothing; anything else is stored and raises the receiver's change counter. A map of more than
    // 32 entries, or with a code outside 0 to 31, is refused with an error record and changes nothing.
    [[nodiscard]] CErrorTrace* setChannelMap(const CAudioChannelEntry* map, int32_t count, double rate);

    // Gives back the buffer of every entry (also of other streams) and nulls it. Looks at the entries any map
    // so far has used, not at all 32: per-block work in proportion to what is connected.
    void releaseBuffers();
    // Destroys every delay line.
    void deleteDelays();

    int32_t sourceStream = 0;
    int32_t* changeCounter = nullptr;     // the receiving process's counter
    double sampleRate = 1.0;
    int32_t entryCount = 0;
    // The largest entryCount any map set: entryByCode points into entries below it only.
    int32_t usedEntryCount = 0;
    CAudioChannelEntry entries[kMaxMapEntries] = {};
    CAudioChannelEntry* entryByCode[kMaxMapEntries] = {};
    int32_t blockLength = 0;              // written by the feeder with the buffers
    CPtrArray<CAudioInputDelay> delays;
    int32_t delayCount = 0;
};

// A numbered input port of a process.
class CAudioProcessPort : public CCheckedObject {
public:
    // A process to which the port passes its channels, through a connection in the target's port.
    struct CInputTarget {
        CAudioProcessBase* targetProcess;
        int32_t dstPort;
        CAudioProcessConnection* connection;
    };

    explicit CAudioProcessPort(int32_t portKey);
    ~CAudioProcessPort() override;
    CAudioProcessPort(const CAudioProcessPort&) = delete;
    CAudioProcessPort& operator=(const CAudioProcessPort&) = delete;

    // A new connection appended to the port.
    CAudioProcessConnection* addConnection();
    // Deletes the connection (with its delay lines) when it belongs to the port; false when it does not.
    bool deleteConnection(CAudioProcessConnection* connection);

    int32_t key;
    CPtrArray<CAudioProcessConnection> connections;
    int32_t connectionCount = 0;
    CArrayStorage<CInputTarget> inputTargets;
    int32_t inputTargetCount = 0;
    // For channel i below channelCount: the entry whose buffer carries that channel in the current block.
    CAudioChannelEntry* channelSlots[kMaxPortChannels] = {};
    CAudioChannelEntry channels[kMaxPortChannels] = {};
    int32_t channelCount = 0;
    int32_t layoutVersion = 0;   // above 0: the layout changed and was not yet sent to the input targets
};

}  // namespace qel
