/*
 * Reads stored preferences, limits them to ranges and passes them on as one settings struct for
 * ProRes movies and one for the image servers.
 */
#include "shell/movieprefs.h"

#include <algorithm>

#include "foundation/folders.h"
#include "imageio/advrdr.h"
#include "movie/qtmovie.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "foundation/errlog.h"

void ApplyMoviePrefs() {
  ProResMovieOptions o;
  o.buffers = std::clamp(PrefInt(PREF_proresBuffers, o.buffers), 1, 100);
  o.decoders = std::clamp(PrefInt(PREF_proresDecoders, o.decoders), 1, 10);
  o.verbose = std::clamp(PrefInt(PREF_proresVerbose, o.verbose), 0, 2);
  const int32_t row = PrefInt(PREF_proresCompression, o.compression);
  // A row outside 0 to 5 falls back to 0 and not to the nearest bound: 7 gives 0, not 5.
  o.compression = row >= 0 && row <= 5 ? row : 0;
  o.color = PrefInt(PREF_proresColor, o.color);
  o.logFolder = UserFolder ? UserFolder : "";
  SetProResMovieOptions(o);
}

namespace {
void LogImageServer(const char* text) { LogTimestamped(text); }
}  // namespace

void ApplyImageServerPrefs() {
  // Starting from the current settings keeps the fields that are not assigned below.
  ImageServerSettings s = CurrentImageServerSettings();
  s.programFolder = ProgramFolder ? ProgramFolder : "";
  s.blockKB = std::max(0, PrefInt(PREF_advnetBkSize, s.blockKB));
  s.windowMB = std::max(0, PrefInt(PREF_advnetWinSize, s.windowMB));
  s.writeIndex = PrefInt(PREF_writeIndex, s.writeIndex);
  s.log = LogImageServer;
  SetImageServerSettings(s);
}
