// Compiled schemes: decoding the string table, loading a scheme into a root object and the node builder
// that creates, configures and initialises each object of the tree in build order.
#include "Core/CSchemeData.h"

#include <climits>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CObject.h"
#include "Core/CObjectTemplate.h"
#include "Core/CResourceReader.h"
#include "Core/CStream.h"
#include "Platform/CMonotonicClock.h"

namespace qel {

namespace {

uint64_t gModuleStartNanos = platform::monotonicNanos();

// Nesting deeper than this is refused, so that damaged data cannot run the builder off the stack; real
// schemes nest a few dozen levels at most.
constexpr int32_t kMaxNodeDepth = 200;
thread_local int32_t tNodeDepth = 0;

struct CNodeDepthGuard {
    CNodeDepthGuard() { ++tNodeDepth; }
    ~CNodeDepthGuard() { --tNodeDepth; }
};

[[nodiscard]] CErrorTrace* damagedData(const CString& context, const char* what, int32_t position) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, context,
                           CString("@qelstr_CObject_buildNode_DamagedData Compiled scheme data is damaged: %1 "
                                   "at byte %2."),
                           CString(what), CString(position));
}

uint32_t readLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Decodes the N strings of a block of `blockSize` bytes (offset table first) into the table.
[[nodiscard]] CErrorTrace* decodeStrings(CSchemeStringTable& table, const uint8_t* block, uint32_t count, uint32_t blockSize) {
    if (count > kMaxSchemeStrings || uint64_t(count) * 4 > blockSize)
        return damagedData(gEmptyString, "string count beyond the string block", 0);
    table.strings.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = readLE32(block + 4 * i);
        if (offset < count * 4 || offset >= blockSize) {
            table.strings.clear();
            return damagedData(gEmptyString, "string offset outside the string block", int32_t(8 + 4 * i));
        }
        const void* zero = std::memchr(block + offset, 0, blockSize - offset);
        if (zero == nullptr) {
            table.strings.clear();
            return damagedData(gEmptyString, "unterminated string", int32_t(8 + offset));
        }
        const int32_t length = int32_t(static_cast<const uint8_t*>(zero) - (block + offset));
        table.strings.addNew().assignUtf8(reinterpret_cast<const char*>(block + offset), length);
    }
    table.stringCount = int32_t(count);
    return nullptr;
}

}  // namespace

uint64_t getModuleStartNanos() { return gModuleStartNanos; }
void setModuleStartNanos(uint64_t nanos) { gModuleStartNanos = nanos; }

const CString* schemeString(const CSchemeStringTable& table, uint32_t index) {
    if (index >= uint32_t(table.strings.count())) return nullptr;
    return &table.strings[int32_t(index)];
}

[[nodiscard]] CErrorTrace* decodeSchemeStrings(CSchemeStringTable& table, const uint8_t* data, int32_t size, bool borrow,
                                 int32_t& nodesOffset) {
    if (size < 8) return damagedData(gEmptyString, "no string table header", 0);
    const uint32_t count = readLE32(data);
    const uint32_t blockSize = readLE32(data + 4);
    if (blockSize > uint32_t(size - 8)) return damagedData(gEmptyString, "string block beyond the data", 4);
    const uint8_t* block = data + 8;
    if (!borrow) {
        auto* copy = static_cast<uint8_t*>(poolAllocate(blockSize > 0 ? blockSize : 1));
        std::memcpy(copy, block, blockSize);
        block = copy;
    }
    table.block = block;
    table.isBorrowed = borrow;
    if (CErrorTrace* error = decodeStrings(table, block, count, blockSize)) return error;
    nodesOffset = int32_t(8 + blockSize);
    return nullptr;
}

[[nodiscard]] CErrorTrace* readSchemeStrings(CSchemeStringTable& table, CInputStream& in, int64_t available) {
    uint32_t count = 0;
    uint32_t blockSize = 0;
    if (CErrorTrace* error = in.read(&count, 4)) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, {});
    if (CErrorTrace* error = in.read(&blockSize, 4))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, {});
    // The counts are stored little-endian; this framework only runs on little-endian machines.
    if (int64_t(blockSize) > available - 8) return damagedData(gEmptyString, "string block beyond the data", 4);
    auto* block = static_cast<uint8_t*>(poolAllocate(blockSize > 0 ? blockSize : 1));
    table.block = block;
    table.isBorrowed = false;
    if (CErrorTrace* error = in.read(block, int32_t(blockSize)))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, {});
    return decodeStrings(table, block, count, blockSize);
}

// --- Loading ---

CErrorTrace* CObject::loadXMLData(const CString& resourceName, bool initialise) {
    const uint64_t started = platform::monotonicNanos();
    const CString context = getFullName();
    CResourceReader reader;
    if (CErrorTrace* error = reader.open(resourceName))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, context);

    auto* table = new CSchemeStringTable();
    CByteBuffer nodes;  // the node bytes of a scheme read from a file
    CErrorTrace* error = nullptr;
    int64_t position = 0;
    int64_t size = 0;
    if (const uint8_t* direct = reader.getDirectData()) {
        // Embedded: strings and template bodies stay in the resource's memory.
        if ((error = reader.getPosition(position)) == nullptr && (error = reader.getSize(size)) == nullptr) {
            const int32_t available = int32_t(size - position);
            int32_t nodesOffset = 0;
            error = decodeSchemeStrings(*table, direct, available, true, nodesOffset);
            if (error == nullptr) {
                CSchemeCursor cursor(direct + nodesOffset, available - nodesOffset);
                error = buildNode(this, cursor, table, true, initialise, true, false, false);
            }
        }
    } else if ((error = reader.getSize(size)) == nullptr) {
        error = readSchemeStrings(*table, reader, size);
        if (error == nullptr) error = reader.getPosition(position);
        if (error == nullptr && size - position > INT32_MAX)
            error = damagedData(gEmptyString, "scheme file too large", 0);
        if (error == nullptr) {
            nodes.setSize(int32_t(size - position));
            error = reader.read(nodes.data(), nodes.size());
        }
        if (error == nullptr) {
            CSchemeCursor cursor(nodes.data(), nodes.size());
            error = buildNode(this, cursor, table, false, initialise, true, false, false);
        }
    }
    table->release();
    if (error != nullptr) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, context);

    const uint64_t finished = platform::monotonicNanos();
    const CString narrowName = resourceName.narrowed();
    const CString narrowContext = getFullName().narrowed();
    const double loadSeconds = double(finished - started) * 1e-9;
    const double sinceStart = double(finished - getModuleStartNanos()) * 1e-9;
    if (narrowContext.isEmpty())
        writeLogLinef("loadXMLData \"%s\" init time: %.4f s @ %.4f s", narrowName.narrowText(), loadSeconds,
                      sinceStart);
    else
        writeLogLinef("loadXMLData \"%s\" init time: %.4f s @ %.4f s // %s", narrowName.narrowText(),
                      loadSeconds, sinceStart, narrowContext.narrowText());
    return nullptr;
}

// --- The node builder ---

CErrorTrace* CObject::buildNode(CObject* object, CSchemeCursor& cursor, CSchemeStringTable* table,
                                bool inMemory, bool initialise, bool skipWord, bool skipAttrs,
                                bool skipChildren) {
    const CString& context = object->getFullName();
    if (tNodeDepth >= kMaxNodeDepth) return damagedData(context, "nodes nested too deeply", cursor.position());
    CNodeDepthGuard depth;

    uint8_t flag = 0;
    if (skipWord && !cursor.skip(4)) return damagedData(context, "truncated node", cursor.position());
    if (!cursor.readU8(flag)) return damagedData(context, "truncated node", cursor.position());

    if (flag != 0) {
        // A template definition: keep the body for later instances, build nothing of it now.
        uint16_t tagIndex = 0;
        uint32_t length = 0;
        if (!cursor.readU16(tagIndex) || !cursor.readU32(length))
            return damagedData(context, "truncated template", cursor.position());
        const CString* rootTag = schemeString(*table, tagIndex);
        if (rootTag == nullptr) return damagedData(context, "string index out of range", cursor.position() - 6);
        if (length < 4 || length > uint32_t(cursor.remaining()))
            return damagedData(context, "template body beyond the data", cursor.position() - 4);
        auto* data = new CObjectTemplateData();
        object->setTemplateData(data);
        data->setStrings(table);
        data->rootTag = *rootTag;
        data->bodySize = int32_t(length);
        if (inMemory) {
            data->body = cursor.here();
            data->bodyIsReference = true;
        } else {
            data->bodyCopy.setSize(int32_t(length));
            std::memcpy(data->bodyCopy.data(), cursor.here(), length);
            data->body = data->bodyCopy.data();
        }
        cursor.skip(length);
        if (CErrorTrace* error = object->buildChilds())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, context);
        if (CErrorTrace* error = object->initChilds())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, context);
        object->initState = 4;
        return nullptr;
    }

    uint16_t attrCount = 0;
    if (!cursor.readU16(attrCount)) return damagedData(context, "truncated attribute count", cursor.position());
    if (skipAttrs) {
        if (!cursor.skip(4u * attrCount)) return damagedData(context, "truncated attributes", cursor.position());
    } else {
        for (uint16_t i = 0; i < attrCount; ++i) {
            uint16_t nameIndex = 0;
            uint16_t valueIndex = 0;
            if (!cursor.readU16(nameIndex) || !cursor.readU16(valueIndex))
                return damagedData(context, "truncated attributes", cursor.position());
            const CString* name = schemeString(*table, nameIndex);
            const CString* value = schemeString(*table, valueIndex);
            if (name == nullptr || value == nullptr)
                return damagedData(context, "string index out of range", cursor.position() - 4);
            // Empty and "false" read back as the default anyway; not storing them saves many records.
            if (value->isEmpty() || *value == "false") continue;
            if (CErrorTrace* error = object->setAttrString(*name, *value, false))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, context);
        }
    }
    if (initialise) {
        if (CErrorTrace* error = object->init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, context);
        if (CErrorTrace* error = object->buildChilds())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, context);
    }
    if (!skipChildren) {
        uint16_t childCount = 0;
        if (!cursor.readU16(childCount)) return damagedData(context, "truncated child count", cursor.position());
        for (uint16_t i = 0; i < childCount; ++i) {
            uint16_t tagIndex = 0;
            uint16_t nameIndex = 0;
            if (!cursor.readU16(tagIndex) || !cursor.readU16(nameIndex))
                return damagedData(context, "truncated child entry", cursor.position());
            const CString* tag = schemeString(*table, tagIndex);
            const CString* name = schemeString(*table, nameIndex);
            if (tag == nullptr || name == nullptr)
                return damagedData(context, "string index out of range", cursor.position() - 4);
            CObject* child = nullptr;
            if (CErrorTrace* error = object->addChild(child, *tag, *name, false))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, context);
            if (CErrorTrace* error = buildNode(child, cursor, table, inMemory, true, false, false, false)) {
                child->destroy();
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, context);
            }
            if (child->templateData != nullptr) object->registerTemplate(child);
        }
    }
    if (initialise) {
        if (CErrorTrace* error = object->initChilds())
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, context);
        object->initState = 4;
    }
    return nullptr;
}

}  // namespace qel
