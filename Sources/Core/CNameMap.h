// String-keyed maps: CNameMap<V> keyed by CString in CString::compare order, and its kinds CStringMap (text
// values), CAttrMap (attribute values), CHandlerMap (event-handler entries of a class meta), plus the
// integer-keyed CIntStringMap. All are CTreeMap (CTreeMap.h): one pooled node per key, getOrAdd returning the
// node, ascending walk, deep copy, release of keys and values with the map.
//
// A key may be sought as a CString or as a C string; a C string is compared byte by byte against narrow keys
// and unit by unit against wide ones, and an inserted C-string key is stored as a narrow CString.
#pragma once
#include "Core/CString.h"
#include "Core/CTreeMap.h"

namespace qel {

// Order of a stored key against a C string, consistent with CString::compare.
int compareKeyWithCString(const CString& stored, const char* sought);

template <>
struct CTreeKeyOrder<CString> {
  static int compare(const CString& stored, const CString& sought) { return stored.compare(sought); }
  static int compare(const CString& stored, const char* sought) { return compareKeyWithCString(stored, sought); }
};

template <typename V>
using CNameMap = CTreeMap<CString, V>;

using CStringMap = CNameMap<CString>;
using CIntStringMap = CIntMap<CString>;

// Maps whose value types belong to the object model; they become usable where those types are complete.
class CAttrValue;
struct CEventHandlerEntry;
using CAttrMap = CNameMap<CAttrValue>;
using CHandlerMap = CNameMap<CEventHandlerEntry>;

}  // namespace qel
