/*
 * Builds a complete ImageIoOptions from the preferences and hands it over in a single call,
 * followed by the empty-image colour and the movie preferences.
 */
#include "shell/imgprefs.h"

#include "imageio/options.h"
#include "imaging/imgbuf.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "shell/cmdline.h"
#include "shell/movieprefs.h"

void ApplyImagePrefs() {
  ImageIoOptions o;
  // Each option is passed as its own fallback, so a preference that is not set leaves the value
  // the structure was constructed with.
  o.defaultFrameRate = PrefDouble(PREF_defaultFPS, o.defaultFrameRate);
  o.cinemaDngRules = PrefInt(PREF_cinemaDNGrules, o.cinemaDngRules);
  o.writeIndex = PrefInt(PREF_writeIndex, o.writeIndex);
  o.writeIflLists = PrefInt(PREF_writeIFL, o.writeIflLists);
  // The order nodes follow one another; the last three have no user setting.
  for (int i = 0; i < kReaderOrderSlots; ++i) o.readerOrder[i] = PrefInt(PREF_rdrord0 + i, o.readerOrder[i]);
  o.plateWidth = PrefDouble(PREF_defaultPlateWidth, o.plateWidth);
  o.versionText = VersionText();
  SetImageIoOptions(o);
  SetEmptyImageColor(PrefColor(PREFCOLOR_EMPTY_IMAGES, kEmptyImagesDefaultColor));
  ApplyMoviePrefs();
}
