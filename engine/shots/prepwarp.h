// The warp plan is the preprocessor's; the point callers reach it through here.
#pragma once

#include "prep/prepwarp.h"
