// What the image format fuzz targets link but never call: the writers' and the
// image buffers' links into the rest of the program. Each one stops the run if
// it is ever reached.
#include <cstdlib>

#include "foundation/uihooks.h"
#include "imageio/movout.h"
#include "imageio/stills.h"

bool IncrementFileNumber(char*, size_t) { std::abort(); }
bool BaseMovieOutput::OpenBase(const OutputSettings&) { std::abort(); }
bool ReplaceOutputExtension(char*, const char*) { std::abort(); }
int32_t UiMessageBox(const char*, const char*, int32_t) { std::abort(); }
