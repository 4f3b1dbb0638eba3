// What the image format fuzz targets link but never call: the writers' and the
// image buffers' links into the rest of the program. Each one stops the run if
// it is ever reached.
#include <cstdlib>

#include "foundation/uihooks.h"
#include "imageio/movout.h"
#include "imageio/stills.h"
#include "shell/cmdline.h"
#include "prefs/prefs.h"

bool IncrementFileNumber(char*, size_t) { std::abort(); }
bool BaseMovieOutput::OpenBase(const OutputSettings&) { std::abort(); }
bool ReplaceOutputExtension(char*, const char*) { std::abort(); }
int32_t PrefColor(int32_t, int32_t) { std::abort(); }
double PrefDouble(int32_t, double) { std::abort(); }
int32_t UiMessageBox(const char*, const char*, int32_t) { std::abort(); }
const char* VersionText() { std::abort(); }
