// The state of one solve: the Crank over a phase, with one record per object
// (CrankObj), per camera (CrankLens), per participating tracker (CrankTrk) and
// per lens parameter (CrankLensParm). Every bundle routine works on these.
// Poses per frame are row-major 3x3 rotations and 3-vectors in flat tables.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bundle/cholesky.h"
#include "bundle/dblarena.h"
#include "bundle/partialens.h"
#include "bundle/solvescene.h"
#include "bundle/poseform.h"
#include "bundle/solveoptions.h"
#include "bundle/tempcons.h"
#include "numeric/matrix.h"
#include "numeric/strided.h"
#include "numeric/vecops.h"
#include "numeric/xform.h"
#include "scenedb/objattr.h"

struct SolverLensParms;
class Crank;
class CrankLens;
class CrankObj;
class ParallelTaskPool;

enum : int32_t { CRSTEREO_NONE = 0, CRSTEREO_LEFT = 1, CRSTEREO_RIGHT = 2 };
// Lens parameter modes.
enum : int32_t {
  ALPMODE_KNOWN = 0,
  ALPMODE_SHOT = 1,
  ALPMODE_KEYED = 2,
  ALPMODE_PERFRAME = 3,
  ALPMODE_DRIVEN = 4,
  ALPMODE_UNUSED = 5,
};
// Field-of-view modes.
enum : int32_t { FOV_KNOWN = 0, FOV_FIXED = 1, FOV_ZOOM = 2, FOV_FIXED_ESTIMATE = 3 };
// Per-frame lock word bits.
enum : int32_t { LOCK_POS = 0x7, LOCK_ROT = 0x38, LOCK_FOV = 0x40, LOCK_DIST = 0x80, LOCK_HOLD = 0x100,
                 LOCK_NOSEED = 0x200 };

bool ModeIgnored(int32_t mode);

// One observation: image position and weight (0: none).
struct TrkKey {
  float u = 0.0f, v = 0.0f, w = 0.0f;
};

class CrankTrk {
 public:
  // Builds the record of a tracker of owner over the owner's solved frames and
  // registers it in the Crank's tracker table.
  CrankTrk(const TrackerScene& trackers, const ObjectScene& objects, CrankObj* owner, int32_t trkRow);
  // A copy of src truncated after frame index a.
  static std::unique_ptr<CrankTrk> MakeFiller(const CrankTrk& src, int32_t a);
  // Moves each observation to the frame's centre time for a shutter sweeping
  // the fraction r of a frame.
  void CorrectRollingShutter(double r);
  // nValid, firstFrame and lastFrame from the keys' weights.
  void CountKeys();

  CrankObj* owner = nullptr;
  int32_t objIdx = -1, trkRow = -1;
  std::string name;
  int32_t trkDropped = 0;
  int32_t farExempt = 0;
  int32_t isFiller = 0;
  // A late tracker's weights while it waits for the end of growth (its keys
  // weigh 0 until then); empty for the others.
  std::vector<float> lateW;
  Vector trkPos, trkPosSaved, seedPos;
  std::vector<TrkKey> keys;
  int32_t nkeys = 0;
  int32_t nValid = 0;
  int32_t bestFrame = -1;
  int32_t firstFrame = -1, lastFrame = -1;
  int32_t linkObj = -1;
  CrankTrk* link = nullptr;
  double linkDist = 0.0;
  int32_t nLinkedFrom = 0;
  uint8_t solvable = 0;
  uint8_t isFar = 0;
  uint8_t trkLockAsked = 0;
  uint8_t trkLock = 0;
  uint8_t isSeed = 0;
  int32_t polar = 0;
  double trkRms = 0.0, trkWeightSum = 0.0;
  int32_t trkCol = -1;

 private:
  CrankTrk() = default;
  void ApplyGapRamps(const std::vector<double>& rawW);
};

// A run [first, end) of hold frames of an object.
struct HoldSegment {
  CrankObj* owner = nullptr;
  int32_t count = 0;
  int32_t first = 0, end = 0;
  int32_t col = -1;
  Vector mean, meanSaved;

  int32_t AveragePosition();
  void ApplyWeights();
};

// An axis-aligned box; empty while lo > hi on an axis.
struct Bounds3 {
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  void Extend(int axis, double v) {
    if (v < lo[axis]) lo[axis] = v;
    if (v > hi[axis]) hi[axis] = v;
  }
  void Extend(const Vector& p) { Extend(0, p.x), Extend(1, p.y), Extend(2, p.z); }
  bool Empty() const { return lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]; }
};

class CrankObj {
 public:
  CrankObj(const ObjectScene& objects, const StereoScene& pairs, const PathScene& paths, const TrackerScene& trackers, Crank* crank,
           int32_t objRow, int32_t lensIdx, CrankLens* cam);
  ~CrankObj();

  void SaveSolution();
  void RestoreSolution();
  // First and last frame index of the trackers weighted at frame index i.
  void TrackerSpanAt(int32_t i, int32_t* first, int32_t* last) const;

  Transform GetFramePose(int32_t i) const;
  void SetFramePose(int32_t i, const Transform& t);
  void SetCamValid(int32_t i, bool valid);

  void SetUpPathLocks(const ObjectScene& objects, const PathScene& paths);
  void SetUpDistanceLocks(const ObjectScene& objects);
  void ApplyPathLocks(int32_t i);
  void ZeroThirdAngle();
  void PrepareAngleForm();
  bool HasPathLocks() const { return !pathIsLocked.empty(); }
  // Between passes of an open run (solver/crankops.cpp): the hard-locked
  // components back into the solution on every locked frame (-1) or one, and
  // the tripod form's third angle held at zero again.
  void ReapplyPathLocks(int32_t frameIdx);
  void ReapplyTripodPath();
  // Maps the solution by p -> s*(p*R) + origin of T: trackers (far ones keep
  // their direction at the world size; locked coordinates of unlinked trackers
  // return to their lock values), valid poses and a camera's main lens values.
  void ApplySimilarity(double s, const Transform& T);

  double* Rot(int32_t i) { return &pathRot[9 * static_cast<size_t>(i)]; }
  const double* Rot(int32_t i) const { return &pathRot[9 * static_cast<size_t>(i)]; }
  void GetRot(int32_t i, double R[3][3]) const;
  void SetRot(int32_t i, const double R[3][3]);
  Vector Pos(int32_t i) const { return Vector::FromArray(&pathPos[3 * static_cast<size_t>(i)]); }
  void SetPos(int32_t i, const Vector& p);
  Vector Angles(int32_t i) const { return Vector::FromArray(&pathAngles[3 * static_cast<size_t>(i)]); }
  void SetAngles(int32_t i, const Vector& a);
  bool HasAngles() const { return !pathAngles.empty(); }
  // pathAngles of frame i from its rotation, when angles are held.
  void RefreshAngles(int32_t i);
  // Column k of out (row-major 3x3): d(R v)/d(rotation parameter k) at frame i.
  void RotatedPartials(int32_t i, const double v[3], double out[9]) const;
  // On a left-eye record: the stereo geometry against its right-eye partner at
  // frame index i, from the poses the solve holds and the left camera's dominance.
  void StereoGeometryAt(const CrankObj& partner, int32_t i, StereoGeometry& out) const;
  // On a left-eye record: the six values v at frame index i and their
  // derivatives by the dominant (Jd) and secondary (Js) camera's pose
  // variables (three rotation, three position in world sizes). Returns true
  // when the left camera is the dominant one.
  bool StereoJacobians(const CrankObj& partner, int32_t i, StereoGeometry& v, double Jd[6][6], double Js[6][6]) const;

  Crank* crank = nullptr;
  int32_t objIdx = -1;
  int32_t leadObj = -1;
  int32_t lensIdx = -1;
  CrankLens* cam = nullptr;
  int32_t stereo = 0;
  int32_t partner = -1;
  int32_t linkedObj = -999;
  int32_t nframe = 0;
  const int32_t* frames = nullptr;  // the camera's list
  int32_t isTripod = 0;
  int32_t mode = 0, modeAsked = 0;
  int32_t ignore = 0, ignoreAsked = 0;
  int32_t is_object = 0;
  int32_t seeded = 0;
  // Signed number of frames from the first seed frame to the second, both counted.
  int32_t seedSpan = 0;
  double wldSize = 1.0, wldSizeAsked = 1.0, objWeight = 1.0;
  // The length a constraint source's residuals are measured in: the RMS
  // distance of the solvable trackers from their mean when the layout was
  // built (the world size without them), so the terms keep their weight
  // whatever the scene's units.
  double termLength = 1.0;
  std::string text;
  int32_t independent = 0;
  int32_t noFarConvert = 0;
  int32_t transit = 0;
  int32_t glitchMode = 0;
  int32_t placed = 0, refineStage = 0, defCoord = 0;
  Transform seedPose0;
  std::vector<uint8_t> camValid;
  int32_t nCamValid = 0;
  double balance = 0.0;
  std::vector<std::unique_ptr<CrankTrk>> trks;
  int32_t ntrks = 0;
  int32_t nPts = 0;
  std::vector<CrankTrk*> recentTrk;
  int32_t active = 0;
  int32_t stereoLinked = 0;

  std::vector<double> pathRot, pathPos, pathAngles;
  std::vector<double> pathRotSaved, pathPosSaved, pathAnglesSaved;
  std::vector<int32_t> oBlk, oCol;  // frame block and offset in it per frame (-1 none)
  int32_t nActiveFrames = 0, nActiveTrks = 0;
  double weightNorm = 1.0;
  // Over 0: observations weigh less past these image speeds in pixels a frame,
  // along their motion and across it (see BlurMix).
  double blurSpeedPx[2] = {0.0, 0.0};
  double rmsErr = 0.0;
  // Temporary constraints: tempFlags the freedom bits they were made for (1
  // scale, 2 rotation, 4 position; 0 none); heldFrame the frame whose rotation
  // (tempFlags & 2) and position (& 4) the bundle step keeps, -1 none, -2 the
  // first solved frame (found by the constraint assembly).
  int32_t tempFlags = 0, heldFrame = -1;
  TempConstraintSet temp;
  // The third rotation angle is held at zero on every frame.
  int32_t zeroRoll = 0;

  void ClearTempConstraints();
  void MakeNormalTempConstraints(int32_t flags);
  void MakeTripodTempConstraints(int32_t flags);
  // Kind 1 one tracker (A), 2 two (A, B), 3 three (A, B, C); indexes into trks.
  bool PickConstraintTrackers(int32_t kind, int32_t* a, int32_t* b, int32_t* c);
  // Count 1 or 2 solved far trackers (A, B).
  bool PickFarConstraintTrackers(int32_t count, int32_t* a, int32_t* b);
  std::vector<int32_t> CollectConstraintCandidates() const;
  void TrimConstraintCandidates(std::vector<int32_t>& list) const;
  // Evaluates the set's terms at factor x; with apply the rows are added.
  void TempConstraintTerms(Crank& crank, bool apply, double x);
  // True when the temporary constraints were made from t.
  bool UsesTempTracker(const CrankTrk* t) const;

  // Path distance between frame indexes pathDistFrame[0] and [1] (-1 none).
  int32_t pathDistFrame[2] = {-1, -1};
  double pathDistTarget = 0.0;

  // Path locks (empty when absent).
  std::vector<uint8_t> pathIsLocked, pathZap;
  std::vector<double> pathWeight[6];
  std::vector<double> pathLock, rotateLock;  // 3 per frame
  std::vector<uint8_t> distLocked;
  std::vector<double> distValue, distWeight;
  int32_t anglePath = 0;

  // Hold frames and segments (empty when none).
  std::vector<uint8_t> holdFrame;
  std::vector<int32_t> holdIndex, holdCol;
  std::vector<std::unique_ptr<HoldSegment>> holds;
  std::vector<uint8_t> noSeedFrame;  // frames excluded from seeding and tracker placement

  // Growth state: a previous solution re-established, the freedom the whole
  // scene's constraints leave (bits FREE_*), frames to add past the per-pass
  // limit once (< 0: backward only), what the last step added (scene frame
  // numbers, trackers), and a stereo rescale done.
  int32_t reestablished = 0, freedom = 0, frameBudget = 0, stereoScaled = 0;
  std::vector<int32_t> addedFrames;
  std::vector<CrankTrk*> addedTrackers;

  // Scene size upkeep and fuzz (solver/scenesize.cpp, solver/fuzz.cpp).
  void ExtendBounds(Bounds3& box, bool constrain) const;
  void SetSceneSize(double size);
  // Offsets up to v world sizes on unlocked tracker axes, path components, or
  // v * 100 degrees on rotation angles; v = 0 draws nothing.
  void PointFuzz(double v);
  void PathFuzz(double v);
  void RotationFuzz(double v);
  bool ScaleSeedToSceneSize();
};

// A run [first, end) of frames holding one stereo value: its L column and the
// shared value.
struct StereoSpan {
  int32_t nUsed = 0, first = 0, end = 0, col = -1;
  double value = 0.0, saved = 0.0;
};

// One lens parameter of a camera: its keys, per-frame values or driven curve.
struct CrankLensKeyRec {
  double value = 0.0, saved = 0.0;
  int32_t frame = 0;
  int32_t active = 0;
  int32_t col = -1;
  int32_t count = 0;
};
struct CrankLensFrameRec {
  double value = 0.0, saved = 0.0;
  int32_t active = 0;
};
struct CrankLensKeyPos {
  int32_t key = 0;
  double frac = 0.0;
};

class CrankLensParm {
 public:
  // Parameter index a >= 0 (advanced), -1 main distortion, -2 the driving parameter.
  CrankLensParm(const LensScene* phase, Crank* crank, CrankLens* lens, int32_t a, int32_t mode);

  double ValueAt(int32_t i) const;
  void Activate(int32_t i);
  // Adds the derivatives du, dv of frame i into rows u and v at the key columns.
  void ScatterKeyed(int32_t i, double du, double dv, double* rowU, double* rowV) const;
  void ScatterShot(int32_t i, double du, double dv, double* rowU, double* rowV) const;
  void Save();
  void Restore();

  Crank* crank = nullptr;
  CrankLens* lens = nullptr;
  int32_t camObj = -1, shot = -1;
  int32_t pmode = 0;
  int32_t index = 0;
  int32_t nkey = 0;
  int32_t nframe = 0;
  int32_t col = -1;
  int32_t lastActive = -1;
  std::vector<CrankLensKeyRec> keys;
  std::vector<CrankLensKeyPos> keyPos;
  std::vector<CrankLensFrameRec> perFrame;
  CrankLensParm* driver = nullptr;
  int32_t nfollow = 0;
  std::vector<double> curveX, curveY, curveY2;

 private:
  // Slope of the driven curve at the driver's value at frame i (0 outside its keys).
  double DrivenSlope(int32_t i) const;
};

class CrankLens {
 public:
  CrankLens(const ShotScene& shots, const ObjectScene& objects, const PathScene& paths, const LensScene& lenses, Crank* crank,
            int32_t camObj);
  ~CrankLens();

  void SetLensValid(int32_t i, bool valid);
  // The model, squeeze and each advanced parameter's value at frame index i.
  void LensAtFrame(int32_t i, int32_t* model, double* squeezeOut, double* parmValues) const;
  // The lens engine's parameters at frame f: the plain terms and the model's values.
  void SolverParmsAt(int32_t f, SolverLensParms& p) const;
  void SaveState();
  void RestoreState();

  Crank* crank = nullptr;
  int32_t camObj = -1;
  CrankObj* camRec = nullptr;
  int32_t shot = -1;
  int32_t nframe = 0;
  std::vector<int32_t> frames;
  int32_t frameStep = 1;
  int32_t fovMode = 0, fovModeUsed = 0;
  int32_t shotSurvey = 0;
  int32_t isVR = 0;
  int32_t stereo = 0, partnerLens = -1;
  std::vector<CrankObj*> objs;
  double fovScale = 1.0, fovScaleSaved = 1.0;
  std::vector<double> invTanHalfFov;
  double plainLens[8] = {};  // quadratic, cubic, quartic, centre x, centre y, e|e|, 1/tan(a/2), attribute 122
  double plainLensSaved[8] = {};
  int32_t anamorphic = 0, lensModelCopy = 0;  // anamorphic: bit 8, distortion over the focal (zooming distortion)
  std::vector<double> parmValue, parmValueSaved;
  double squeeze = 1.0;
  double rollingShutter = 0.0, rollingShutterSaved = 0.0;
  double fov0 = 1.0;
  std::vector<double> workFov;
  double initialValues[3] = {1.0, 1.7320508075688772, 1.0};
  double shotAspectRaw = 1.0;
  std::vector<uint8_t> lensValid;
  int32_t nLensValid = 0;
  // Zooming lens: the focal factor at frames with a seed FOV key, 0 elsewhere (empty: none).
  std::vector<double> zoomHint;
  std::vector<double> knownInvTan, knownWeight;
  double objBalance = 1.0;
  std::unique_ptr<CrankLensParm> mainParm, drivenParm;
  int32_t lensModel = 1;
  int32_t nparm = 0;
  std::vector<std::unique_ptr<CrankLensParm>> parms;
  std::vector<int32_t> solvedParms;
  int32_t nDriven = 0;
  int32_t lensVaries = 0;
  int32_t calcLens[7] = {};
  int32_t rollingShutterSolved = 0;
  int32_t shotW = 0, shotH = 0;
  int32_t isZoom = 0;
  // Layout: activity, per-frame block variables and the shot-wide lens block.
  int32_t nActiveObjs = 0, nActiveTrks = 0, lensActive = 0, identiActive = 0, nStereoLinked = 0;
  std::vector<int32_t> fovBlk, fovFrameCol, lensFrameBlk, lensFrameCol;
  int32_t nFrameLensCol = 0;      // per-frame lens variables (parameters solved per frame)
  int32_t lensCol = -1, nLensCol = 0;  // first column of the lens block and its width
  // Offsets inside the lens block (-1: not solved); centerCol covers u and v.
  int32_t fovCol = -1, rsCol = -1, quadCol = -1, cubicCol = -1, quarticCol = -1, centerCol = -1, squashCol = -1,
          scaleCol = -1, lensFovCol = -1;
  int32_t stereoUnkCol[6] = {-1, -1, -1, -1, -1, -1};
  // Classic-lens calculator of one linearisation pass (none between passes).
  std::unique_ptr<PartiaLens> pl;
  PartiaLensCam plCam;
  void ChoosePartiaLens();
  int32_t hasStereoGeom = 0, stereoDominance = -1;
  double identiWeight = 0.0;
  int32_t stereoMode[6] = {-1, -1, -1, -1, -1, -1};
  std::vector<uint16_t> stereoFlags;  // per frame: bit i locks stereo channel i
  double stereoScale = 1.0;
  // Inter-ocular distance asked for per frame (Known and Varying modes) and the
  // solved values of the Fixed stereo channels.
  std::vector<double> iodLockTo;
  double stereoFixed[6] = {}, stereoFixedSaved[6] = {};
  // Left eye: its left-eye objects and their partners; per channel the values
  // asked for per frame (Known and Varying) and the linear weights (every mode
  // but As-Is; empty when the channel has none); the OR of stereoFlags.
  std::vector<int32_t> stereoObjs, stereoPartners;
  std::vector<double> stereoVal[6], stereoWei[6];
  uint16_t stereoFlagsAll = 0;
  // Reads the stereo settings of a left-eye camera from the phase.
  void SetupStereo(const StereoScene& stereo, const ObjectScene& objects);
  // Hold spans of the inter-ocular distance (flag 0x40) and the vergence
  // (0x80), with the per-frame span index (empty: no span).
  std::vector<StereoSpan> varySpans64, varySpans128;
  std::vector<int32_t> spanOf64, spanOf128;
  // Runs of consecutive frames whose stereoFlags have the mask bit, appended
  // to list; the per-frame run index (-1 outside), empty when there is none.
  std::vector<int32_t> StereoSpans(int32_t mask, std::vector<StereoSpan>& list) const;
  // On the left eye: 1 when its record and partner share valid frames (the
  // record's stereoLinked); then the Fixed Unknown values start at the
  // averages of the pair's geometry over those frames and each hold span at
  // the average of its frames.
  int32_t ShareStereoFrames(CrankObj& partner);

  // Every parameter record, the main and driving ones included.
  template <class F>
  void ForEachParm(F f) {
    for (auto& p : parms)
      if (p) f(*p);
    if (mainParm) f(*mainParm);
    if (drivenParm) f(*drivenParm);
  }
};

// One group of the method cutset: pairs (frame blocks, solved trackers) for frame
// blocks of about `key` variables.
struct ScheduleEntry {
  int32_t key = 0;
  std::vector<std::pair<int32_t, int32_t>> pairs;
};

// The cutset used when the preference is empty or one character long.
extern const char* const kDefaultCutset;
// Parses cutset text into groups; a word starting with '*' sets *timing.
void ParseCutset(const char* text, std::vector<ScheduleEntry>& groups, int32_t* timing);
// redBlkSize for the given preference, groups, first block's variables, frame
// blocks and tracker columns (0: the dense path).
int32_t ChooseReductionSize(int32_t reduceBlockPref, const std::vector<ScheduleEntry>& groups, int32_t nvar0,
                            int32_t nblk, int32_t colL);

// Column blocks of the reduced matrix: full blocks of blk tracker columns, a
// remainder block, then one block of all tLcol L columns. Returns the number of
// blocks (every block of start, so start has that many + 1 entries).
int32_t ColumnBlockStarts(int32_t blk, int32_t colL, int32_t tLcol, std::vector<int32_t>& start);

// A matrix whose elements start on a 4096-byte boundary; the storage is
// reallocated only when the element count changes.
class PageMatrix : public Matrix {
 public:
  PageMatrix() = default;
  ~PageMatrix();
  PageMatrix(const PageMatrix&) = delete;
  PageMatrix& operator=(const PageMatrix&) = delete;
  // Sets the shape (contents undefined after a reallocation). Throws std::bad_alloc.
  void Size(int64_t rows, int64_t cols);
  void Release();

 private:
  void* raw_ = nullptr;
};

// Per-worker accumulators of the linearisation.
struct PartialScratch {
  Matrix ll;       // tLcol x tLcol
  Matrix rhs;      // tBcol x 1
  Matrix trkDiag;  // 3 x colL
  Matrix trkL;     // colL x tLcol
  int32_t used = 0;  // holds sums of the current pass
  // The tracker columns [lo, hi) the sums can reach; elsewhere the tracker
  // parts are not cleared and not added (hi < 0: all of them).
  int32_t lo = 0, hi = -1;
};

// A band whose tracker rows were held back, to be added tile of rows by
// tile: its first column, width, filled columns and variables, and where its
// compacted band, products, columns, runs and scatter plan are kept in the
// share's stores.
struct HeldBand {
  int64_t k = 0, w = 0, m = 0;
  int32_t nv = 0;
  size_t ec = 0, pc = 0, f = 0, plan = 0, runs = 0;
  int64_t groups = 0;
  size_t nr = 0;
  bool grouped = false;
};

// Per-worker buffers of the elimination.
struct StepScratch {
  Matrix lRows;  // tLcol x tBcol L-row accumulator
  Matrix rhs;    // tBcol x 1
  Matrix prod;   // tLcol x nvar
  Matrix B, U, V, D, Dinv;  // pseudo-inverse
  std::vector<double> scale;
  // The filled columns of a frame block's band and their products.
  std::vector<int32_t> filled;
  std::vector<int32_t> runs;  // where each run of consecutive filled columns starts, then their count
  std::vector<uint64_t> mark;
  std::vector<ScatterGroup> plan;  // their groups for the 512-bit adds
  Matrix ec, pc, sum;
  // This step's reach of the worker's copy of the reduced matrix: row r holds
  // columns lo[r] to r (row + 1: untouched).
  std::vector<int32_t> lo;
  // While set, the bands' tracker rows are kept in held and the stores
  // below, not added, and their reach not cleared.
  bool holdRows = false;
  int64_t heldRows[2] = {INT64_MAX, 0};  // the rows the held bands reach
  std::vector<HeldBand> held;
  std::vector<double> heldDoubles;
  std::vector<int32_t> heldInts;
  std::vector<ScatterGroup> heldPlan;
};

// inv = the pseudo-inverse of the frame block B (nv x nv, in s.B on entry)
// with the relative singular-value threshold applied to B scaled to a unit
// diagonal, so that the units of the block's variables (positions in world
// sizes) do not decide which directions are dropped.
void FrameBlockPseudoInverse(StepScratch& s, Matrix& inv);

// What a solve shows beside its log: the solve dialog's progress bar.
class SolveUiHook {
 public:
  // The dialog's caption; the queued log lines moved into its list.
  virtual void SetCaption(const char* text) { (void)text; }
  virtual void ShowLog() {}
  virtual ~SolveUiHook() = default;
  virtual void SetProgress(int32_t percent) = 0;
  // A message box of the solve (kind MSGKIND_*) captioned with an object's
  // name; 1 when the user acknowledged it, 0 when it could not be shown.
  virtual int32_t Message(int32_t kind, const std::string& caption, const std::string& text) {
    (void)kind, (void)caption, (void)text;
    return 1;
  }
};
enum : int32_t { MSGKIND_WARNING = 0, MSGKIND_ERROR = 1 };

// Constraint terms of an object beyond the image measurements. With err and
// wsum null the terms go into the normal equations, else W e^2 and W are added.
// Residuals (and the err sum of Add's error mode) are in scene units; the
// crank measures them in units of the object's termLength.
class ConstraintTermSource {
 public:
  virtual ~ConstraintTermSource() = default;
  virtual void Add(Crank& crank, CrankObj& o, double* err, double* wsum) = 0;
  // Whether Add may write a frame block; a source that writes only the
  // reduced system (tracker, hold and lens columns) lets the workers
  // eliminate each block as soon as it is linearised.
  virtual bool WritesFrameBlocks() const { return true; }
};

// Scratch of the frame pose step, kept between calls: a repeated step at a
// smaller scale reuses the step solved last.
struct FrameStepScratch {
  Matrix normal, rhs, step, lensBlock;
  int32_t n = 0;
  int32_t held = 0;                 // bit k: parameter k held by a lock
  std::vector<int32_t> focalIndex;  // per frame 0: every frame has its own focal
};

class Crank;
// One stage of a solve: objects solved together; camerasRefined when its
// cameras were solved in a stage of their own before it.
struct CrankStage {
  int32_t camerasRefined = 0;
  std::vector<CrankObj*> obj;
};

// The block size and the cutset of the crank's options into its schedule.
void SolverSchedule(Crank& crank);

class Crank {
 public:
  // The options as the caller filled them (phases/ from the scene and the
  // preferences); the run reads its knobs there (tests and stages change them).
  Crank(const SceneGroups& scene, SolveControl& control, std::atomic<int32_t>* stop,
        const SolveOptions& options = SolveOptions());
  ~Crank();
  Crank(const Crank&) = delete;
  Crank& operator=(const Crank&) = delete;

  // Object row -1: all; frame index -1: every valid frame.
  void ToSolverForm(int32_t objRow, int32_t frameIdx);
  void ToPathForm(int32_t objRow, int32_t frameIdx);

  int32_t LoadSolvedPath(int32_t objRow);
  int32_t LoadSeedPath(int32_t objRow);
  void LoadPath(int32_t objRow, int32_t choice);
  void WriteCameraPath(int32_t objRow, const Transform& P);
  void WriteCamRelativePath(int32_t objRow, const Transform& P);
  void WriteWorldPath(int32_t objRow, const Transform& P, const Transform& C);

  int32_t LinkedObject(int32_t objRow);
  int32_t StereoDominance(int32_t objRow);
  Transform DefaultCoordinates(int32_t objRow);
  int32_t SoftLockBits(int32_t objRow);
  // Turns, moves and scales the seeded solution of an object (a stereo pair
  // through its dominant eye) onto its coordinate constraints. 1 when aligned
  // or nothing was needed, 0 when the polarity hints could not be met (the
  // solution is then untouched).
  int32_t PreAlign(int32_t objRow);
  double preAlignError = 0.0;

  // Solver log line of any length; collected here until the log lands.
  void Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // The 1-2-5 world sizes from 1e-10 to 5e10.
  void BuildNiceSizes();

  // The scene the run reads and writes, and its controls.
  SceneGroups scene;
  SolveControl& control;
  std::atomic<int32_t>* stop = nullptr;
  SolveOptions options;
  // The outcome of the passes and of Solve so far.
  SolveSummary summary;
  std::chrono::steady_clock::time_point timer;
  std::vector<double> worldSizes;
  int32_t constrainAsked = 0, constrain = 0;
  int32_t nobj = 0;
  std::vector<std::unique_ptr<CrankObj>> obj;
  int32_t nlens = 0;
  std::vector<std::unique_ptr<CrankLens>> lens;
  int32_t maxShotW = 0;
  int32_t ntrk = 0;
  std::vector<CrankTrk*> trk;
  std::vector<int32_t> madeFar, madeZwt, unsolvedTrk;
  std::vector<std::string> log;

  // Bundle block layout and normal equations.
  int32_t nblk = 0;                                  // frame blocks
  std::vector<int32_t> blkBnvar, colBfirst, colBtail;  // per block: variables, tracker band [first, tail)
  std::vector<std::vector<int64_t>> blkMembers;      // per block: frame << 32 | object row
  // Per block, carved from blkArena: B nvar x nvar, Binv nvar x nvar, E and BinvE
  // nvar x band, F nvar x tLcol, G and Delta nvar x 1.
  std::vector<StridedBlock> blkB, blkBinv, blkE, blkBinvE, blkF, blkG, blkDelta;
  std::vector<int32_t> blkFirstCol;
  int32_t tBcol = 0, tLcol = 0, colL = 0;  // reduced system: colL tracker columns, then tLcol L columns
  PageMatrix matD;
  Matrix rhsD, solD;
  // One per share of the elimination, sized when first used and kept from
  // layout to layout (a copy of the same size keeps its storage).
  std::vector<std::unique_ptr<ThreadScratch>> matDCopies;
  // The one-pass job adds its bands' tracker rows tile by tile at the end of
  // each share when the reduced matrix has more doubles than a 1 MB core
  // cache holds, else band by band (a copy that fits is as fast that way).
  int64_t holdRowCells = int64_t{1} << 17;
  // Without workers the elimination holds its bands' tracker rows the same
  // way, adding them whenever the held bands pass this many doubles.
  int64_t holdDoubles = int64_t{1} << 23;
  std::vector<uint8_t> matDCopyUsed;
  DoubleArena blkArena;
  int32_t workerSlots = 0;  // pool workers (0 without a pool)
  ParallelTaskPool* pool = nullptr;
  // Runs the bundle's parallel tasks on p (null: inline on the caller).
  void UsePool(ParallelTaskPool* p);
  std::vector<PartialScratch> partialScratch;
  std::vector<StepScratch> stepScratch;
  std::vector<std::vector<double>> rmsScratch;
  int64_t memoryBudget = 0;  // bytes the layout may allocate; 0: the machine's physical memory
  int32_t layoutFailed = 0;  // the last BuildLayout could not fit either elimination path

  // Lays out the frame blocks and columns of the current records and allocates
  // the matrices (see layout.cpp). On a problem too large for memory it logs,
  // sets the stop word to 1 and layoutFailed, and allocates nothing.
  void BuildLayout();
  // The stages of BuildLayout, in order.
  void LayoutObjects();
  void LayoutCameras();
  void LayoutStereoPairs();
  void LayoutFrameBlocks();
  void LayoutHolds();
  bool LayoutMemory();  // false: neither elimination path fits (the layout is freed)
  void LayoutWeightsAndColumnBlocks();
  void FreeLayout();
  int32_t NewBlock(int32_t nvar);
  void SetLastBlockSize(int32_t nvar);
  void AddBlockMember(int32_t block, int32_t objIdx, int32_t frame);
  int32_t AssignTrackerCols(CrankObj& o, int32_t linked);
  void SortTrackerCols(int32_t start, std::vector<CrankTrk*>& list);
  void AssignLensCols();
  void AllocBlocks();
  // Eliminates the frame blocks block pair by block pair (reduced path).
  void ReduceBundle();
  Matrix work[3];
  std::mutex sumLockA, sumLockB;
  int32_t safeSolve = 0;
  double damping = 0.0;
  // Damping in proportion to each diagonal element of the reduced matrix (0:
  // none); the driver turns it on when the plain steps crawl.
  double dampRelative = 0.0;
  // The frame blocks damped alike (after a large update the fixed damping
  // could not tame).
  int32_t dampFrames = 0;
  // Of the last bundle step, in units of the weighted squared error: the
  // decrease the linear model promises for the applied fraction, and for the
  // whole undamped step (0 when the step was not applied).
  double predictedGain = 0.0, predictedFull = 0.0;
  // The last plain step's whole update, kept when the driver may ask for it
  // again at another fraction from the same records (a rejected plain step):
  // the frame-block updates (gainStride a block), the reduced solution, its
  // u'g and largest entry.
  // reuseStep: the next BundleStep takes it instead of a new linearisation.
  std::vector<double> keptDelta, keptSol;
  // Each frame block's terms g(i) (Binv g)(i) of the predicted gain, formed
  // beside its back-substitution; gainStride a block.
  std::vector<double> gainTerms;
  int32_t gainStride = 0;
  // Each frame block's largest update entry in magnitude (NaN when one is not
  // finite), formed beside its back-substitution.
  std::vector<double> blkLargest;
  // The object frames each block updates, for the pooled update: block b's
  // are updFrames[updFirst[b] .. updFirst[b + 1]), each object row << 32 | frame.
  std::vector<int32_t> updFirst;
  std::vector<int64_t> updFrames;
  // The back-substitution's and the update's forms (the same bits either
  // way) over the pool or on the calling thread, the faster lately; the
  // calling thread's first timed at the eighth step, then the other form
  // once every 32 (a step's job of tens of microseconds).
  FasterForm backSubstForm{32, 7}, updateForm{32, 7};
  double keptUg = 0.0, keptMax = 0.0;
  int32_t keptStep = 0, reuseStep = 0;
  int32_t reuseRejected = 1;  // 0: a rejected plain step is linearised again
  // Sum of the weights of the last weighted error measure: the squared error
  // is its square times this.
  double errWeightSum = 0.0;
  double timeBudget = 0.0;
  int32_t keepLayout = 0;
  int32_t itersDone = 0;
  // Why the last Optimize ended (OptimizeStop) and its words in the log.
  int32_t stopReason = 0;
  // Scale of the residuals a constraint source gives in scene units: the
  // object's 1 / termLength while its Add runs, 1 otherwise.
  double termScale = 1.0;
  double optimizeSeconds = 0.0;  // wall time spent in Optimize by this Crank
  double spinalValue = 0.0;
  int32_t redBlkSize = 0;
  std::vector<ScheduleEntry> schedule;
  // Sets redBlkSize from the schedule once the blocks, nblk and colL are known.
  void ChooseReduction();
  int32_t choNBlk = 0;
  std::vector<int32_t> choBlkStart;
  std::vector<uint8_t> choPattern;
  int32_t timingOn = 0, timingCols = -1;
  std::vector<const char*> timingLabels;
  std::vector<double> timingValues;
  std::FILE* timingFile = nullptr;
  std::string timingPath;  // empty: timing.txt in the user folder
  CholWorkspace cholScratch;
  SolveUiHook* uiHook = nullptr;
  // Null: the Crank's own terms (AssembleConstraints) with the temporary
  // constraints; a caller's source replaces both and holds the gauge itself.
  ConstraintTermSource* constraintTerms = nullptr;
  FrameStepScratch poseStep;

  // The normal equations cleared for a new assembly.
  void ZeroBundle();
  // Dense elimination of every frame block on the calling thread.
  void StepCoreSerial();
  // Weighted (1): with each object's weight norm and the constraint terms.
  double RmsError(int32_t weighted);
  // Iterated bundle steps; 1 when the solve may go on, 0 when it stopped.
  int32_t Optimize();
  void BundleReport(int32_t iteration, int32_t mode);
  int32_t CatchRunaways();

  // Stereo terms of one iteration (stereocns.cpp): the pair geometry, the
  // moving objects seen by both eyes and the identical fields of view.
  void AddStereoConstraints();
  void AddIdentFovTerms();
  // Terms of the left-eye camera record at frame index f; diag and rhs are
  // the accumulators of the L columns (indexed by column).
  void AddStereoPairTerms(CrankObj& left, int32_t f, double* diag, double* rhs);
  void AddObjectPairTerms(CrankObj& left, int32_t f);
  // Zeroes the columns of J (6 x 6) of the variables hard-locked at f.
  void ZeroLockedColumns(const CrankObj& o, int32_t f, double J[6][6]) const;
  void AccumStereoRow(int32_t block, const double* jdRow, int32_t bd, const double* jsRow, int32_t bs, double a,
                      int32_t k, double e, double h, bool rotOnly, double* diag, double* rhs);
  // Error sums: the squared weighted residuals into *err, the squared weights into *wsum.
  void StereoPairError(CrankObj& left, double* err, double* wsum);
  void ObjectPairError(CrankObj& left, double* err, double* wsum);
  void IdentFovError(double* err, double* wsum);

  // Where Printf's lines go; null keeps them in log.
  void (*logSink)(void* ctx, const char* line) = nullptr;
  void* logCtx = nullptr;

 private:
  void WriteZeroSample(int32_t objRow, int32_t frame);
  void WriteAngleSample(CrankObj& o, int32_t i, const Vector& pos, Vector* prevAng, int32_t* prevValid);
};
