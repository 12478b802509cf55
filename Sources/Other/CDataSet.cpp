// Loading and saving of data sets.
#include "Other/CDataSet.h"

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CFile.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/COutputBufStream.h"

namespace qel {

CErrorTrace* CDataSet::loadResource(const CString& name) {
    CResourceReader reader;
    if (CErrorTrace* err = reader.open(name)) return QEL_PASS(err);
    if (CErrorTrace* err = read(reader)) return QEL_PASS(err);
    return nullptr;
}

CErrorTrace* CDataSet::readFromBuffer(const CByteBuffer& buffer) {
    CMemoryReader reader(buffer.data(), buffer.size());
    if (CErrorTrace* err = read(reader)) return QEL_PASS(err);
    return nullptr;
}

CErrorTrace* CDataSet::writeToBuffer(CByteBuffer& out) {
    CWriteSeqBuffer writer;
    if (CErrorTrace* err = write(writer)) return QEL_PASS(err);
    writer.getData(out);
    return nullptr;
}

CErrorTrace* CDataSet::saveFile(const CString& path) {
    CFileWriter file;
    if (CErrorTrace* err = file.open(path, false)) return QEL_PASS(err);
    // Destroyed before the file: its destructor hands over what a failed write left buffered.
    COutputBufStream buffered;
    if (CErrorTrace* err = buffered.open(&file)) return QEL_PASS(err);
    if (CErrorTrace* err = write(buffered)) return QEL_PASS(err);
    if (CErrorTrace* err = buffered.flush()) return QEL_PASS(err);
    return nullptr;
}

}  // namespace qel
