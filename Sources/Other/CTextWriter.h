// CTextWriter: writes a text file line by line as UTF-8 through a 32 KB buffer. Narrow text is taken as
// code points 0 to 255, wide text as 32-bit code points; each line may be followed by lineEnd (a line feed
// by default). The file is opened by path (created or emptied), or taken over from another file object that
// has it open and possibly locked (openInherited), so a list read under a lock can be rewritten in place.
// close(true) cuts the file where the writing ended and releases the descriptor and its lock.
//
// One thread uses a writer. Destruction flushes what is buffered (a failure is logged) and closes the file.
#pragma once
#include "Core/CFile.h"
#include "Core/CString.h"
#include "Other/COutputBufStream.h"

namespace qel {

class CTextWriter {
public:
    CTextWriter();
    ~CTextWriter();
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;

    [[nodiscard]] CErrorTrace* open(const CString& path);
    // Takes over other's open, writable descriptor (other is left closed) and writes from the file's start.
    [[nodiscard]] CErrorTrace* openInherited(CFileBase& other);
    [[nodiscard]] CErrorTrace* writeLine(const CString& text, bool addLineEnd);
    [[nodiscard]] CErrorTrace* flush();
    // Flushes, cuts the file at the current position when truncate is set, and closes it.
    [[nodiscard]] CErrorTrace* close(bool truncate);

    CString lineEnd;

private:
    [[nodiscard]] CErrorTrace* writeText(const CString& text);

    CFileWriter writer;
    COutputBufStream buffer;
};

}  // namespace qel
