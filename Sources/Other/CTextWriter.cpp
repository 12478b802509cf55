// The line-oriented UTF-8 text file writer.
#include "Other/CTextWriter.h"

#include "Core/CErrorTraceMacros.h"


namespace qel {

CTextWriter::CTextWriter() : lineEnd("\n") {}

CTextWriter::~CTextWriter() {
    if (CErrorTrace* e = flush()) {
        logErrorTrace(e);
        freeErrorTrace(e);
    }
}

CErrorTrace* CTextWriter::open(const CString& path) {
    QEL_TRY(flush());
    QEL_TRY(writer.open(path, false));
    QEL_TRY(buffer.open(&writer));
    return nullptr;
}

CErrorTrace* CTextWriter::openInherited(CFileBase& other) {
    QEL_TRY(flush());
    QEL_TRY(writer.inherit(other));
    QEL_TRY(buffer.open(&writer));
    return nullptr;
}

CErrorTrace* CTextWriter::writeText(const CString& text) {
    if (text.isWide) QEL_TRY(buffer.writeTextWide(text.wideText(), false));
    else QEL_TRY(buffer.writeTextNarrow(text.narrowText(), false));
    return nullptr;
}

CErrorTrace* CTextWriter::writeLine(const CString& text, bool addLineEnd) {
    QEL_TRY(writeText(text));
    if (addLineEnd) QEL_TRY(writeText(lineEnd));
    return nullptr;
}

CErrorTrace* CTextWriter::flush() {
    QEL_TRY(buffer.flush());
    return nullptr;
}

CErrorTrace* CTextWriter::close(bool truncate) {
    QEL_TRY(flush());
    if (truncate) QEL_TRY(writer.truncate());
    QEL_TRY(writer.close());
    return nullptr;
}

}  // namespace qel
