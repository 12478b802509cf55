// The error-chain shorthands (QEL_PASS, QEL_FAIL, QEL_TRY) live in CErrorTrace.h; this name stays for the
// files that include it.
#pragma once
#include "Core/CErrorTrace.h"
