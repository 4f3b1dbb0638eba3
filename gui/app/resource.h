// Resource ids of the user interface.
#pragma once

#define IDR_MANIFEST 1
#define IDR_MAINMENU 101
#define IDR_CONTEXTMENUS 152
