// The upgrade ladder: brings every table row of a scene written by an older
// release to today's layout (missing attributes with their defaults, values
// kept in an older form converted, known defects of old files repaired).
// Runs on a freshly read scene with recording suppressed.
#pragma once

#include <cstdint>
#include <string>

class SceneDb;
class SceneDoc;

// The newest file version known and the program's own version number.
constexpr double kCurrentFileVersion = 2023.1;
constexpr int32_t kProgramVersionNumber = 2310;
// A file with this many scene attributes or fewer has no version.
constexpr double kUnversionedFile = 2004.0;

// rint((version - 2000) * 100): 2023.1 gives 2310.
int32_t VersionNumber(double version);
// SCENE_VERSION when the scene table has more than 13 attributes, else 2004.
double SceneFileVersion(const SceneDb& db);

// Runs the ladder over every table; answers the upgrade count. fileVersion is
// the version as read; path is the file being opened. A tree that is no scene
// (fewer than ten tables, no scene table) or whose slots hold the wrong kind
// of node for a step is refused: the ladder stops and puts the reason in
// refused (empty when it ran through); the caller then discards the tree.
int32_t RunUpgradeLadder(SceneDoc& doc, double fileVersion, const char* path, std::string* refused = nullptr);
// The part of the ladder for one preprocessor preset row (also used when
// presets are imported).
int32_t UpgradePrepSetRow(SceneDoc& doc, int32_t row, int32_t versionNumber);
// Converts a shot's or preset's preprocessor keys kept in old forms; answers
// the number of conversions.
int32_t ConvertPrepKeys(SceneDoc& doc, int32_t table, int32_t row);

// What the ladder needs of planar tracking, the geometric hierarchy, the
// phase graph and the colour curves. The base class is the headless form.
class UpgradeHooks {
 public:
  virtual ~UpgradeHooks() = default;
  // The reference frame of a planar tracker; headless: the frame stored in
  // the row when there is one, else 0.
  virtual int32_t PlanarRefFrame(SceneDoc& doc, int32_t tracker);
  // Recomputes a mesh's geometric-hierarchy binding; headless: nothing.
  virtual void BindGeoHMesh(SceneDoc& doc, int32_t mesh) {
    (void)doc;
    (void)mesh;
  }
  // Builds the phase object of a phase row and lets it upgrade its own
  // parameters; answers how many it changed (headless: none).
  virtual int32_t UpgradePhaseParams(SceneDoc& doc, int32_t phase) {
    (void)doc;
    (void)phase;
    return 0;
  }
  // Resets one colour-curve channel of a shot or preset row (table A_SHOT or
  // A_PREPSET) to its two-point reset curve with its corner flags.
  virtual void ResetColorCurve(SceneDoc& doc, int32_t table, int32_t row, int32_t channel);
};

// Installs the hooks (null restores the headless default); returns the previous ones.
UpgradeHooks* SetUpgradeHooks(UpgradeHooks* hooks);
UpgradeHooks& CurrentUpgradeHooks();
