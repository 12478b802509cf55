// The character readers and the line reader over them.
#include "Other/CTextReaderLine.h"

#include <cstring>

#include "Core/CErrorTrace.h"
#include "Core/CString.h"
#include "Core/CUtf8.h"

namespace qel {

CErrorTrace* CTextReaderLine::CCharReader::refill() {
    if (left > 0 && position > 0) std::memmove(buffer, buffer + position, size_t(left));
    position = 0;
    int32_t count = bufferSize - left;
    if (count <= 0) return nullptr;
    if (CErrorTrace* err = stream->read(buffer + left, &count)) return QEL_PASS(err);
    left += count;
    return nullptr;
}

CErrorTrace* CTextReaderLine::CCharReaderASCII::getChar(int32_t& code) {
    if (left < 1) {
        if (CErrorTrace* err = refill()) return QEL_PASS(err);
        if (left < 1) {
            code = 0;
            return nullptr;
        }
    }
    code = buffer[position];
    ++position;
    --left;
    return nullptr;
}

CErrorTrace* CTextReaderLine::CCharReader16::getChar(int32_t& code) {
    if (left < 2) {
        if (CErrorTrace* err = refill()) return QEL_PASS(err);
        if (left < 2) {
            code = 0;
            return nullptr;
        }
    }
    code = int32_t(buffer[position]) | int32_t(buffer[position + 1]) << 8;
    position += 2;
    left -= 2;
    return nullptr;
}

CErrorTrace* CTextReaderLine::CCharReader32::getChar(int32_t& code) {
    if (left < 4) {
        if (CErrorTrace* err = refill()) return QEL_PASS(err);
        if (left < 4) {
            code = 0;
            return nullptr;
        }
    }
    uint32_t v;
    std::memcpy(&v, buffer + position, 4);
    code = int32_t(v);
    position += 4;
    left -= 4;
    return nullptr;
}

int32_t CTextReaderLine::CCharReaderUTF8::decode() {
    while (left > 0) {
        int32_t length;
        uint32_t value;
        if (!utf8Lead(buffer[position], length, value)) {
            ++position;  // not a lead byte: skipped
            --left;
            continue;
        }
        if (length > left) return 0;
        for (int32_t i = 1; i < length; ++i) value = value << 6 | (buffer[position + i] & 0x3F);
        position += length;
        left -= length;
        return value == 0 ? 0 : int32_t(utf8Storable(value));
    }
    return 0;
}

CErrorTrace* CTextReaderLine::CCharReaderUTF8::getChar(int32_t& code) {
    code = decode();
    if (code == 0) {
        if (CErrorTrace* err = refill()) return QEL_PASS(err);
        code = decode();
    }
    return nullptr;
}

template <typename TCharReader>
void CTextReaderLine::CLineReader<TCharReader>::attach(CInputStream* input, uint8_t* bytes, int32_t size) {
    this->stream = input;
    this->buffer = bytes;
    this->bufferSize = size;
    this->position = 0;
    this->left = 0;
}

template <typename TCharReader>
CErrorTrace* CTextReaderLine::CLineReader<TCharReader>::readLine(CString& out, int32_t& endCode) {
    // Characters are gathered first and the string is made once, narrow unless a code needs more.
    CIntArray codes;
    int32_t count = 0;
    bool wide = false;
    for (;;) {
        int32_t code;
        if (CErrorTrace* err = this->getChar(code)) return QEL_PASS(err);
        if (code == 13) continue;
        if (code == 10 || code == 0) {
            endCode = code;
            break;
        }
        if (code < 0 || code > 255) wide = true;
        codes.add(count, code);
    }
    out = "";
    if (wide) {
        out.makeWide(0);
        out.resize(count, false);
        for (int32_t i = 0; i < count; ++i) out.wideText()[i] = char32_t(uint32_t(codes[i]));
    } else {
        out.resize(count, false);
        for (int32_t i = 0; i < count; ++i) out.narrowText()[i] = char(codes[i]);
    }
    return nullptr;
}

template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReaderUTF8>;
template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReaderASCII>;
template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReader16>;
template class CTextReaderLine::CLineReader<CTextReaderLine::CCharReader32>;

CTextReaderLine::~CTextReaderLine() { delete lineReader; }

CErrorTrace* CTextReaderLine::open(const CString& fileName, int32_t newEncoding, int32_t size) {
    if (newEncoding != encoding || lineReader == nullptr) {
        CLineReaderBase* reader;
        switch (newEncoding) {
            case 0: reader = new CLineReaderUTF8; break;
            case 1: reader = new CLineReaderASCII; break;
            case 2: reader = new CLineReader16; break;
            default: reader = new CLineReader32; break;
        }
        delete lineReader;
        lineReader = reader;
        encoding = newEncoding;
    }
    if (size < 4) size = 4;  // room for the widest character
    buffer.setCapacity(size);
    bufferSize = size;
    if (CErrorTrace* err = file.open(fileName, false)) return QEL_PASS(err);
    lineReader->attach(&file, buffer.items(), bufferSize);
    return nullptr;
}

}  // namespace qel
