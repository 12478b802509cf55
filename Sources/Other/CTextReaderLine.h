// CTextReaderLine: reads a text file line by line through a byte buffer, decoding characters with one of
// four character readers: 0 UTF-8, 1 single bytes (code 0..255), 2 little-endian 16-bit units (surrogates
// not combined), any other value little-endian 32-bit units. No byte-order mark is detected.
//
// A line ends at LF or at the end of the input (a character code 0, which also ends the text); CR is dropped
// wherever it occurs. The end code tells which: 10 for LF, 0 for the end. The buffer is refilled with one
// counted file read whenever a character does not fit in the bytes left.
//
// Used on the stack by one thread; each `open` replaces the file (and the line reader when the encoding
// changes). Costs: one file read per buffer of input, no allocation per character.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CFile.h"

namespace qel {

class CString;
class CInputStream;
struct CErrorTrace;

class CTextReaderLine {
public:
    class CLineReaderBase : public CCheckedObject {
    public:
        ~CLineReaderBase() override = default;
        // Reads from the start of a buffer of size bytes, holding nothing yet.
        virtual void attach(CInputStream* stream, uint8_t* buffer, int32_t size) = 0;
        [[nodiscard]] virtual CErrorTrace* readLine(CString& out, int32_t& endCode) = 0;
    };

    // State shared by the character readers: the stream, the buffer, the read position and the bytes left.
    class CCharReader {
    protected:
        // Moves the unread bytes to the buffer's start and fills the rest with one counted read.
        [[nodiscard]] CErrorTrace* refill();

        CInputStream* stream = nullptr;
        uint8_t* buffer = nullptr;
        int32_t bufferSize = 0;
        int32_t position = 0;
        int32_t left = 0;
    };
    class CCharReaderASCII : public CCharReader {
    protected:
        [[nodiscard]] CErrorTrace* getChar(int32_t& code);
    };
    class CCharReader16 : public CCharReader {
    protected:
        [[nodiscard]] CErrorTrace* getChar(int32_t& code);
    };
    class CCharReader32 : public CCharReader {
    protected:
        [[nodiscard]] CErrorTrace* getChar(int32_t& code);
    };
    class CCharReaderUTF8 : public CCharReader {
    protected:
        [[nodiscard]] CErrorTrace* getChar(int32_t& code);

    private:
        // One decoding attempt over the bytes left: the code, or 0 when none fits.
        int32_t decode();
    };

    template <typename TCharReader>
    class CLineReader final : public CLineReaderBase, public TCharReader {
    public:
        void attach(CInputStream* input, uint8_t* bytes, int32_t size) override;
        [[nodiscard]] CErrorTrace* readLine(CString& out, int32_t& endCode) override;
    };
    using CLineReaderUTF8 = CLineReader<CCharReaderUTF8>;
    using CLineReaderASCII = CLineReader<CCharReaderASCII>;
    using CLineReader16 = CLineReader<CCharReader16>;
    using CLineReader32 = CLineReader<CCharReader32>;

    CTextReaderLine() = default;
    ~CTextReaderLine();
    CTextReaderLine(const CTextReaderLine&) = delete;
    CTextReaderLine& operator=(const CTextReaderLine&) = delete;

    [[nodiscard]] CErrorTrace* open(const CString& fileName, int32_t newEncoding, int32_t size);
    // Reads one line (see the class comment). Only after a successful open.
    [[nodiscard]] CErrorTrace* readLine(CString& out, int32_t& endCode) { return lineReader->readLine(out, endCode); }

    int32_t encoding = -1;
    CByteArray buffer;
    int32_t bufferSize = 0;
    CFileReader file;
    CLineReaderBase* lineReader = nullptr;
};

}  // namespace qel
