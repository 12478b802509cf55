#include "Core/CResourceReader.h"

#include <cstring>

#include "Core/CErrorTrace.h"
#include "Core/CFile.h"
#include "Core/CMemoryReader.h"
#include "Core/CNameMap.h"

namespace qel {

namespace {

// Made on first registration and kept until releaseResourceMap: static destruction at exit must not reach
// into the pool after it has been handed back.
CNameMap<CResourceBlock>* gResourceMap = nullptr;

[[nodiscard]] CErrorTrace* noStream(int32_t line) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString,
                           CString("@qelstr_CResourceReader_NoStream No resource has been opened."));
}

}  // namespace

void registerResourceTable(const CResourceEntry* table) {
    if (gResourceMap == nullptr) gResourceMap = new CNameMap<CResourceBlock>();
    for (const CResourceEntry* entry = table; entry->data != nullptr; ++entry) {
        uint32_t size;
        std::memcpy(&size, entry->data, 4);
        gResourceMap->getOrAdd(entry->name)->value = CResourceBlock{entry->data + 4, int32_t(size & 0x7FFFFFFFu)};
    }
}

const CResourceBlock* findResource(const CString& name) {
    if (gResourceMap == nullptr) return nullptr;
    auto* node = gResourceMap->find(name);
    return node != nullptr ? &node->value : nullptr;
}

void releaseResourceMap() {
    delete gResourceMap;
    gResourceMap = nullptr;
}

CResourceReader::~CResourceReader() { delete inner; }

CErrorTrace* CResourceReader::open(const CString& name) {
    delete inner;
    inner = nullptr;
    if (const CResourceBlock* block = findResource(name)) {
        inner = new CMemoryReaderStatic(block->bytes, block->size);
        return nullptr;
    }
    CFileReader* file = new CFileReader();
    inner = file;
    if (CErrorTrace* err = file->open(name, false)) return QEL_PASS(err);
    return nullptr;
}

const uint8_t* CResourceReader::getDirectData() { return inner != nullptr ? inner->getDirectData() : nullptr; }

CErrorTrace* CResourceReader::skip(int32_t count) {
    if (inner == nullptr) return noStream(__LINE__);
    return QEL_PASS(inner->skip(count));
}

CErrorTrace* CResourceReader::read(void* data, int32_t count) {
    if (inner == nullptr) return noStream(__LINE__);
    return QEL_PASS(inner->read(data, count));
}

CErrorTrace* CResourceReader::read(void* data, int32_t* count) {
    if (inner == nullptr) return noStream(__LINE__);
    return QEL_PASS(inner->read(data, count));
}

CErrorTrace* CResourceReader::getPosition(int64_t& position) {
    if (inner == nullptr) return noStream(__LINE__);
    return QEL_PASS(inner->getPosition(position));
}

CErrorTrace* CResourceReader::setPosition(int64_t position) {
    if (inner == nullptr) return noStream(__LINE__);
    return QEL_PASS(inner->setPosition(position));
}

CErrorTrace* CResourceReader::getSize(int64_t& size) {
    if (inner == nullptr) return noStream(__LINE__);
    return QEL_PASS(inner->getSize(size));
}

}  // namespace qel
