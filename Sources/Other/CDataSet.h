// CDataSet: the base of self-contained byte records that load by name, live in memory and can be written
// back: image sets ("imgs"), fonts ("font") and the spectrum data record ("aspc"). A subclass supplies its
// type code and its record reader and writer; the base adds loading from an embedded resource (or a file
// of that name), reading from and writing to a byte buffer, and saving to a file.
//
// readFromBuffer reads through a plain memory reader (no direct data), so the data set copies what it keeps
// and never refers into the buffer afterwards; loadResource reads embedded resources in place, and data
// sets that keep pointers into them rely on the resource living for the whole run. The operations use
// their streams only for the call; a data set belongs to its owner and is read-only once shared.
#pragma once
#include <cstdint>

#include "Core/CCheckedObject.h"

namespace qel {

class CByteBuffer;
class CInputStream;
class COutputStream;
class CString;
struct CErrorTrace;

class CDataSet : public CCheckedObject {
public:
    ~CDataSet() override = default;

    // The four characters of the type code in memory order, as a u32 (makeDataTag("imgs")).
    virtual uint32_t getTypeID() const = 0;
    // Replaces the contents with a record read from the stream's current position.
    [[nodiscard]] virtual CErrorTrace* read(CInputStream& stream) = 0;
    [[nodiscard]] virtual CErrorTrace* write(COutputStream& stream) = 0;

    [[nodiscard]] CErrorTrace* loadResource(const CString& name);
    [[nodiscard]] CErrorTrace* readFromBuffer(const CByteBuffer& buffer);
    // Replaces out with the record; on failure out is left as it was.
    [[nodiscard]] CErrorTrace* writeToBuffer(CByteBuffer& out);
    // Writes the record to the file, replacing its contents (a failed write leaves a partial file).
    [[nodiscard]] CErrorTrace* saveFile(const CString& path);
};

}  // namespace qel
