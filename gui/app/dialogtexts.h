// The dialog texts of the program's resources (made at build time): one
// title row per dialog, one row per control text, and the
// "dialog_translations" named strings under the same keys.
#pragma once

#include <cstdint>

#include "uitext/langfile.h"

extern const DialogTitleRow DialogTitleTable[];
extern const int32_t DialogTitleCount;
extern const DialogControlRow DialogControlTable[];
extern const int32_t DialogControlCount;
