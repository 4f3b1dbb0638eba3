// The stored scene values the windows show, each read by name: the shot's
// frames, aspect and settings, the scene's panel and texts, an object's world
// size, a mesh's vertex lists. A value the scene does not hold (or holds with
// another type) reads as the default given here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class SceneDoc;

// ---- shots

// The number of shot rows.
int32_t ShotRowCount(const SceneDoc& doc);
// shot is a row of the shot table.
bool IsShotRow(const SceneDoc& doc, int32_t shot);
// The row holds a shot (a row emptied by a deletion does not).
bool ShotRowExists(const SceneDoc& doc, int32_t shot);
// The first and last frame of the shot's range (0 for a missing shot).
int32_t ShotStartFrame(const SceneDoc& doc, int32_t shot);
int32_t ShotEndFrame(const SceneDoc& doc, int32_t shot);
// The shot's image aspect; 0 where it holds none.
double ShotImageAspect(const SceneDoc& doc, int32_t shot);
// The shutter angle and phase in degrees; 0 where the shot holds none.
double ShotShutterAngle(const SceneDoc& doc, int32_t shot);
double ShotShutterPhase(const SceneDoc& doc, int32_t shot);
// 1 left eye, 2 right eye, 0 no stereo pair.
int32_t ShotStereoEye(const SceneDoc& doc, int32_t shot);
// The shot has a separate alpha sequence (a non-empty alpha file name).
bool ShotHasAlphaSequence(const SceneDoc& doc, int32_t shot);
// The preprocessor's resolution divisor setting (0 where none).
int32_t ShotPrepSubsample(const SceneDoc& doc, int32_t shot);
// The stabiliser's maximum scale and the resampled output's size and
// aspect; empty where the shot holds no value.
std::optional<double> ShotStabilizeMaxScale(const SceneDoc& doc, int32_t shot);
std::optional<int32_t> ShotOutputWidth(const SceneDoc& doc, int32_t shot);
std::optional<int32_t> ShotOutputHeight(const SceneDoc& doc, int32_t shot);
std::optional<double> ShotOutputAspect(const SceneDoc& doc, int32_t shot);
// The names of the shot's preprocessor presets, in row order.
std::vector<std::string> ShotPrepSetNames(const SceneDoc& doc, int32_t shot);

// What the shot setup dialog shows of the shot's settings.
struct ShotSetupShown {
  int32_t interlace = 0;
  int32_t vr360 = 0;
  int32_t hiRez = 0, superFilter = 0;
  int32_t sourceDepth = 0;
  bool keepAlpha = false, matchFrameNumbers = false, rollingShutter = false;
  bool alphaSequence = false;
  double rate = 0;
};
ShotSetupShown ShotSetupShownOf(const SceneDoc& doc, int32_t shot);

// ---- the scene

// The panel the scene was saved with; -1 where it holds none.
int32_t SceneStoredPanel(const SceneDoc& doc);
// The scene's creation and last-write time texts; empty where none.
std::string SceneCreatedText(const SceneDoc& doc);
std::string SceneModifiedText(const SceneDoc& doc);
// The exporter last used on the scene; empty where none.
std::string SceneExportType(const SceneDoc& doc);

// ---- trackers, objects and meshes

// The number of tracker rows.
int32_t TrackerRowCount(const SceneDoc& doc);
// The row of the tracker t's link names; -1 for none or a row out of range.
int32_t TrackerLinkRow(const SceneDoc& doc, int32_t t);

// The object's world size; dflt where it holds none.
double ObjectWorldSize(const SceneDoc& doc, int32_t o, double dflt = 100.0);

// The per-vertex lists a mesh holds (each present with one entry or more).
struct MeshVertexLists {
  bool normals = false, texCoords = false, colors = false;
};
MeshVertexLists MeshVertexListsOf(const SceneDoc& doc, int32_t mesh);
// The number of mesh rows.
int32_t MeshRowCount(const SceneDoc& doc);
