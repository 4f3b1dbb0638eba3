// What the shot information dialogs do to the scene, without windows: the
// spinner table and live spinner drags as undo groups, the buttons and
// combos, the details text and the combo entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShotSetupRecord;

// Spinner notification kinds.
enum : int32_t { SPINNER_BEGIN = 1, SPINNER_DRAG = 2, SPINNER_END = 4, SPINNER_STEP = 7, SPINNER_CANCEL = 8 };

struct ShotInfoSpinnerRow {
  int32_t id;
  int32_t kind;  // 0 real, 1 integer
  double minimum, maximum, step;
  const char* undoName;
};
// The full dialog's spinners; the frame spinners' maximum is the frame count - 1.
const std::vector<ShotInfoSpinnerRow>& ShotInfoSpinnerRows();
void ShotInfoSpinnerRange(const ShotSetupRecord& rec, const ShotInfoSpinnerRow& row, double& lo, double& hi);
// The value a spinner shows for the shot (before limiting).
double ShotInfoSpinnerShown(const ShotSetupRecord& rec, int32_t id);
// A spinner notification with the spinner's value; true when the scene changed.
bool ShotInfoSpinner(ShotSetupRecord& rec, int32_t id, int32_t kind, double value);

// A button, radio or check box of the dialogs (state: a check box's state,
// or the caption index of the two-caption button); true when handled.
bool ShotInfoButton(ShotSetupRecord& rec, int32_t id, int32_t state, double pixelAspectShown = 0);
// A combo selection change (2335 rate, 2337 depth, 1022 resampling, 2249 360VR).
bool ShotInfoCombo(ShotSetupRecord& rec, int32_t id, int32_t selection, const char* text);

// "%s Settings (%d Frames)" or "%s Simplified Settings (%d Frames)".
std::string ShotInfoTitle(const ShotSetupRecord& rec);
// The lines of the details text, separated by "\r".
std::string ShotDetailsText(const ShotSetupRecord& rec);
// "Stereo off", "Left" or "Right".
const char* ShotStereoCaption(const ShotSetupRecord& rec);
// The interlace radio of a code and back.
int32_t InterlaceRadio(int32_t code);
void ApplyInterlaceChoice(ShotSetupRecord& rec, int32_t code);

// Rate combo entries for a rate; selected receives the entry to select.
std::vector<std::string> RateComboEntries(double rate, int32_t& selected);
std::vector<std::string> DepthComboEntries(int32_t nativeDepth);
// Resampling entries and the entry showing the shot's pair.
const std::vector<const char*>& HiRezEntries();
int32_t HiRezEntryOf(int32_t hirez, int32_t filter);
const std::vector<const char*>& VrModeEntries();
