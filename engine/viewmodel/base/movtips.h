// The built-in tips of the factory toolbars.
#pragma once

#include <cstdint>

#include "foundation/statreg.h"

// Ends with a null key.
extern const NamedString kMovTips[];
extern const int32_t kMovTipCount;
