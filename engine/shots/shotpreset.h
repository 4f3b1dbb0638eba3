// Shot presets: named image formats (aspect, sensor width, squeeze, rate,
// rolling shutter, interlace) kept in ShotPresetTable and the preset file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tab.h"

struct ShotSetupRecord;

// Longest preset name: one line of the preset file holds it whole.
constexpr int32_t kShotPresetNameMax = 504;

// The preset file written on save: $ZENTROVUE_SHOT_PRESETS, else the user
// folder's shotpreset.txt.
std::string ShotPresetPath();
// Reads the presets on first use only (the user's file, else the program
// folder's); warns when neither opens.
void LoadShotPresets();
// Forgets the loaded table, so the next LoadShotPresets reads again.
void UnloadShotPresets();
// Writes the table to ShotPresetPath; a failure is reported on the status
// line and in the error log.
bool SaveShotPresets();

// Section tags of the presets, in table order.
int32_t ShotPresetList(Tab<uint32_t>& tags);
// The combo-box texts: the heading, each preset's name, "Save As...", "Delete preset".
void ShotPresetComboTexts(std::vector<std::string>& out);

// Index in the preset list of the first preset matching the shot, -1 when none.
int32_t FindMatchingPreset(const ShotSetupRecord& rec, uint32_t* tag = nullptr);
// Writes the preset's values into the shot (inside the caller's undo group).
// A preset holding an aspect, plate width, squeeze or rate the shot cannot
// take is refused whole with a message: false, nothing written.
bool ApplyShotPreset(ShotSetupRecord& rec, uint32_t tag);
// Asks for a name and stores the shot's values as a preset; true when saved.
bool SaveShotPresetAs(ShotSetupRecord& rec);
// Deletes the preset matching the shot after asking; true when deleted.
bool DeleteMatchingPreset(ShotSetupRecord& rec);
// A selection of the preset combo: applies, saves or deletes; answers the
// entry to select afterwards (matching preset + 1, 0 when none).
int32_t ShotPresetComboChosen(ShotSetupRecord& rec, int32_t entry);
