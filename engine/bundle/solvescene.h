// The view of the scene that a solve reads and writes. A scene answers every
// question about shots, objects, lenses and trackers as the scene looks after
// the phase that serves it (and what feeds it) has run; the solve reads only
// through its queries and writes only through its setters, so the same solving
// code runs on the regular scene, inside the phase graph or on in-memory
// tables. The queries come in small groups (shots, stereo, objects, paths,
// lenses, trackers), each a base of SolveScene. A scene object is
// short-lived: it is built for one operation, caches nothing and is deleted
// by whoever built it.
//
// Indexes are rows of the shot, object, tracker and mesh tables (-1 none);
// frames are frame numbers of the shot. An index outside its table answers
// the neutral value (0, -1, empty) and a setter given one writes nothing.
// Object-, shot- and tracker-valued answers come back through an output
// argument and are also returned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lens/lensparms.h"
#include "numeric/xform.h"
#include "scenedb/pathkey.h"

// Path choices of the pose and path reads (those of the scene's paths).
enum : int32_t { PATH_SOLVED = HEX_SOLVE, PATH_SEED = HEX_SEED, PATH_SOLVED_ELSE_SEED = HEX_SOLVE_ELSE_SEED };

// Post-solve steps asked with WantsPostStep.
enum : int32_t {
  POSTSTEP_ZWT = 1,
  POSTSTEP_MOCAP = 2,
  POSTSTEP_LIGHTS = 3,
  POSTSTEP_FLEXES = 4,
  POSTSTEP_TEXTURES = 5,
  POSTSTEP_AUTOPLACE = 6,
  POSTSTEP_FILTER = 7,
  POSTSTEP_GROW = 8,
  POSTSTEP_POSTALIGN = 9,
};

// GetKeyedSeries flags bit 0: a non-zero value v is decibels, read as 10^((v - 60)/20).
constexpr int32_t KEYED_DECIBELS = 1;
// KeyedSeriesOverrides bits.
enum : int32_t { KSO_STEREO_VALUES = 1, KSO_STEREO_WEIGHTS = 2, KSO_SOFT_WEIGHTS = 4, KSO_DIST_CONSTRAINT = 8 };

// The tracked 2-D record of a tracker at a frame: status flags (bit 0x4 a
// valid position), the position with the tracker's offset applied, and the
// match quality.
struct TrkFrameRec {
  uint32_t flags = 0;
  Point pos;
  double fom = 0.0;
};
constexpr uint32_t TRKREC_VALID = 0x4;

// The relative geometry of a stereo camera pair at a frame.
struct StereoGeometry {
  double iod = 0.0, direction = 0.0, elevation = 0.0, vergence = 0.0, tilt = 0.0, roll = 0.0;
};

// The declarations of the groups below, from the list in solvescene.inc.
#define ZV_SCENE_DECLARE_Q(ret, name, params) virtual ret name params = 0;
#define ZV_SCENE_DECLARE_S(ret, name, params) virtual ret name params = 0;
#define ZV_SCENE_DECLARE_B(ret, name, params) virtual ret name params;
#define ZV_SCENE_DECLARE_H(ret, name, params) virtual ret name params;
#define ZV_SCENE(how, by, ret, name, params, key, args, neutral) ZV_SCENE_DECLARE_##how(ret, name, params)

// Shots: frame ranges, timing, image geometry and the shot's setters.
class ShotScene {
 public:
#define ZV_SCENE_SHOTS
#include "bundle/solvescene.inc"
#undef ZV_SCENE_SHOTS

 protected:
  ~ShotScene() = default;
};

// Stereo: the shot's eye, the pair's cameras, the geometry channels and their setters.
class StereoScene {
 public:
#define ZV_SCENE_STEREO
#include "bundle/solvescene.inc"
#undef ZV_SCENE_STEREO

 protected:
  ~StereoScene() = default;
};

// Objects: the hierarchy and each object's solve settings.
class ObjectScene {
 public:
#define ZV_SCENE_OBJECTS
#include "bundle/solvescene.inc"
#undef ZV_SCENE_OBJECTS

 protected:
  ~ObjectScene() = default;
};

// Paths: each object's poses, solved range and field of view, and their setters.
class PathScene {
 public:
#define ZV_SCENE_PATHS
#include "bundle/solvescene.inc"
#undef ZV_SCENE_PATHS

 protected:
  ~PathScene() = default;
};

// Lenses: each object's lens model, distortion and their key lists.
class LensScene {
 public:
#define ZV_SCENE_LENSES
#include "bundle/solvescene.inc"
#undef ZV_SCENE_LENSES

 protected:
  ~LensScene() = default;
};

// The lens setters.
class LensStore {
 public:
#define ZV_SCENE_LENS_STORE
#include "bundle/solvescene.inc"
#undef ZV_SCENE_LENS_STORE

 protected:
  ~LensStore() = default;
};

// Trackers: the tracked records, settings and solved positions.
class TrackerScene {
 public:
#define ZV_SCENE_TRACKERS
#include "bundle/solvescene.inc"
#undef ZV_SCENE_TRACKERS

 protected:
  ~TrackerScene() = default;
};

// The tracker setters.
class TrackerStore {
 public:
#define ZV_SCENE_TRACKER_STORE
#include "bundle/solvescene.inc"
#undef ZV_SCENE_TRACKER_STORE

 protected:
  ~TrackerStore() = default;
};

class SolveScene : public ShotScene,
                   public StereoScene,
                   public ObjectScene,
                   public PathScene,
                   public LensScene,
                   public LensStore,
                   public TrackerScene,
                   public TrackerStore {
 public:
  SolveScene() = default;
  virtual ~SolveScene();

#define ZV_SCENE_WHOLE
#include "bundle/solvescene.inc"
#undef ZV_SCENE_WHOLE

  // ---- shared tools ----
  // Moves the solved data of object o by the scale x about the origin, then T
  // (flags: mode 0 a world move, 1 new local coordinates from the pose at
  // frame a mapped by T, 2 T on the local coordinates with the path left; 0x1000
  // leaves the stereo partner), with its stereo partner, the cameras tied to
  // it by tracker links and, for a camera, its moving objects. Returns 0.
  int32_t MoveObjectSolve(int32_t& o, int32_t a, double x, const Transform& T, int32_t flags);
  // The one other object that o's linked trackers point into; -1 for none or several.
  int32_t LinkedObject(int32_t o);
  // Fills the frames of t's per-frame path that are not solved (flag 2) from a
  // natural spline through the solved ones, with flag 1; the ends hold.
  void FillTrkIndPathGaps(int32_t t);
};

#undef ZV_SCENE
#undef ZV_SCENE_DECLARE_Q
#undef ZV_SCENE_DECLARE_S
#undef ZV_SCENE_DECLARE_B
#undef ZV_SCENE_DECLARE_H

// Marks the arguments of a body generated from the list as used.
template <class... T>
constexpr void SceneArgsUnused(const T&...) {}
