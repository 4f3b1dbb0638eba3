// The preferences handed to the image libraries.
#include "shell/imgprefs.h"

#include <gtest/gtest.h>

#include "imageio/options.h"
#include "imaging/imgbuf.h"
#include "prefs/colors.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "shell/cmdline.h"

namespace {

// Keeps the image libraries' settings of the test program.
struct KeepImageSettings {
  // Both members are read when the guard is constructed, so it has to be declared before the first
  // setter call. The destructor then puts the values back on every way out of the test.
  ImageIoOptions options = CurrentImageIoOptions();
  int32_t emptyColor = EmptyImageColor();
  ~KeepImageSettings() {
    SetImageIoOptions(options);
    SetEmptyImageColor(emptyColor);
  }
};

// Non-fatal checks, field by field, so one run reports every setting that differs; a wrong reader
// slot is named by its index.
void ExpectSame(const ImageIoOptions& got, const ImageIoOptions& want) {
  EXPECT_EQ(got.defaultFrameRate, want.defaultFrameRate);
  EXPECT_EQ(got.cinemaDngRules, want.cinemaDngRules);
  EXPECT_EQ(got.writeIndex, want.writeIndex);
  EXPECT_EQ(got.writeIflLists, want.writeIflLists);
  for (int i = 0; i < kReaderOrderSlots; ++i) EXPECT_EQ(got.readerOrder[i], want.readerOrder[i]) << i;
  EXPECT_EQ(got.plateWidth, want.plateWidth);
  EXPECT_EQ(got.versionText, want.versionText);
}

TEST(ImagePrefs, FactoryStoreGivesTheFactoryOptions) {
  KeepImageSettings keep;
  SetImageIoOptions(ImageIoOptions{});
  // Black differs from the expected 0x1F1F1F, so the colour check passes only if ApplyImagePrefs
  // really sets it.
  SetEmptyImageColor(0);
  ScopedPrefs prefs;
  ApplyImagePrefs();
  ImageIoOptions want;
  want.versionText = VersionText();
  ExpectSame(CurrentImageIoOptions(), want);
  EXPECT_EQ(EmptyImageColor(), 0x1F1F1F);  // the colour table's factory "Empty images"
}

TEST(ImagePrefs, EverySettingComesFromItsPreference) {
  KeepImageSettings keep;
  ScopedPrefs prefs;
  SetPrefDouble(PREF_defaultFPS, 25.0);
  SetPrefInt(PREF_cinemaDNGrules, 0);
  SetPrefInt(PREF_writeIndex, 0);
  SetPrefInt(PREF_writeIFL, 0);
  // 1 and 5 occur twice: the slots must arrive as stored, not sorted or stripped of duplicates.
  const int32_t order[kReaderOrderSlots] = {1, 5, 0, 3, 2, 4, 1, 5};
  // Relies on the slots' preference ids being consecutive from PREF_rdrord0.
  for (int i = 0; i < kReaderOrderSlots; ++i) SetPrefInt(PREF_rdrord0 + i, order[i]);
  SetPrefDouble(PREF_defaultPlateWidth, 36.0);
  // Unlike the grey factory colour, this value would change if red and blue were swapped on the
  // way.
  SetPrefColor(PREFCOLOR_EMPTY_IMAGES, 0x0000FF);
  ApplyImagePrefs();
  ImageIoOptions want;
  want.defaultFrameRate = 25.0;
  want.cinemaDngRules = 0;
  want.writeIndex = 0;
  want.writeIflLists = 0;
  for (int i = 0; i < kReaderOrderSlots; ++i) want.readerOrder[i] = order[i];
  want.plateWidth = 36.0;
  want.versionText = VersionText();
  ExpectSame(CurrentImageIoOptions(), want);
  EXPECT_EQ(EmptyImageColor(), 0x0000FF);
}

TEST(ImagePrefs, WithoutAStoreEverySettingIsItsDefault) {
  KeepImageSettings keep;
  // KeepImageSettings does not cover this global, so it is put back by hand before the checks.
  SceneDb* saved = AppPrefs;
  AppPrefs = nullptr;
  SetEmptyImageColor(0);
  ApplyImagePrefs();
  AppPrefs = saved;
  ImageIoOptions want;
  // The version text is expected even without a store, since it comes from VersionText() and not
  // from a preference.
  want.versionText = VersionText();
  ExpectSame(CurrentImageIoOptions(), want);
  EXPECT_EQ(EmptyImageColor(), kEmptyImagesDefaultColor);
}

}  // namespace
