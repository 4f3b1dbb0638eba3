// The scene information dialog's list of every outside file the scene refers to,
// and the safe-area list read from safe14.ini.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "viewmodel/camera/camtrk.h"

class SceneDb;

// File names that take a reader, a cache or a phase to find; empty when unknown.
class SceneFileHooks {
 public:
  virtual ~SceneFileHooks() = default;
  virtual void ShotFrameFileName(const SceneDb&, int32_t /*shot*/, Str& out) { out.Clear(); }
  virtual void ShotCacheFile(const SceneDb&, int32_t /*shot*/, Str& out) { out.Clear(); }
  virtual void ShotAlphaFrameFileName(const SceneDb&, int32_t /*shot*/, Str& out) { out.Clear(); }
  virtual void MeshDeDupeFile(const SceneDb&, int32_t /*mesh*/, Str& out) { out.Clear(); }
  virtual void ViewShiftOutput(const SceneDb&, int32_t /*phase*/, Str& out) { out.Clear(); }
};

// One line per outside file, each ending in its bracketed role and "\r\n".
void BuildSceneFileList(const SceneDb& db, SceneFileHooks& hooks, Str& out);

struct SafeArea {
  std::string name;  // as written, the blanks before its first word included
  double left = 0, top = 0, right = 0, bottom = 0;  // percent of width and height
};

// The program-wide list: the program folder's entries, then the user folder's.
const std::vector<SafeArea>& SafeAreas();
// The same as the camera views' rectangles.
std::vector<CamSafeRect> CamSafeAreaList();
// Rebuilds the list from safe14.ini in both folders (null: the program's folders).
void LoadSafeAreas(const char* programFolder = nullptr, const char* userFolder = nullptr);
// Appends the entries of one file; a missing file adds nothing, a malformed entry
// ends the file.
void ReadSafeAreaFile(const std::string& path, std::vector<SafeArea>& out);
// A percentage in the image's -1 .. +1 coordinates.
inline double SafeAreaCoord(double percent) { return 0.02 * percent - 1.0; }
