// Preprocessor presets: named copies of a shot's preprocessing settings kept
// as rows of A_PREPSET, applied to the shot by groups, and exported to or
// imported from preset files (scene files holding only the scene version and
// the preset table). Changes are recorded for undo inside the caller's group.
#pragma once

#include <cstdint>

class SceneDoc;

// PREPSET_AFFECTS group bits, applied in the order listed.
constexpr int32_t kPrepResolution = 0x01;
constexpr int32_t kPrepColor = 0x02;
constexpr int32_t kPrepLens = 0x08;
constexpr int32_t kPrepRoi = 0x20;
constexpr int32_t kPrepStabilize = 0x10;
constexpr int32_t kPrepBlur = 0x04;

// PREPSET_KIND origins.
constexpr int32_t kPrepKindScene = 0;
constexpr int32_t kPrepKindImported = 1;
constexpr int32_t kPrepKindPrefs = 2;

// ExportPrepSets selections (0, 1, 2 pick rows of that kind).
constexpr int32_t kPrepPicked = -1;
constexpr int32_t kPrepAllOfShot = -2;

// Appends a row for the shot, inactive, affecting every group, without
// settings; answers its index.
int32_t AddPrepSet(SceneDoc& doc, int32_t shot, const char* name);
void DeletePrepSet(SceneDoc& doc, int32_t row);
// The shot's preprocessing attributes that exist replace the row's.
void CopyShotPreprocessing(SceneDoc& doc, int32_t shot, int32_t row);
// The row's attributes of its selected groups that it holds replace the shot's.
void ApplyPrepSet(SceneDoc& doc, int32_t shot, int32_t row);
int32_t FindActivePrepSet(const SceneDoc& doc, int32_t shot);
// Deactivates the shot's rows, then activates the row (none for -1).
void SetActivePrepSet(SceneDoc& doc, int32_t shot, int32_t row);
void ClearPrepSetSelection(SceneDoc& doc, int32_t shot);
// Lowest row other than skip whose name equals name exactly (and whose shot
// is the shot, unless shot is -1); -1 when none.
int32_t FindPrepSetByName(const SceneDoc& doc, int32_t shot, const char* name, int32_t skip);
// Reads a preset file: rows named like the file's replace the shot's (every
// shot's for -1), active ones are applied again; for a shot, new names are
// appended and everything imported is picked. Answers the number of rows in
// the file, or -1 when it cannot be read.
int32_t ImportPrepSets(SceneDoc& doc, int32_t shot, int32_t kind, const char* path);
// Writes the shot's rows that pass the selection to a preset file (active
// rows with the shot's current settings); without a path only counts them.
// Answers the count, or -1 when the file could not be written (an earlier
// file stays as it was).
int32_t ExportPrepSets(SceneDoc& doc, int32_t shot, int32_t selection, const char* path);
