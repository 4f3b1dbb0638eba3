// The view of the scene that one solve reads and writes: every scene value the
// solve's records need goes through these queries and setters. A phase answers
// by object, tracker and shot row; frames are frame numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"

// Path choice of path reads.
enum : int32_t { PATH_SEED = 1, PATH_SOLVED_ELSE_SEED = 2, PATH_SOLVED = 3 };

// Scene solver settings read by the solve.
enum : int32_t {
  SCENE_SET_MAXITERS = 102,
  SCENE_SET_STOPONITERS = 103,
  SCENE_SET_STOPONHPIX = 104,
  SCENE_SET_TROUBLEMODE = 105,
  SCENE_SET_KEEPWORLDSIZE = 109,
};

class Phase {
 public:
  virtual ~Phase() = default;

  // Scene.
  virtual int32_t ObjCount() = 0;
  virtual int32_t TrkCount() = 0;
  virtual int32_t SceneConstrain() = 0;
  // One of the SCENE_SET_ values.
  virtual double SceneSetting(int32_t attr) = 0;

  // Shots.
  virtual int32_t ShotStart(int32_t shot) = 0;
  virtual int32_t ShotEnd(int32_t shot) = 0;
  virtual int32_t ShotFrameStep(int32_t shot) = 0;          // shot attribute 122
  virtual bool ShotSkipFrame(int32_t shot, int32_t frame) = 0;
  virtual int32_t ShotStereo(int32_t shot) = 0;             // 0 none, 1 left, 2 right
  virtual int32_t ShotStereoDominance(int32_t shot) = 0;    // SHOT_STDOMIN
  virtual int32_t ShotFlags106(int32_t shot) = 0;
  virtual int32_t ShotVRFlags(int32_t shot) = 0;            // shot attribute 118, bit 0: 360-degree
  virtual double ShotAspect(int32_t shot) = 0;
  virtual double ShotSqueeze(int32_t shot) = 0;
  virtual int32_t ShotWidth(int32_t shot) = 0;
  virtual int32_t ShotHeight(int32_t shot) = 0;
  virtual int32_t ShotRollingShutterKnown(int32_t shot) = 0;  // shot attribute 107
  virtual double ShotRollingShutter(int32_t shot) = 0;        // shot attribute 108

  // Objects.
  virtual int32_t ObjParent(int32_t obj) = 0;
  virtual int32_t ObjShot(int32_t obj) = 0;
  virtual std::string ObjName(int32_t obj) = 0;
  virtual int32_t ObjSolveMode(int32_t obj) = 0;
  virtual double ObjWorldSize(int32_t obj) = 0;
  virtual double ObjWeight(int32_t obj) = 0;
  virtual int32_t ObjFarMode(int32_t obj) = 0;
  virtual int32_t ObjTransit(int32_t obj) = 0;
  virtual int32_t ObjIndependent(int32_t obj) = 0;          // object attribute 116
  virtual int32_t ObjGlitchMode(int32_t obj) = 0;           // object attribute 135
  virtual std::vector<int32_t> ObjTrackers(int32_t obj) = 0;
  virtual int32_t StereoPartner(int32_t obj) = 0;           // -1 none
  virtual int32_t StereoDominantObject(int32_t obj) = 0;
  virtual int32_t ObjAxisLockSummary(int32_t obj) = 0;
  virtual int32_t ObjAxisLock(int32_t obj, int32_t frame) = 0;  // low 12 bits
  // Samples an object channel at each frame; decibels: 0 stays 0, else 10^((b - 60)/20).
  virtual void SampleObjChannel(int32_t obj, int32_t attr, const int32_t* frames, int32_t n, bool decibels,
                                double* out) = 0;

  // Object lens.
  virtual int32_t ObjLensMode(int32_t obj) = 0;             // OBJ_LENSMODE
  virtual int32_t ObjLensFlags(int32_t obj) = 0;            // OBJ_CALCLD
  virtual int32_t ObjLensModel(int32_t obj) = 0;            // object attribute 138
  // Advanced parameter a >= 0 (mode: attribute 139), or -1 the main distortion (269).
  virtual int32_t ObjLensParmMode(int32_t obj, int32_t a) = 0;
  virtual int32_t ObjLensParmKeyCount(int32_t obj, int32_t a) = 0;
  virtual int32_t ObjLensParmKeyFrame(int32_t obj, int32_t a, int32_t i) = 0;
  virtual double ObjLensParmKeyValue(int32_t obj, int32_t a, int32_t i) = 0;
  virtual double ObjLensParmAt(int32_t obj, int32_t a, int32_t frame) = 0;
  // Plain-lens value: 0 quadratic, 1 cubic, 2 quartic, 3 and 4 centre, 5 eccentricity,
  // 6 the angle of attribute 121 (radians), 7 attribute 122.
  virtual double ObjPlainLens(int32_t obj, int32_t i) = 0;
  virtual double ObjRollingShutter(int32_t obj) = 0;        // object attribute 123
  virtual double ObjIdentiWeight(int32_t obj) = 0;
  // Field of view (radians) at a frame: solved when present else seed; false when none.
  virtual bool ObjFov(int32_t obj, int32_t frame, double* fov) = 0;
  virtual bool ObjFovSeed(int32_t obj, int32_t frame, double* fov) = 0;

  // Object paths. A sample: position, three angles, valid (0, 1 value, 2 key), key types.
  virtual int32_t ObjPathKey(int32_t obj, int32_t frame, int32_t choice, Vector* pos, Vector* angles,
                             int32_t* keytypes) = 0;
  virtual void SetObjPathKey(int32_t obj, int32_t frame, const Vector& pos, const Vector& angles, int32_t valid,
                             int32_t keytypes) = 0;
  // Pose as a Transform from the chosen path; returns the sample's valid flag.
  virtual int32_t ObjPoseAt(int32_t obj, int32_t frame, int32_t choice, Transform* pose) = 0;
  virtual void SetObjSolvedPose(int32_t obj, int32_t frame, const Transform& pose, int32_t valid,
                                int32_t keytypes) = 0;

  // Trackers.
  virtual std::string TrkName(int32_t trk) = 0;
  virtual int32_t TrkObj(int32_t trk) = 0;
  virtual bool TrkIsZwt(int32_t trk) = 0;
  virtual bool TrkBlipTop(int32_t trk) = 0;
  virtual bool TrkWantFar(int32_t trk) = 0;
  virtual bool TrkIsFar(int32_t trk) = 0;
  virtual bool TrkIsSeed(int32_t trk) = 0;
  virtual int32_t TrkPolar(int32_t trk) = 0;
  virtual Vector TrkSeed(int32_t trk) = 0;
  virtual bool TrkIsSolved(int32_t trk) = 0;
  virtual Vector TrkSolved(int32_t trk) = 0;
  virtual int32_t TrkAxisLocks(int32_t trk) = 0;            // bits 0-3 of TRACKER_AXLOCK
  virtual bool TrkLockEnabled(int32_t trk) = 0;             // bit 4 of TRACKER_AXLOCK
  virtual int32_t TrkLink(int32_t trk) = 0;                 // -1 none
  virtual double TrkDistance(int32_t trk) = 0;              // TRACKER_DIST
  virtual bool TrkWeightAnimated(int32_t trk) = 0;
  virtual double TrkWeightAt(int32_t trk, int32_t frame) = 0;
  // Bit value 4: the tracker has a 2-D position at the frame.
  virtual int32_t TrkKeyAt(int32_t trk, int32_t frame, double* u, double* v) = 0;
};
