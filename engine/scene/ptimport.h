// Import of named 3-D points from text files: one extra point per line, or
// the seed position of the tracker of that name. Coordinates are in the
// scene's axis convention. Changes are recorded for undo inside the caller's
// group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

// Longest line of a point file (without its line break) and longest word.
constexpr int32_t kPointLineMax = 259;
constexpr int32_t kPointWordMax = 127;

// A line that was not imported, with its number (from 1) and the reason.
struct PointFileIssue {
  int32_t line;
  std::string reason;
};

// What the tracker-location import needs of trackers. The base class is the
// headless form: a bare tracker row is appended on the object.
class PointImportHooks {
 public:
  virtual ~PointImportHooks() = default;
  // Makes a tracker named name on object o, set up from the tracker panel
  // and the playback direction and tracked at the current frame; answers its
  // row.
  virtual int32_t NewTracker(SceneDoc& doc, int32_t o, const char* name);
};

// Installs the hooks (null restores the headless default); returns the previous ones.
PointImportHooks* SetPointImportHooks(PointImportHooks* hooks);
PointImportHooks& CurrentPointImportHooks();

// A position in the scene's axis convention (SCENE_AXES 0 Z up, 1 Y up,
// 2 Y up left-handed) in the internal Z-up one.
Vector PointFromSceneAxes(int32_t axes, const Vector& p);

// Lines: "name x y z", "x y z name with blanks" or "x y z" (named
// "Helper%02d" with the smallest free number). Answers 0 when the file does
// not open, else 1; lines that cannot be read are skipped and listed in issues.
int32_t ImportExtraPoints(SceneDoc& doc, const char* path, std::vector<PointFileIssue>* issues = nullptr);

// Lines: "x y z name" or "name x y z". The trackers of the active object are
// deselected first; each named tracker (found without regard to case, else
// made on the active object) gets the seed position and is selected.
int32_t ImportTrackerLocations(SceneDoc& doc, const char* path, std::vector<PointFileIssue>* issues = nullptr);
