/*
 * Asks the program's colour map cache for its names on each call.
 */
#include "shots/kdvcolormaps.h"

#include "shots/colormaps.h"

std::vector<std::string> ZvxColorMapListThing::Names() { return ProgramColorMaps().Names(); }
