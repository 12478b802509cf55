// Texts of list items as pop-up lists, selector buttons and value lists share them: the separator item
// between groups, and the "[N/A]" prefix that shows an item greyed and unchoosable.
#pragma once
#include "Core/CString.h"

namespace qel {

// False for the separator item and for a text beginning with "[N/A]".
bool isActiveListItem(const CString& text);
// The text made choosable (the prefix removed) or unchoosable ("[N/A]" put in front); a text already in
// the requested state is returned unchanged.
CString setListItemActive(const CString& text, bool isActive);

}  // namespace qel
