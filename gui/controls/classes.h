// Registration of the program's control classes.
#pragma once

#include "controls/gui.h"

// Registers "Butt", "Flyout", "Chekr", "REdit", "Textr", "Groupr" and "GUIArea" with
// their procedures; false when one could not be registered.
bool RegisterControlClasses(HINSTANCE instance);
