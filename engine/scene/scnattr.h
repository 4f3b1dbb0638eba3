// Scene-level settings: the information text and time stamps, perspective
// sizes that fall back to preferences, stereo, hold-region and fine-tune
// settings, a few toggles, the geometric-hierarchy tracking direction, and
// the extra (helper) points. Writers record undo and run inside the caller's
// undo group; preference writes are never recorded.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scenedb/scene.h"

class SceneDoc;

// Marker in front of the scene information text (26 characters).
inline constexpr const char kSceneInfoMarker[] = "[[ZENTROVUE_SCENE_INFO]]: ";
inline constexpr int32_t kSceneInfoMarkerLen = 26;

int64_t GetSceneRuid(const SceneDb& db);

// The information text without its first 26 characters (empty when shorter);
// the marker itself is not checked.
void GetSceneInfo(const SceneDb& db, Str& out);
// Stores the marker followed by text.
void SetSceneInfo(SceneDb& db, const char* text);
// The information text as one undo step, "Set File/Scene Info", when it
// differs from the stored one; false (no step) when it is the same.
bool ChangeSceneInfo(SceneDb& db, const char* text);

// The time stamp text of t (seconds since 1970): local time
// "%Y-%m-%dT%H:%M:%S", then " (%Y-%m-%dT%H:%M:%SGMT)" in universal time.
void FormatSceneTime(int64_t t, Str& out);
// Writes the current time into the creation (creation set) or write stamp.
void StampSceneTime(SceneDb& db, bool creation);

int32_t GetOnlySelected(const SceneDb& db);
void SetOnlySelected(SceneDb& db, int32_t value);
int32_t GetRunTexture(const SceneDb& db);
void SetRunTexture(SceneDb& db, int32_t value);
int32_t GetMeshEdit(const SceneDb& db);
void SetAmbientColor(SceneDb& db, int32_t color);

// Perspective sizes: the scene's absolute value when it is not 0, else the
// world size times the relative preference.
double ScenePNear(const SceneDb& db, double worldSize);
double ScenePFar(const SceneDb& db, double worldSize);
double ScenePTrkSiz(const SceneDb& db, double worldSize);
double ScenePKeySiz(const SceneDb& db, double worldSize);
double ScenePCamSiz(const SceneDb& db, double worldSize);
double ScenePObjSiz(const SceneDb& db, double worldSize);
double ScenePLitSiz(const SceneDb& db, double worldSize);
double ScenePOrbDis(const SceneDb& db, double worldSize);

// Perspective sizes back to following the world size; vertex sizes from the
// preferences; stereo distances to 0.2 and 10.
void ResetSceneSettings(SceneDb& db);
// Bit 0: perspective sizes and big vertex size from preferences 34-42; bit 1:
// stereo distances from preferences 68, 69; bit 2: small vertex size from
// preference 491.
void LoadSceneSettingsFromPrefs(SceneDb& db, int32_t flags);
// The scene's sizes and stereo distances become the preferences' defaults.
void SaveSceneSettingsAsPrefs(const SceneDb& db);
void ResetHoldSettings(SceneDb& db);
void CopyFineTunePrefsToScene(SceneDb& db);
void CopyFineTuneSceneToPrefs(const SceneDb& db);

// Sets the tracking direction and re-orients every object's geometric-
// hierarchy tracking data; nothing when the scene already runs that way.
void SetGeoHDirection(SceneDoc& doc, bool backwards);

// Appends an extra point (no name yet); answers its row.
int32_t NewExtraPoint(SceneDb& db);
// Appends a copy of row with a new identity and a name unique among the
// extra points; answers the new row.
int32_t DuplicateExtraPoint(SceneDb& db, int32_t row);
void DeleteExtraPoint(SceneDb& db, int32_t row);
// Moves the point unless it is locked (then the locked-item complaint).
void SetExtraPointPos(SceneDb& db, int32_t row, const Vector& pos);
