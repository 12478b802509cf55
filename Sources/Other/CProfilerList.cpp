// The profiler list: reading the shared list file under its lock, new ids, and rewriting it in place.
#include "Other/CProfilerList.h"

#include "Core/CErrorTraceMacros.h"
#include "Core/CFile.h"
#include "Core/CTextReader.h"
#include "Other/CTextWriter.h"


namespace qel {

CProfilerList::CProfilerList() : path(kDefaultPath) {}

CProfilerList::~CProfilerList() { delete file; }

void CProfilerList::add(const CString& name, int32_t id) {
    auto* node = nameIds.getOrAdd(name);
    node->value = id;
    idNames.getOrAdd(id)->value = &node->key;
    if (id > maxId) maxId = id;
}

CErrorTrace* CProfilerList::open(int32_t waitMs) {
    idNames.clear();
    nameIds.clear();
    maxId = -1;
    delete file;
    file = new CFileReader;
    QEL_TRY(file->open(path, true));
    bool locked = false;
    QEL_TRY(file->lock(locked, waitMs, 10));
    if (!locked) {
        QEL_TRY(file->close());
        delete file;
        file = nullptr;
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CProfilerList_open File was not locked."));
    }
    CTextReader reader;
    QEL_TRY(reader.open(*file, false, CTextReader::kUtf8));
    reader.setSkipLineFeeds(false);
    CString field, name;
    int32_t fieldIndex = 0, id = 0;
    for (;;) {
        const char32_t c = reader.readRawChar();
        if (c != ';' && c != 10 && c != 0) {
            appendCodePoint(field, c);
            continue;
        }
        if (!field.isEmpty() || c == ';') {
            if (fieldIndex == 0) id = field.toInt(0);
            else if (fieldIndex == 1) name = field;
            ++fieldIndex;
        }
        field = "";
        if (c == ';') continue;
        if (fieldIndex > 0) add(name, id);
        fieldIndex = 0;
        name = "";
        if (c == 0) break;
    }
    if (waitMs < 0) {
        QEL_TRY(file->close());
        delete file;
        file = nullptr;
    }
    return nullptr;
}

int32_t CProfilerList::getId(const CString& name) {
    if (auto* node = nameIds.find(name)) return node->value;
    add(name, maxId + 1);
    return maxId;
}

CErrorTrace* CProfilerList::write() {
    CTextWriter writer;
    writer.lineEnd = "\n";
    if (file != nullptr) QEL_TRY(writer.openInherited(*file));
    else QEL_TRY(writer.open(path));
    for (auto it = idNames.begin(); it != idNames.end(); ++it) {
        CString line(static_cast<long long>((*it).key));
        line.append(CString(";"));
        line.append(*(*it).value);
        QEL_TRY(writer.writeLine(line, true));
    }
    QEL_TRY(writer.close(true));
    return nullptr;
}

}  // namespace qel
