// Paths and fields of view of cameras and moving objects: one sample per frame
// in a solved and a seed list each, the pose of a sample, re-interpolation of
// the samples between keys, and the projection and focal-length conversions.
//
// Path choice (argument `choice`): 0 solved, 1 seed, 2 solved when the object
// has any solved sample (an invalid solved sample then reads the seed sample of
// its frame), else seed; 3 seed when ObjUsesSeedPath, else solved; any other
// value solved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/xform.h"
#include "scenedb/pathkey.h"

class SceneDb;
class SceneDoc;

// Key-type word of a path sample: bit c (channel c = x, y, z, tilt, pan, roll)
// makes the key linear (breaking) on that channel; bit 8 + c means the key
// does not key that channel.
constexpr int32_t PATH_KEY_LINEAR_ALL = 0x3f;
constexpr int32_t PATH_KEY_SKIP_SHIFT = 8;
constexpr int32_t PATH_KEY_SKIP_ALL = 0x3f00;
constexpr int32_t PATH_KEY_SKIP_POSITION = PATH_KEY_POSITION << PATH_KEY_SKIP_SHIFT;

// A pose as handed to and from the rest of the program.
struct KeyedTransform {
  Transform xf;
  int32_t valid = 0;
  int32_t keytypes = 0;
};

// ---- pose maths, independent of the database ----
// The rotation and origin of a sample (its valid flag is not looked at).
// Cameras: Rz(roll)*Rx(tilt)*Ry(pan)*C, C taking the view axis -Z to world +Y
// and up +Y to world +Z; moving objects: Ry(roll)*Rx(tilt)*Rz(pan).
void HexKeyToTransform(const HexKey& k, bool camera, Transform& out);
// The position and angles of a pose; valid and key types of k stay.
void TransformToHexKey(const Transform& t, bool camera, HexKey& k);
// Replaces the angles of k by the equivalent triple nearest to those of ref, so
// a stored path does not jump by whole turns or flip to the other solution.
void UnwrapHexKeyAngles(HexKey& k, const HexKey& ref, bool camera);

// Fills out[0 .. count-1] with one channel of a path re-interpolated from its
// keys (frames, the six channel values and key-type words of nkeys keys, in
// frame order): natural cubic pieces split at linear keys, constant beyond the
// end keys, 0 when no key keys the channel. Samples need not be scene samples.
void SplinePathChannel(int channel, const HexKey* keys, const int32_t* frames, int32_t nkeys, int32_t count,
                       double* out);

// ---- samples ----
bool ObjUsesSeedPath(const SceneDoc& doc, int32_t o);
bool ObjUsesSeedFov(const SceneDoc& doc, int32_t o);
// Frames of o's shot: SHOT_FRAMECNT, doubled for interlaced shots.
int32_t ObjShotFrames(const SceneDoc& doc, int32_t o);

int32_t GetObjPathKey(const SceneDoc& doc, int32_t o, int32_t f, HexKey& out, int32_t choice);
void SetObjPathKey(SceneDoc& doc, int32_t o, int32_t f, const HexKey& k, int32_t choice);

int32_t GetObjFovHistKey(const SceneDoc& doc, int32_t o, int32_t f, double& out);
int32_t GetObjFovSeedKey(const SceneDoc& doc, int32_t o, int32_t f, double& out);
int32_t GetObjFov(const SceneDoc& doc, int32_t o, int32_t f, double& out);
void SetObjFovHist(SceneDoc& doc, int32_t o, int32_t f, double value, int32_t valid);
void SetObjFovSeed(SceneDoc& doc, int32_t o, int32_t f, double value, int32_t valid);
void SetObjFov(SceneDoc& doc, int32_t o, int32_t f, double value, int32_t valid);
void SetObjViewedFov(SceneDoc& doc, int32_t o, int32_t f, double value, int32_t valid);
// Key type of the solved or seed sample at f, read as the samples are (the
// last one past the end, the default element before the first).
int32_t GetObjFovHistKeyType(const SceneDoc& doc, int32_t o, int32_t f);
int32_t GetObjFovSeedKeyType(const SceneDoc& doc, int32_t o, int32_t f);
void SetObjFovHistKeyType(SceneDoc& doc, int32_t o, int32_t f, int32_t keytype);
void SetObjFovSeedKeyType(SceneDoc& doc, int32_t o, int32_t f, int32_t keytype);
bool ObjHasSolvedFov(const SceneDoc& doc, int32_t o);
// any clear: the solved path is not empty; set: the solved or the seed path is not empty.
bool ObjHasPath(const SceneDoc& doc, int32_t o, bool any);
void ClearObjPathHist(SceneDoc& doc, int32_t o);
void ClearObjFovHist(SceneDoc& doc, int32_t o);
// Re-creates a field-of-view list (OBJ_FOVHIST or OBJ_FOVSEED) with the default
// {0.0, 0, 1} and its samples with key type 0 (scenes written before the key types).
void ResetObjFovKeyTypes(SceneDoc& doc, int32_t o, int32_t attr);

// ---- poses ----
int32_t GetObjTransform(const SceneDoc& doc, int32_t o, int32_t f, KeyedTransform& out, int32_t choice);
// Stores a pose; the angles are unwrapped against the nearest earlier valid
// sample of the same choice.
void SetObjTransform(SceneDoc& doc, int32_t o, int32_t f, const KeyedTransform& in, int32_t choice);
int32_t GetObjBestTransform(const SceneDoc& doc, int32_t o, int32_t f, Transform& out, int32_t* keytypes = nullptr);
int32_t GetObjSolvedTransform(const SceneDoc& doc, int32_t o, int32_t f, Transform& out,
                              int32_t* keytypes = nullptr);
int32_t GetObjSeedTransform(const SceneDoc& doc, int32_t o, int32_t f, Transform& out, int32_t* keytypes = nullptr);
void SetObjBestTransform(SceneDoc& doc, int32_t o, int32_t f, const Transform& t, int32_t valid);
void SetObjViewedTransform(SceneDoc& doc, int32_t o, int32_t f, const Transform& t, int32_t keytypes);
void SetObjSolvedTransform(SceneDoc& doc, int32_t o, int32_t f, const Transform& t, int32_t valid,
                           int32_t keytypes);

// ---- re-interpolation and unkeying ----
void FillObjPathFromKeys(SceneDoc& doc, int32_t o, bool seed, bool notify);
void FillObjFovFromKeys(SceneDoc& doc, int32_t o, bool seed, bool notify);
// Every object of the shot: both paths re-interpolated, and for cameras both
// fields of view (after the shot's range changed).
void RefitShotPaths(SceneDoc& doc, int32_t shot);
// flags 8: the shot range; 4: from f to the shot end (to the start for a
// geometric-hierarchy object tracked backwards); else f alone.
void UnkeyObjPath(SceneDoc& doc, int32_t o, int32_t f, int32_t flags, bool seed);
void UnkeyObjFov(SceneDoc& doc, int32_t o, int32_t f, int32_t flags, bool seed);
void UnkeyObjPathSeed(SceneDoc& doc, int32_t o);
void UnkeyObjFovSeed(SceneDoc& doc, int32_t o);
void CopySolvedFovToSeed(SceneDoc& doc, int32_t o);

// ---- projection and geometry ----
// The projection matrix at f; answers -1/tan(fov/2).
double GetObjProjection(const SceneDoc& doc, int32_t o, int32_t f, Transform& out);
double FovToFocal(const SceneDoc& doc, int32_t o, double fov);
double FocalToFov(const SceneDoc& doc, int32_t o, double focal);
// Blackman-weighted average of the positions around f, at most b frames to each
// side and symmetric; false when the sample at f is invalid.
bool SmoothedObjPosition(const SceneDoc& doc, int32_t o, int32_t f, int32_t b, Vector& out, int32_t choice);
// A frame whose rows are the direction of travel, the turn normal and their
// cross product, at the unsmoothed position; 0 when the sample at f is invalid.
int32_t ObjTravelFrame(const SceneDoc& doc, int32_t o, int32_t f, int32_t b, Transform& out, int32_t choice);

// ---- a phase's own copy of object paths ----
// The store of the paths and fields of view a phase row keeps per object (row
// attribute 68), re-interpolated between its keys as the scene's own are.
class PhasePathStore {
 public:
  virtual ~PhasePathStore() = default;
  // Path sample of object o at frame f (choice 0); answers its valid flag.
  virtual int32_t PathSample(int32_t o, int32_t f, HexKey& out) = 0;
  // Field of view of object o at f; answers its valid flag.
  virtual int32_t FovSample(int32_t o, int32_t f, double& out) = 0;
  virtual int32_t FovKeyType(int32_t o, int32_t f) = 0;
  virtual void SetFovSample(int32_t o, int32_t f, double value, int32_t valid) = 0;
  // Runs after the stored path or field of view of o changed.
  virtual void PostUpdate(int32_t o) = 0;

  // Re-interpolates the phase's stored path of o (seed must be false).
  void FillObjPathFromKeys(SceneDoc& doc, int32_t o, bool seed, bool notify);
  void FillObjFovFromKeys(SceneDoc& doc, int32_t o);

  int32_t row = -1;  // the phase's A_PHASE row
};
