// The messages of the audio-UI channel: every request from an editor's interface client to the audio-side
// interface base, and every update back, is one flat run of bytes: the message name as a string (u32 byte
// count, then UTF-8), then the fields in the order the message defines, with no header, padding or
// trailer. Numbers are in the machine's little-endian order (the bytes never leave the process).
//
// CParamInterfaceMessage builds one message in a CWriteSeqBuffer (on the stack, 1024 bytes inline, so a
// short message costs no allocation); a failed write is logged and building goes on, so a message is sent
// with what could be written. CParamInterfaceReader is the reader an endpoint owns: the connector points
// it at each incoming message in turn; it owns no bytes.
//
// Identifiers: a client makes its listen ids and undo ids as counter + (client id << 16) + 1, so the base
// routes every answer about an id to client id >> 16 without remembering who asked; -1 names all clients.
//
// Threads: a message and a reader belong to the thread that uses them; nothing here locks.
#pragma once
#include <cstdint>

#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

// Send target naming every connected client.
inline constexpr int32_t kAllInterfaceClients = -1;

// The id that a client's counter of one kind gives next.
constexpr int32_t makeInterfaceId(int32_t counter, int32_t clientId) {
    return static_cast<int32_t>(static_cast<uint32_t>(counter) + (static_cast<uint32_t>(clientId) << 16) + 1u);
}
// The client an id belongs to (arithmetic shift).
constexpr int32_t interfaceIdClient(int32_t id) { return id >> 16; }

class CParamInterfaceMessage {
public:
    explicit CParamInterfaceMessage(const char* name) { addString(CString(name)); }
    CParamInterfaceMessage(const CParamInterfaceMessage&) = delete;
    CParamInterfaceMessage& operator=(const CParamInterfaceMessage&) = delete;

    void addInt(int32_t value) { logWrite(buffer.write(&value, 4)); }
    void addFlag(bool value) { addInt(value ? 1 : 0); }
    void addDouble(double value) { logWrite(buffer.write(&value, 8)); }
    void addString(const CString& text) { logWrite(buffer.writeString(text)); }
    // A record written by its own save operation onto the message.
    COutputStream& stream() { return buffer; }
    // Logs and frees a failed write; building goes on.
    static void logWrite(CErrorTrace* error);

    int32_t size() const { return buffer.getSize(); }
    // Moves the built bytes into one block (the message is empty afterwards).
    void takeBytes(CByteBuffer& out) { buffer.getData(out); }
    const CWriteSeqBuffer& bytes() const { return buffer; }

private:
    CWriteSeqBuffer buffer;
};

// The reader of an endpoint's incoming messages, pointed at each message by the connector.
class CParamInterfaceReader : public CMemoryReader {
public:
    CParamInterfaceReader() : CMemoryReader(nullptr, 0) {}
    void point(const void* bytes, int32_t byteCount, int32_t startPosition) {
        data = static_cast<const uint8_t*>(bytes);
        size = byteCount < 0 ? 0 : byteCount;
        position = startPosition < 0 ? 0 : startPosition > size ? size : startPosition;
    }
    int32_t getPos() const { return position; }
    int32_t getByteSize() const { return size; }
    const uint8_t* getBytes() const { return data; }
};

// Field readers: the value, or the stream's error with this place added.
[[nodiscard]] CErrorTrace* readMessageInt(CInputStream& in, int32_t& value);
[[nodiscard]] CErrorTrace* readMessageDouble(CInputStream& in, double& value);
[[nodiscard]] CErrorTrace* readMessageString(CInputStream& in, CString& value);

}  // namespace qel
