// Fetch requests are the preprocessor's; shots reads them through here.
#pragma once

#include "prep/fetchreq.h"
