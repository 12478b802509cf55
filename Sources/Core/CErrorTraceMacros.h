// Shorthands for the error-record chain inside a source file: QEL_FAIL creates a record with a message and
// this place, QEL_PASS adds this place to a callee's record (null stays null), QEL_TRY runs an operation and
// returns its failure with this place added.
#pragma once
#include "Core/CErrorTrace.h"

#define QEL_PASS(trace) ::qel::passErrorContext((trace), QEL_SOURCE_PATH, __LINE__, ::qel::gEmptyString)
#define QEL_FAIL(...) \
    ::qel::addErrorContext(nullptr, ::qel::CString(QEL_SOURCE_PATH), __LINE__, ::qel::gEmptyString, __VA_ARGS__)
#define QEL_TRY(expr)                                             \
    do {                                                          \
        if (::qel::CErrorTrace* e_ = (expr)) return QEL_PASS(e_); \
    } while (0)
