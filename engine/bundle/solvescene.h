// The view of the scene that a solve reads and writes. A scene answers every
// question about shots, objects, lenses and trackers as the scene looks after
// the phase that serves it (and what feeds it) has run; the solve reads only
// through its queries and writes only through its setters, so the same solving
// code runs on the regular scene, inside the phase graph or on in-memory
// tables. The queries come in small groups (shots, stereo, objects, paths,
// lenses, trackers, the solve's controls), each a base of SolveScene; a
// function takes the groups it uses (SceneGroups bundles them for the code
// that uses them all). Every query is const, so a function that only reads
// a group takes it as const. The list in solvescene.inc names every query once more for the
// scenes that answer or pass on all of them (solvescene.cpp checks that the
// two agree). A scene object is short-lived: it is built for one operation,
// caches nothing and is deleted by whoever built it.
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

// The tracked 2-D record of a tracker at a frame: status flags (bit 0x4 a
// valid position), the position with the tracker's offset applied, and the
// match quality.
struct TrkFrameRec {
  uint32_t flags = 0;
  Point pos;
  double fom = 0.0;
};
constexpr uint32_t TRKREC_VALID = 0x4;

// An object's growth settings: how much each solver pass adds, the random
// shake given to points and paths (fractions of the world size; the tripod
// fuzz in radians) and the automatic start's thresholds by kind of shot. The
// initial values are the settings' defaults.
struct ObjGrowth {
  int32_t maxPointsPerPass = 0;  // OBJ_MAXIPNT, 0 no limit
  int32_t maxFramesPerPass = 200;  // OBJ_MAXIFRM
  double pointFuzz = 0.0;  // OBJ_PNTJIGGLE
  double firstPathFuzz = 0.01;  // OBJ_FPATHJIGGLE
  double restPathFuzz = 0.0;  // OBJ_RPATHJIGGLE
  double pointPathFuzz = 0.0;  // OBJ_PNTPATHJIGGLE
  double refineFuzz = 0.0;  // OBJ_REFINEJIGGLE
  double tripodFuzz = 0.005;  // OBJ_TRIPODJIGGLE
  double startNormal = 0.02;  // OBJ_STARTNORMAL
  double startTripod = 0.0005;  // OBJ_STARTTRIPOD
  double start360VR = 0.06;  // OBJ_START360VR
};

// The relative geometry of a stereo camera pair at a frame.
struct StereoGeometry {
  double iod = 0.0, direction = 0.0, elevation = 0.0, vergence = 0.0, tilt = 0.0, roll = 0.0;
};

// Shots: frame ranges, timing, image geometry and the shot's setters.
class ShotScene {
 public:
  virtual int32_t GetShotStart(int32_t shot) const = 0;
  virtual int32_t GetShotEnd(int32_t shot) const = 0;
  virtual int32_t IsFrameSkipped(int32_t shot, int32_t frame) const = 0;
  // SHOT_ROLLENA: whether the rolling-shutter value is known
  virtual int32_t GetRollShutter(int32_t shot) const = 0;
  // SHOT_ROLLFRAC: the rolling-shutter value
  virtual double GetRollShutterValue(int32_t shot) const = 0;
  virtual double GetShotRate(int32_t shot) const = 0;
  virtual double GetShotBias(int32_t shot) const = 0;
  // SHOT_SYNC: how the shot's frames are timed against the others (0 locked)
  virtual int32_t GetShotSync(int32_t shot) const = 0;
  // SHOT_FRAMESTEP: the frame step of the solve
  virtual int32_t ShotFrameStep(int32_t shot) const = 0;
  // SHOT_SURVEY: a survey shot, its frames grown as a survey
  virtual int32_t ShotSurvey(int32_t shot) const = 0;
  // SHOT_360VR, bit 0: 360-degree
  virtual int32_t ShotVRFlags(int32_t shot) const = 0;
  virtual double ShotAspect(int32_t shot) const = 0;
  virtual double ShotSqueeze(int32_t shot) const = 0;
  // Image size in pixels.
  virtual int32_t ShotWidth(int32_t shot) const = 0;
  virtual int32_t ShotHeight(int32_t shot) const = 0;
  // The number shown for the shot's first frame; here 0.
  virtual int32_t ShotFirstNumber(int32_t shot) const;
  virtual void SetShotRate(int32_t shot, double v) = 0;
  virtual void SetShotBias(int32_t shot, double v) = 0;

 protected:
  ~ShotScene() = default;
};

// Stereo: the shot's eye, the pair's cameras, the geometry channels and their setters.
class StereoScene {
 public:
  // The shot's eye: 0 none, 1 left, 2 right.
  virtual int32_t GetShotStereo(int32_t shot) const = 0;
  virtual int32_t GetStereoDominance(int32_t shot) const = 0;
  virtual int32_t StereoPartnerObject(int32_t& out, int32_t o) const = 0;
  virtual bool HasStereoPartner(int32_t o) const = 0;
  virtual int32_t StereoDominantObject(int32_t& out, int32_t o) const = 0;
  virtual int32_t LeftEyeObject(int32_t& out, int32_t o) const = 0;
  virtual int32_t RightEyeObject(int32_t& out, int32_t o) const = 0;
  // Of camera o of a pair at the frame; 0 when there is none.
  virtual int32_t StereoGeometryAt(int32_t o, int32_t frame, StereoGeometry& out) const = 0;
  virtual int32_t GetStereoMode(int32_t ch, int32_t shot) const = 0;
  virtual double StereoWeightAt(int32_t ch, int32_t shot, int32_t frame) const = 0;
  virtual int32_t GetStereoAxisLock(int32_t shot, int32_t frame) const = 0;
  // Stereo channel ch (0..5 the geometry values, 6..11 their weights).
  virtual double StereoValueAt(int32_t ch, int32_t shot, int32_t frame) const = 0;
  virtual int32_t StereoKeyIndex(int32_t ch, int32_t shot, int32_t frame) const = 0;
  virtual void SetStereoValue(int32_t ch, int32_t shot, double v) = 0;
  // Applies camera-pair stereo geometry to the pair of the shot's camera over
  // the frame range: direction 1 places the right camera from the left, -1
  // the left from the right, 0 both about their middle.
  virtual void SetStereoGeometry(int32_t shot, int32_t first, int32_t last, int32_t direction, int32_t store, int32_t channels) = 0;

 protected:
  ~StereoScene() = default;
};

// The soft-lock weights of GetObjSoftWeight and GetObjSoftWeightSeries.
enum : int32_t { SOFT_X, SOFT_Y, SOFT_Z, SOFT_TILT, SOFT_PAN, SOFT_ROLL, SOFT_FOV, SOFT_DISTANCE };

// Objects: the hierarchy and each object's solve settings.
class ObjectScene {
 public:
  virtual int32_t ObjCount() const = 0;
  // A camera is its own parent.
  virtual int32_t ObjParent(int32_t o) const = 0;
  virtual int32_t ObjShot(int32_t o) const = 0;
  virtual std::string ObjName(int32_t o) const = 0;
  // OBJ_INDEPENDENT
  virtual int32_t ObjIndependent(int32_t o) const = 0;
  // OBJ_GLITCHMODE
  virtual int32_t ObjGlitchMode(int32_t o) const = 0;
  virtual std::vector<int32_t> ObjTrackers(int32_t o) const = 0;
  // The object's growth settings; here their defaults.
  virtual ObjGrowth GetObjGrowth(int32_t o) const;
  virtual double GetObjIdentiWeight(int32_t o) const = 0;
  // Never below 0.
  virtual double GetObjDistCns(int32_t o, int32_t frame) const = 0;
  virtual int32_t GetObjFiltCtl(int32_t o) const = 0;
  virtual double GetObjFiltFrq(int32_t o, int32_t frame) const = 0;
  virtual double GetObjFiltStr(int32_t o, int32_t frame) const = 0;
  virtual int32_t GetObjSolveMode(int32_t o) const = 0;
  virtual int32_t GetObjAutoMode(int32_t o) const = 0;
  virtual int32_t GetObjEffort(int32_t o) const = 0;
  virtual int32_t GetObjAutoBegin(int32_t o) const = 0;
  virtual int32_t GetObjAutoEnd(int32_t o) const = 0;
  virtual double GetObjWorldSize(int32_t o) const = 0;
  virtual double GetObjWeight(int32_t o) const = 0;
  virtual int32_t GetObjNoFarConvert(int32_t o) const = 0;
  virtual int32_t GetObjTransit(int32_t o) const = 0;
  // Bits 0-11 the axis locks set on some frame of the shot, bits 12-23 those that change.
  virtual int32_t ObjAxisLockSummary(int32_t o) const = 0;
  // The lock word's low 12 bits.
  virtual int32_t GetObjAxisLock(int32_t o, int32_t frame) const = 0;
  // Soft-lock weight i (0..7: x, y, z, tilt, pan, roll, FOV, distance), never below 0.
  virtual double GetObjSoftWeight(int32_t i, int32_t o, int32_t frame) const = 0;
  // Soft-lock weight i's curve at each of n frames as the solve weighs it: a
  // value v other than 0 is decibels, read as 10^((v - 60)/20). Answers n.
  virtual int32_t GetObjSoftWeightSeries(int32_t i, int32_t o, const int32_t* frames, int32_t n, double* out) const = 0;
  // The distance constraint's curve at each of n frames. Answers n.
  virtual int32_t GetObjDistCnsSeries(int32_t o, const int32_t* frames, int32_t n, double* out) const = 0;
  // Stores the world size the solve settled on.
  virtual void SetObjWorldSize(int32_t o, double v) = 0;

 protected:
  ~ObjectScene() = default;
};

// Paths: each object's poses, solved range and field of view, and their setters.
class PathScene {
 public:
  // The solved field of view when the object has solved samples, else the seed; answers valid.
  virtual int32_t GetObjFov(int32_t o, int32_t frame, double& out) const = 0;
  virtual int32_t GetObjFovSeed(int32_t o, int32_t frame, double& out) const = 0;
  virtual int32_t GetObjFovSeedKeyType(int32_t o, int32_t frame) const = 0;
  // Poses from the solved path (else the seed path), the seed path, the solved path.
  virtual int32_t GetObjPose(int32_t o, int32_t frame, Transform& out, int32_t& keyType) const;
  virtual Transform ObjPoseAt(Transform& out, int32_t o, int32_t frame) const;
  virtual int32_t GetObjSeedPose(int32_t o, int32_t frame, Transform& out, int32_t& keyType) const;
  virtual int32_t GetObjSolvedPose(int32_t o, int32_t frame, Transform& out, int32_t& keyType) const;
  // The pose of the path sample of the choice; the identity with valid 0 when not valid.
  virtual int32_t GetObjTransform(int32_t o, int32_t frame, Transform& out, int32_t choice) const = 0;
  virtual int32_t GetObjStartFrame(int32_t o) const = 0;
  virtual int32_t GetObjEndFrame(int32_t o) const = 0;
  virtual double GetObjScnErr(int32_t o) const = 0;
  // Solved samples; with withSeed solved or seed samples.
  virtual bool HasObjPath(int32_t o, bool withSeed) const = 0;
  virtual bool HasObjFov(int32_t o) const = 0;
  // The path sample of the choice (the last one past the end); answers its valid flag.
  virtual int32_t GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const = 0;
  virtual int32_t GetObjFovHist(int32_t o, int32_t frame, double& out) const = 0;
  virtual int32_t GetObjFovHistKeyType(int32_t o, int32_t frame) const = 0;
  // Stores a pose as a solved path sample with its valid and key-type words.
  virtual void SetObjTransform(int32_t o, int32_t frame, const Transform& pose, int32_t valid, int32_t keyType) = 0;
  // Stores a pose in path wh, angles nearest those of the previous valid sample.
  virtual void SetObjTransformIn(int32_t o, int32_t frame, const Transform& pose, int32_t wh) = 0;
  virtual void SetObjStartFrame(int32_t o, int32_t v) = 0;
  virtual void SetObjEndFrame(int32_t o, int32_t v) = 0;
  virtual void SetObjScnErr(int32_t o, double v) = 0;
  virtual void SetObjPathKey(int32_t o, int32_t frame, const HexKey& k, int32_t wh) = 0;
  virtual void SetObjFovHist(int32_t o, int32_t frame, double fov, int32_t valid) = 0;
  virtual void SetObjFovHistKeyType(int32_t o, int32_t frame, int32_t type) = 0;
  virtual void ClearObjPathHist(int32_t o) = 0;
  virtual void ClearObjFovHist(int32_t o) = 0;
  virtual void FillObjPathFromKeys(int32_t o, int32_t doSeed, int32_t flags) = 0;
  virtual void FillObjFovFromKeys(int32_t o, int32_t doSeed, int32_t flags) = 0;

 protected:
  ~PathScene() = default;
};

// Lenses: each object's lens model, distortion and their key lists.
class LensScene {
 public:
  virtual int32_t GetObjLensMode(int32_t o) const = 0;
  virtual int32_t GetObjCalcLD(int32_t o) const = 0;
  // 1 the plain model.
  virtual int32_t GetObjAdvLensType(int32_t o) const = 0;
  virtual int32_t GetObjAdvParmMode(int32_t i, int32_t o) const = 0;
  virtual int32_t NumObjAdvParmKeys(int32_t i, int32_t o) const = 0;
  // Index of the key exactly at the frame, -1 when none.
  virtual int32_t FindObjAdvParmKey(int32_t i, int32_t o, int32_t frame) const = 0;
  // Frame of key k; past the last key the frame of the list's default element.
  virtual int32_t GetObjAdvParmKeyFrame(int32_t i, int32_t o, int32_t k) const = 0;
  // OBJ_ANADISTMODE
  virtual int32_t GetObjAnaDistMode(int32_t o) const = 0;
  virtual int32_t NumObjAnaDistKeys(int32_t o) const = 0;
  virtual int32_t FindObjAnaDistKey(int32_t o, int32_t frame) const = 0;
  virtual int32_t GetObjAnaDistKeyFrame(int32_t o, int32_t k) const = 0;
  virtual void GetObjLensModel(int32_t o, int32_t frame, SolverLensParms& out) const = 0;
  virtual double GetObjDistort(int32_t o) const = 0;
  // OBJ_CUBIC
  virtual double GetObjCubic(int32_t o) const = 0;
  // OBJ_QUARTIC
  virtual double GetObjQuartic(int32_t o) const = 0;
  // OBJ_LENSCENTER
  virtual Point GetObjLensCenter(int32_t o) const = 0;
  // OBJ_ECCENTRIC
  virtual double GetObjSquash(int32_t o) const = 0;
  // OBJ_SQUASHFOV, radians
  virtual double GetObjLensFov(int32_t o) const = 0;
  // OBJ_SQUASHSLOPE
  virtual double GetObjLensScale(int32_t o) const = 0;
  // OBJ_ROLLSHUTTER
  virtual double GetObjLensAux(int32_t o) const = 0;
  virtual double GetObjAdvParm(int32_t i, int32_t o, int32_t frame) const = 0;
  virtual double GetObjAnaDist(int32_t o, int32_t frame) const = 0;

 protected:
  ~LensScene() = default;
};

// The lens setters.
class LensStore {
 public:
  virtual void SetObjDistort(int32_t o, double v) = 0;
  virtual void SetObjCubic(int32_t o, double v) = 0;
  virtual void SetObjQuartic(int32_t o, double v) = 0;
  virtual void SetObjLensCenter(int32_t o, const Point& v) = 0;
  virtual void SetObjSquash(int32_t o, double v) = 0;
  virtual void SetObjLensFov(int32_t o, double v) = 0;
  virtual void SetObjLensScale(int32_t o, double v) = 0;
  virtual void SetObjLensAux(int32_t o, double v) = 0;
  // Starts an empty key list for advanced parameter i, defaulting to the model's identity value.
  virtual void InitObjAdvParm(int32_t i, int32_t o) = 0;
  virtual void SetObjAdvParmKey(int32_t i, int32_t o, int32_t frame, double v) = 0;
  virtual void InitObjAnaDist(int32_t o) = 0;
  virtual void SetObjAnaDistKey(int32_t o, int32_t frame, double v) = 0;

 protected:
  ~LensStore() = default;
};

// Trackers: the tracked records, settings and solved positions.
class TrackerScene {
 public:
  virtual int32_t TrkCount() const = 0;
  virtual std::string TrkName(int32_t t) const = 0;
  virtual int32_t TrkObj(int32_t t) const = 0;
  virtual int32_t IsTrkSeed(int32_t t) const = 0;
  // 1 when the tracker does not come from automatic tracking (TRACKER_BLIP negative).
  virtual int32_t IsTrkSupervised(int32_t t) const = 0;
  // TRACKER_LATE: joins an automatic solve after its growth.
  virtual int32_t IsTrkLate(int32_t t) const = 0;
  virtual double GetTrkDist(int32_t t) const = 0;
  // TRACKER_AXLOCK bit 0x10.
  virtual int32_t IsTrkPegged(int32_t t) const = 0;
  // Answers the record's flags.
  virtual int32_t GetTrkFrame(int32_t t, int32_t frame, TrkFrameRec& out) const = 0;
  virtual int32_t GetTrkPolar(int32_t t) const = 0;
  // The solved position in world coordinates at the frame (through the object's path).
  virtual int32_t GetTrkSolvedWorld(int32_t t, int32_t frame, Vector& out) const = 0;
  // Selected trackers of the active object.
  virtual int32_t NumSelTrackers() const = 0;
  virtual int32_t SelTracker(int32_t& out, int32_t i) const = 0;
  virtual bool IsTrackerSel(int32_t t) const = 0;
  // TRACKER_AXLOCK bits 0-3.
  virtual int32_t GetTrkAxLock(int32_t t) const = 0;
  virtual Vector GetTrkSeed(Vector& out, int32_t t) const = 0;
  // The linked tracker, -1 none.
  virtual int32_t GetTrkLink(int32_t& out, int32_t t) const = 0;
  // The solved position in object coordinates.
  virtual Vector GetTrkSolved(Vector& out, int32_t t) const = 0;
  // Per-frame solved position and its flag (2 a solved frame).
  virtual int32_t GetTrkIndPathKey(int32_t t, int32_t frame, Vector& out) const = 0;
  virtual int32_t NumTrkIndPathKeys(int32_t t) const = 0;
  virtual double GetTrkErr(int32_t t) const = 0;
  // 0 no, 1 a point, 2 a per-frame path.
  virtual int32_t GetTrkIsSolved(int32_t t) const = 0;
  virtual int32_t GetTrkWantFar(int32_t t) const = 0;
  virtual int32_t GetTrkGotFar(int32_t t) const = 0;
  virtual int32_t GetTrkIsZWT(int32_t t) const = 0;
  virtual double GetTrkWeight(int32_t t, int32_t frame) const = 0;
  // More than one key.
  virtual bool IsTrkWeightKeyed(int32_t t) const = 0;

 protected:
  ~TrackerScene() = default;
};

// The tracker setters.
class TrackerStore {
 public:
  virtual void SetTrackerSel(int32_t t, bool on) = 0;
  virtual void ClearTrackerSel() = 0;
  virtual void SetTrkAxLock(int32_t t, int32_t bits) = 0;
  virtual void SetTrkSeed(int32_t t, const Vector& v) = 0;
  virtual void SetTrkLink(int32_t t, int32_t other) = 0;
  virtual void SetTrkSolved(int32_t t, const Vector& v, int32_t isSolved) = 0;
  virtual void SetTrkIndPathKey(int32_t t, int32_t frame, const Vector& v, int32_t flag) = 0;
  virtual void ClearTrkIndPath(int32_t t) = 0;
  virtual void SetTrkErr(int32_t t, double v) = 0;
  virtual void SetTrkWantFar(int32_t t, int32_t v) = 0;
  virtual void SetTrkGotFar(int32_t t, int32_t v) = 0;
  virtual void SetTrkIsZWT(int32_t t, int32_t v) = 0;
  // Multiplies the tracker's weight by the factor.
  virtual void SetTrkWeightScale(int32_t t, double factor) = 0;
  // Re-solves the zero-weighted trackers of o and, for a camera, of the objects on it.
  virtual void UpdateZWTrackers(int32_t o) = 0;

 protected:
  ~TrackerStore() = default;
};

// The solve's own controls: the coordinate constraints asked, the post-solve
// steps and the reset of a solve.
class SolveControl {
 public:
  virtual int32_t GetConstrain() const = 0;
  // Whether post-solve step `step` (POSTSTEP_*) runs: every step below 100.
  virtual int32_t WantsPostStep(int32_t step) const;
  virtual void ResetSolve(int32_t mode) = 0;

 protected:
  ~SolveControl() = default;
};

class SolveScene : public ShotScene,
                   public StereoScene,
                   public ObjectScene,
                   public PathScene,
                   public LensScene,
                   public LensStore,
                   public TrackerScene,
                   public TrackerStore,
                   public SolveControl {
 public:
  SolveScene() = default;
  virtual ~SolveScene();
};

// The eight groups of one scene, for the code that reads and writes all of
// them (a whole solve run, moving an object's solution); the lenses and
// trackers are read here and written through their stores.
struct SceneGroups {
  SceneGroups(SolveScene& s)  // NOLINT(google-explicit-constructor): a scene is its groups
      : shots(s), stereo(s), objects(s), paths(s), lenses(s), lensStore(s), trackers(s), trackerStore(s) {}
  ShotScene& shots;
  StereoScene& stereo;
  ObjectScene& objects;
  PathScene& paths;
  const LensScene& lenses;
  LensStore& lensStore;
  const TrackerScene& trackers;
  TrackerStore& trackerStore;
};

// ---- shared tools ----
// Moves the solved data of object o by the scale x about the origin, then T
// (flags: mode 0 a world move, 1 new local coordinates from the pose at
// frame a mapped by T, 2 T on the local coordinates with the path left; 0x1000
// leaves the stereo partner), with its stereo partner, the cameras tied to
// it by tracker links and, for a camera, its moving objects. Returns 0.
int32_t MoveObjectSolve(const SceneGroups& scene, int32_t& o, int32_t a, double x, const Transform& T, int32_t flags);
// The one other object that o's linked trackers point into; -1 for none or several.
int32_t LinkedObject(const ObjectScene& objects, const TrackerScene& trackers, int32_t o);
// Fills the frames of t's per-frame path that are not solved (flag 2) from a
// natural spline through the solved ones, with flag 1; the ends hold.
void FillTrkIndPathGaps(const ShotScene& shots, const ObjectScene& objects, const TrackerScene& trackers, TrackerStore& store,
                        int32_t t);

// Marks the arguments of a body generated from the list as used.
template <class... T>
constexpr void SceneArgsUnused(const T&...) {}
