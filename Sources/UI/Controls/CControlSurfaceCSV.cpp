// CSV tables of the current layer's points. "csv-table-format" chooses the columns: 1 = x and y of the xy
// parameter; 2 = the separate x, y, band width, dyn and filter-mode parameters; anything else turns both
// directions off. Rows are sorted by their first column (a frequency in Hz) both ways.
//
// A load collects every usable row before any parameter is written. A file that yields no usable row, or more
// rows than the layer can hold, leaves the layer as it was and runs the "error-csv-load" commands, as an
// unreadable file does. A save writes a temporary file beside the target and renames it over the target,
// so a failed save never damages the file that was there; the "error-csv-save" commands then get the message
// naming the file and the system's reason as "title-message".
#include <algorithm>
#include <cmath>
#include <memory>

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CFile.h"
#include "Core/CNumberText.h"
#include "Core/CSafeFileWrite.h"
#include "Core/CSystem.h"
#include "Other/CCSVTable.h"
#include "UI/CFileDialog.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CStoredItemFault.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

namespace {

constexpr int32_t kCsvTextMode = 3;  // the converter's precise form without units

struct CCsvImportRecord {
    double x = 0.0;
    CString yText;
    double y = 0.0;
    double bw = 0.0;
    double dyn = 0.0;
    CString filterModeText;
};

bool cellNumber(const CStringArray& row, int32_t column, double& out) {
    if (column >= row.count()) return false;
    bool ok = false;
    const CByteArray utf8 = row[column].toUtf8();
    out = parseDouble(reinterpret_cast<const char*>(utf8.items()), &ok);
    return ok;
}

const CString& cellText(const CStringArray& row, int32_t column) {
    static const CString empty;
    return column < row.count() ? row[column] : empty;
}

}  // namespace

CErrorTrace* CControlSurfaceEvents::onCsvLoad() {
    CFileDialogRequest request;
    request.mode = 0;
    request.fileTypes.getOrAdd(CString("csv"))->value = CString("Comma-separated values file");
    request.resultEvent = CString("on-csv-load");
    return passErrorContext(CFileDialog::instance().open(this, request), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CControlSurfaceEvents::onCsvSave() {
    CFileDialogRequest request;
    request.mode = 1;
    request.fileTypes.getOrAdd(CString("csv"))->value = CString("Comma-separated values file");
    request.resultEvent = CString("on-csv-save");
    return passErrorContext(CFileDialog::instance().open(this, request), QEL_SOURCE_PATH, __LINE__, getFullName());
}

static CString csvFileName(CEventParams* params) {
    CString name = params != nullptr ? params->getString("path") : CString();
    if (params != nullptr) name.append(params->getString("filename"));
    return name;
}

CErrorTrace* CControlSurfaceEvents::onPerformCsvSave(CEventParams* params) { return saveCsv(csvFileName(params)); }

CErrorTrace* CControlSurfaceEvents::onPerformCsvLoad(CEventParams* params) { return loadCsv(csvFileName(params)); }

CErrorTrace* CControlSurfaceEvents::saveCsv(const CString& fileName) {
    const int32_t format = getAttrInt("csv-table-format");
    if (format != 1 && format != 2) return nullptr;
    CSurfaceLayerData* l = currentLayerData();
    if (l == nullptr || l->minMaxX.resolve() == nullptr || l->minMaxY.resolve() == nullptr) return nullptr;
    CCSVTable table;
    for (int32_t i = 0; i < l->pointCount; ++i) {
        CStringArray& row = table.addRow();
        if (format == 2) {
            CUIParam* columns[5] = {l->paramX, l->paramY, l->paramBw, l->paramDyn, l->paramFilterMode};
            for (int32_t c = 0; c < 5; ++c) {
                if (columns[c] == nullptr) continue;
                while (row.count() <= c) row.add(CString());
                columns[c]->getValueText(i, row[c], kCsvTextMode, -1, 0);
            }
        } else if (l->paramXY != nullptr) {
            row.add(CString());
            row.add(CString());
            l->paramXY->getValueText(i, row[0], kCsvTextMode, -1, 0);
            l->paramXY->getValueText(i, row[1], kCsvTextMode, -1, 1);
        }
    }
    table.sortByColumn(0, true);
    // A chosen file that is a link stays one: the file it leads to is replaced.
    CString target, reason;
    CErrorTrace* failure = findWriteTarget(fileName, target, reason) ? nullptr : QEL_FAIL("link not followed");
    // The file the user is told of: the link itself when it was not followed, else the file it leads to.
    const CString told = failure != nullptr ? fileName : target;
    const CString temporary(target, ".writing");
    if (failure == nullptr) {
        CFileWriter writer;
        failure = writer.open(temporary, false);
        if (failure == nullptr) {
            table.write(writer);
            failure = writer.close();
        }
        if (failure != nullptr)
            reason = writeErrorText(writer.getSystemError());
    }
    int renameError = 0;
    if (failure == nullptr && !CSystem::renameFile(temporary, target, &renameError)) {
        failure = QEL_FAIL("rename failed");
        reason = systemErrorText(renameError);
    }
    if (failure != nullptr) {
        freeErrorTrace(failure);
        CSystem::removeFile(temporary);
        CEventParams params;
        const CString message = CStoredItemFault::describeFileWriteError(told, reason);
        params.getOrAdd(CString("title-message"))->value.setString(message);
        return passErrorContext(runCommand(CString("error-csv-save"), &params), QEL_SOURCE_PATH, __LINE__,
                                getFullName());
    }
    return nullptr;
}

CErrorTrace* CControlSurfaceEvents::loadCsv(const CString& fileName) {
    const int32_t format = getAttrInt("csv-table-format");
    if (format != 1 && format != 2) return nullptr;
    CSurfaceLayerData* l = currentLayerData();
    if (l == nullptr) return nullptr;
    auto refuse = [this]() {
        return passErrorContext(runCommand(CString("error-csv-load"), nullptr), QEL_SOURCE_PATH, __LINE__,
                                getFullName());
    };
    CCSVTable table;
    if (CErrorTrace* error = table.readFile(fileName)) {
        freeErrorTrace(error);
        return refuse();
    }
    // Rows of the file itself that make a point; the completion rows added below do not count.
    int32_t fileRows = 0;
    for (int32_t r = 0; r < table.getRowCount(); ++r) {
        double x = 0.0;
        const CStringArray& row = table.getRow(r);
        if (row.count() >= 2 && cellNumber(row, 0, x) && x >= (format == 1 ? 19.9 : 20.0) &&
            x <= (format == 1 ? 20000.1 : 96000.0))
            ++fileRows;
    }
    if (format == 1) {
        bool near20 = false, near20k = false;
        for (int32_t r = 0; r < table.getRowCount(); ++r) {
            double x = 0.0;
            if (!cellNumber(table.getRow(r), 0, x) || !(x > 19.99 && x < 20000.01)) continue;
            near20 = near20 || std::fabs(x - 20.0) <= 0.01;
            near20k = near20k || std::fabs(x - 20000.0) <= 0.01;
        }
        if (!near20) {
            CStringArray& row = table.addRow();
            row.add(CString("20.0"));
            row.add(CString("0.0"));
        }
        if (!near20k) {
            CStringArray& row = table.addRow();
            row.add(CString("20000.0"));
            row.add(CString("0.0"));
        }
    }
    table.sortByColumn(0, true);

    std::vector<std::unique_ptr<CCsvImportRecord>> records;
    for (int32_t r = 0; r < table.getRowCount(); ++r) {
        const CStringArray& row = table.getRow(r);
        double x = 0.0;
        if (row.count() < 2 || !cellNumber(row, 0, x)) continue;
        if (format == 1) {
            if (std::fabs(x - 20.0) <= 0.1) x = 20.0;
            else if (std::fabs(x - 20000.0) <= 0.1) x = 20000.0;
            if (x < 20.0 || x > 20000.0) continue;
            for (size_t k = records.size(); k-- > 0;)
                if (std::fabs(records[k]->x - x) <= 0.1) records.erase(records.begin() + static_cast<std::ptrdiff_t>(k));
            auto record = std::make_unique<CCsvImportRecord>();
            record->x = x;
            record->yText = row[1];
            records.push_back(std::move(record));
        } else {
            double y = 0.0, bw = 0.0;
            if (x < 20.0 || x > 96000.0 || row.count() < 3 || !cellNumber(row, 1, y) || !cellNumber(row, 2, bw))
                continue;
            auto record = std::make_unique<CCsvImportRecord>();
            record->x = x;
            record->y = y;
            record->bw = bw;
            if (row.count() < 4) {
                double d = 0.0;
                if (l->paramDyn != nullptr) {
                    CString text;
                    l->paramDyn->getDefaultText(text, 0, 0, kCsvTextMode);
                    const CByteArray utf8 = text.toUtf8();
                    bool ok = false;
                    d = parseDouble(reinterpret_cast<const char*>(utf8.items()), &ok);
                    if (!ok) d = 0.0;
                }
                record->dyn = d;
            } else if (!cellNumber(row, 3, record->dyn)) {
                record->dyn = 0.0;
            }
            record->filterModeText = row.count() < 5 ? CString("Peaking") : cellText(row, 4);
            records.push_back(std::move(record));
        }
    }
    const int32_t n = static_cast<int32_t>(records.size());
    const int32_t largest = l->paramCount != nullptr ? roundToInt32(l->paramCount->getMaxValue(0)) : n;
    if (fileRows == 0 || n == 0 || n > largest) return refuse();

    if (CErrorTrace* error = setFreeformDrawing(currentLayer, false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    std::vector<CUIParam*> targets;
    if (format == 1) {
        if (l->paramXY != nullptr) targets.push_back(l->paramXY);
    } else {
        for (CUIParam* p : {l->paramX, l->paramY, l->paramBw, l->paramDyn, l->paramFilterMode})
            if (p != nullptr) targets.push_back(p);
    }
    for (CUIParam* p : targets) changeGroup.add(p);
    if (l->paramCount != nullptr) {
        CUIParamValue v;
        v[0] = n;
        l->paramCount->setValue(0, -1, v);
    }
    std::vector<CUIParamValue> values(static_cast<size_t>(n));
    for (CUIParam* p : targets) {
        CParamBridge* bridge = p->getBridge();
        for (int32_t k = 0; k < n; ++k) {
            const CCsvImportRecord& r = *records[static_cast<size_t>(k)];
            CUIParamValue& v = values[static_cast<size_t>(k)];
            v = CUIParamValue();
            if (bridge == nullptr) continue;
            if (p == l->paramXY) {
                v[0] = bridge->displayToNormalized(0, r.x);
                v[1] = bridge->valueToNormalized(1, bridge->textToValue(r.yText, 1));
            } else if (p == l->paramFilterMode) {
                v[0] = bridge->valueToNormalized(0, bridge->textToValue(r.filterModeText, 0));
            } else {
                const double d = p == l->paramX ? r.x : p == l->paramY ? r.y : p == l->paramBw ? r.bw : r.dyn;
                v[0] = bridge->displayToNormalized(0, d);
            }
        }
        // Without a count parameter the elements are the points: the list takes exactly the loaded rows,
        // so no point of the previous list survives past them.
        p->setNormalizedElements(0, n, values.data(), l->paramCount == nullptr, -1);
    }
    changeGroup.commit(CString("CSV file load"));
    return nullptr;
}

}  // namespace qel
