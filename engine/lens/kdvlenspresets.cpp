/*
 * Gives scripts the lens cache's names, asked for anew each call.
 */
#include "lens/kdvlenspresets.h"

#include "lens/lensfile.h"

std::vector<std::string> ZvxLensPresetListThing::Names() { return TheLensCaliCache().Names(); }
