// Resource ids of the user interface.
#pragma once

#define IDR_MANIFEST 1
