// The read-only view of the regular scene: on a generated scene every query
// answers what the scene's own accessor answers, the pass-through phase reads
// the same, indexes outside their tables answer the neutral value without
// reading past a row, and every setter reaches the fatal-assertion path.
#include "phases/phleaf.h"

#include <gtest/gtest.h>

#include "tracking/stereogeom.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "phases/passthru.h"
#include "phases/solveopts.h"
#include "phases/testkit.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "support/expect_assert.h"

namespace {

using namespace phtest;
using Answer = std::vector<double>;

// Flattens a pose into twelve numbers, row by row, with the validity word as the thirteenth. One
// vector comparison then checks the matrix and the return value together. Where a query has no
// validity to report, callers pass 0 on both sides so that the lengths still agree.
Answer Of(const Transform& t, int32_t valid) {
  Answer a;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k) a.push_back(t.m[r][k]);
  a.push_back(valid);
  return a;
}
// The key's own valid flag and key types are part of the answer, so two keys with equal
// coordinates but different key types count as different.
Answer Of(const HexKey& k) { return {k.x, k.y, k.z, k.tilt, k.pan, k.roll, double(k.valid), double(k.keytypes)}; }
Answer Of(const Vector& v) { return {v.x, v.y, v.z}; }
// One number per character. An empty string gives an empty answer, which is why the neutral answer
// of a name query is an empty list.
Answer Of(const std::string& s) { return Answer(s.begin(), s.end()); }
// Eleven named values come first, then the whole adv array of LENS_PARM_MAX entries, so a
// difference in a parameter that the lens model does not use still shows.
Answer Of(const SolverLensParms& p) {
  Answer a = {p.quadratic,     p.cubic,       p.quartic,
              p.centerU,       p.centerV,     p.squash,
              p.refFocal,      p.squashSlope, double(p.zoomDistortion),
              double(p.model), p.squeeze};
  a.insert(a.end(), p.adv, p.adv + LENS_PARM_MAX);
  return a;
}
// The first argument is taken by value and extended, so the caller's vector stays as it was.
// Nested calls join their parts from left to right, and both sides of a query must nest to the
// same order.
Answer Cat(Answer a, const Answer& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The neutral answer of the pose queries: a default-constructed transform followed by validity 0.
const Answer kIdentity = Of(Transform(), 0);

// What a query is asked with: a shot, object or tracker row, a frame and a
// further index (channel, parameter, key, choice).
enum Domain { SHOT, OBJ, TRK, SCENE };
// A query takes from this only what it needs. One with extras set to 1 is asked with extra 0 in
// the comparison loop and ignores the field.
struct Args {
  int32_t row, frame, extra;
};

// One line of the comparison table. The vectors from ask, scene and neutral are compared whole, so
// all three must hold the same values in the same order. When a value is added to ask, the other
// two need it in the same place, or the lengths differ and the query fails.
struct Query {
  const char* name;
  Domain domain;
  int32_t extras;  // the further index runs over 0 .. extras-1
  std::function<Answer(PhaseNode&, const Args&)> ask;
  std::function<Answer(SceneDoc&, const Args&)> scene;  // the scene accessor's answer
  Answer neutral;                                       // for a row outside its table
};

// Evaluates a stored attribute through a curve object made for this one call. It gives the series
// queries an expected value that does not pass through the phase under test.
double Eval(SceneDoc& d, int32_t table, int32_t row, int32_t attr, int32_t f) {
  GenKeyCurve c(&d, 1, table, row, attr);
  return c.Eval1(f);
}

// Builds the table afresh on each call, so tests share no state through it. A new phase query is
// covered only once it has an entry here; the loops further down then supply rows, frames and
// further indexes. The lambdas capture by copy because they outlive this function's locals, among
// them the helper I.
std::vector<Query> Queries() {
  using P = PhaseNode&;
  using D = SceneDoc&;
  using A = const Args&;
  // Wraps a single number as an answer. Integers become doubles, which hold any 32-bit value
  // exactly, so comparing with == loses nothing.
  auto I = [](double v) { return Answer{v}; };
  return {
      // ---- shots ----
      {"GetShotStart",
       SHOT,
       1,
       [=](P p, A a) { return I(p.GetShotStart(a.row)); },
       [=](D d, A a) { return I(d.GetInt(A_SHOT, a.row, SHOT_START)); },
       {0}},
      {"GetShotEnd",
       SHOT,
       1,
       [=](P p, A a) { return I(p.GetShotEnd(a.row)); },
       [=](D d, A a) { return I(d.GetInt(A_SHOT, a.row, SHOT_END)); },
       {-1}},
      {"IsFrameSkipped",
       SHOT,
       1,
       [=](P p, A a) { return I(p.IsFrameSkipped(a.row, a.frame)); },
       [=](D d, A a) {
         // The skip list may be shorter than the shot. A frame at or past its count is not
         // skipped, so c keeps its starting 0.
         char c = 0;
         // Only the upper end needs a check here, because the frames asked in the scene comparison
         // are never negative.
         if (a.frame < d.GetCount(A_SHOT, a.row, SHOT_SKIPFRAME))
           d.GetValue(DT_CHAR, &c, 1, A_SHOT, a.row, SHOT_SKIPFRAME, a.frame);
         return I(c);
       },
       {0}},
      {"GetRollShutter",
       SHOT,
       1,
       [=](P p, A a) { return I(p.GetRollShutter(a.row)); },
       [=](D d, A a) { return I(d.GetInt(A_SHOT, a.row, SHOT_ROLLENA)); },
       {0}},
      {"GetRollShutterValue",
       SHOT,
       1,
       [=](P p, A a) { return I(p.GetRollShutterValue(a.row)); },
       [=](D d, A a) { return I(d.GetDouble(A_SHOT, a.row, SHOT_ROLLFRAC)); },
       {0}},
      {"GetShotStereo",
       SHOT,
       1,
       [=](P p, A a) { return I(p.GetShotStereo(a.row)); },
       [=](D d, A a) { return I(d.GetInt(A_SHOT, a.row, SHOT_STEREO)); },
       {0}},
      {"GetStereoDominance",
       SHOT,
       1,
       [=](P p, A a) { return I(p.GetStereoDominance(a.row)); },
       [=](D d, A a) { return I(d.GetInt(A_SHOT, a.row, SHOT_STDOMIN)); },
       {0}},
      {"GetStereoMode",
       SHOT,
       6,
       [=](P p, A a) { return I(p.GetStereoMode(a.extra, a.row)); },
       [=](D d, A a) { return I(d.GetInt(A_SHOT, a.row, SHOT_STMODE0 + a.extra)); },
       {0}},
      {"StereoWeightAt",
       SHOT,
       6,
       [=](P p, A a) { return I(p.StereoWeightAt(a.extra, a.row, a.frame)); },
       [=](D d, A a) { return I(StereoWeightAt(d, a.extra, a.row, a.frame)); },
       {0}},
      {"GetStereoAxisLock",
       SHOT,
       1,
       [=](P p, A a) { return I(p.GetStereoAxisLock(a.row, a.frame)); },
       [=](D d, A a) { return I(StereoAxisLockWord(d, a.row, a.frame)); },
       {0}},
      {"StereoValueAt",
       SHOT,
       12,
       [=](P p, A a) { return I(p.StereoValueAt(a.extra, a.row, a.frame)); },
       [=](D d, A a) { return I(StereoValueAt(d, a.extra, a.row, a.frame)); },
       {0}},
      {"StereoKeyIndex",
       SHOT,
       12,
       [=](P p, A a) { return I(p.StereoKeyIndex(a.extra, a.row, a.frame)); },
       [=](D d, A a) { return I(StereoKeyIndex(d, a.extra, a.row, a.frame)); },
       {-1}},
      {"GetShotRate",
       SHOT,
       1,
       [=](P p, A a) { return I(p.GetShotRate(a.row)); },
       [=](D d, A a) { return I(d.GetDouble(A_SHOT, a.row, SHOT_RATE)); },
       {0}},
      {"GetShotBias",
       SHOT,
       1,
       [=](P p, A a) { return I(p.GetShotBias(a.row)); },
       [=](D d, A a) { return I(d.GetDouble(A_SHOT, a.row, SHOT_BIASTIME)); },
       {0}},
      {"ShotFrameStep",
       SHOT,
       1,
       [=](P p, A a) { return I(p.ShotFrameStep(a.row)); },
       [=](D d, A a) { return I(d.GetInt(A_SHOT, a.row, SHOT_FRAMESTEP)); },
       {1}},
      {"ShotSurvey",
       SHOT,
       1,
       [=](P p, A a) { return I(p.ShotSurvey(a.row)); },
       [=](D d, A a) { return I(d.GetInt(A_SHOT, a.row, SHOT_SURVEY)); },
       {0}},
      {"ShotVRFlags",
       SHOT,
       1,
       [=](P p, A a) { return I(p.ShotVRFlags(a.row)); },
       [=](D d, A a) {  // set only on 360-degree shots
         // The attribute's type is looked at before its value; a shot where it is not an integer
         // is expected to answer 0, the same as a shot without flags.
         return I(d.GetSafeType(A_SHOT, a.row, SHOT_360VR) == DT_INT ? d.GetInt(A_SHOT, a.row, SHOT_360VR) : 0);
       },
       {0}},
      {"ShotAspect",
       SHOT,
       1,
       [=](P p, A a) { return I(p.ShotAspect(a.row)); },
       [=](D d, A a) { return I(d.GetDouble(A_SHOT, a.row, SHOT_ASPECT)); },
       {1}},
      {"ShotSqueeze",
       SHOT,
       1,
       [=](P p, A a) { return I(p.ShotSqueeze(a.row)); },
       [=](D d, A a) { return I(d.GetDouble(A_SHOT, a.row, SHOT_SQEZ)); },
       {1}},
      {"ShotWidth",
       SHOT,
       1,
       [=](P p, A a) {
         // Width and height are asked together, so this entry covers ShotHeight as well.
         return Answer{double(p.ShotWidth(a.row)), double(p.ShotHeight(a.row))};
       },
       [=](D d, A a) {
         // The expected sizes come from the document's shot cache table and not from a shot
         // attribute, unlike the aspect and squeeze entries above.
         return Answer{double(ShotImageWidth(DocShotCacheTable(d), a.row)),
                       double(ShotImageHeight(DocShotCacheTable(d), a.row))};
       },
       {0, 0}},
      // ---- stereo pairs ----
      {"StereoPartnerObject",
       OBJ,
       1,
       [=](P p, A a) {
         // The out argument starts at 7, which is not the neutral -1. For a row outside the table,
         // a query that returned -1 but left the argument alone would answer 7 here and fail.
         int32_t out = 7;
         // The call stands in its own statement, so out is already written when the answer below
         // lists it first.
         const int32_t r = p.StereoPartnerObject(out, a.row);
         return Answer{double(out), double(r), double(p.HasStereoPartner(a.row))};
       },
       [=](D d, A a) {
         const int32_t r = StereoPartnerObject(d, a.row);
         // The scene function only returns the partner, so its one result stands for both the
         // return value and the out argument.
         return Answer{double(r), double(r), double(HasStereoPartner(d, a.row))};
       },
       {-1, -1, 0}},
      {"StereoDominantObject",
       OBJ,
       1,
       [=](P p, A a) {
         int32_t out = 7;
         // Elements of a braced list are evaluated from left to right, so out is read after the
         // call has set it. The same two reads as arguments of an ordinary function call would
         // have no fixed order.
         return Answer{double(p.StereoDominantObject(out, a.row)), double(out)};
       },
       [=](D d, A a) {
         // The same row is expected twice, once as the return value and once as the out argument.
         return Answer{double(DominantEyeObject(d, a.row)), double(DominantEyeObject(d, a.row))};
       },
       {-1, -1}},
      {"LeftRightEyeObject",
       OBJ,
       1,
       [=](P p, A a) {
         int32_t l = 7, r = 7;
         // Four values: the left return, the left out argument, then the same pair for the right
         // eye. The order inside the braces guarantees that l and r are read after their calls.
         return Answer{double(p.LeftEyeObject(l, a.row)), double(l), double(p.RightEyeObject(r, a.row)), double(r)};
       },
       [=](D d, A a) {
         const int32_t l = LeftEyeObject(d, a.row), r = RightEyeObject(d, a.row);
         // Left and right must stay in this order; swapping them would still pass for the rows
         // where both are -1.
         return Answer{double(l), double(l), double(r), double(r)};
       },
       {-1, -1, -1, -1}},
      // The pair's geometry from the scene's solved paths.
      {"StereoGeometryAt",
       OBJ,
       1,
       [=](P p, A a) {
         StereoGeometry g;
         // Starts from a value that is not neutral. A row outside the table must answer 0 for iod,
         // so the query has to overwrite the 9 even when it finds no pair.
         g.iod = 9;
         return Answer{double(p.StereoGeometryAt(a.row, a.frame, g)), g.iod, g.roll};
       },
       [=](D d, A a) {
         StereoGeometry g;
         // The same starting 9 as on the phase's side, so both sides begin alike and a difference
         // can come only from what the two functions write.
         g.iod = 9;
         return Answer{double(::StereoGeometryAt(d, a.row, a.frame, g)), g.iod, g.roll};
       },
       {0, 0, 0}},
      // ---- lens ----
      {"GetObjLensMode",
       OBJ,
       1,
       [=](P p, A a) { return I(p.GetObjLensMode(a.row)); },
       [=](D d, A a) { return I(d.GetInt(A_OBJECT, a.row, OBJ_LENSMODE)); },
       {0}},
      {"GetObjCalcLD",
       OBJ,
       1,
       [=](P p, A a) { return I(p.GetObjCalcLD(a.row)); },
       [=](D d, A a) { return I(GetObjCalcFlags(d, a.row)); },
       {0}},
      {"GetObjAdvLensType",
       OBJ,
       1,
       [=](P p, A a) { return I(p.GetObjAdvLensType(a.row)); },
       [=](D d, A a) { return I(GetObjAdvLensType(d, a.row)); },
       {1}},
      {"GetObjAdvParmMode",
       OBJ,
       4,
       [=](P p, A a) { return I(p.GetObjAdvParmMode(a.extra, a.row)); },
       [=](D d, A a) { return I(GetObjAdvParmMode(d, a.extra, a.row)); },
       {0}},
      {"NumObjAdvParmKeys",
       OBJ,
       4,
       [=](P p, A a) { return I(p.NumObjAdvParmKeys(a.extra, a.row)); },
       [=](D d, A a) { return I(d.GetSafeCount(A_OBJECT, a.row, OBJ_ADVPARM0 + a.extra)); },
       {0}},
      {"FindObjAdvParmKey",
       OBJ,
       4,
       [=](P p, A a) { return I(p.FindObjAdvParmKey(a.extra, a.row, a.frame)); },
       [=](D d, A a) {
         // The key search is made only where the attribute holds a list. A parameter stored as any
         // other type has no keys, and the expected index is -1.
         return I(d.GetSafeType(A_OBJECT, a.row, OBJ_ADVPARM0 + a.extra) == DT_LIS
                      ? FindObjAdvParmKey(d, a.extra, a.row, a.frame)
                      : -1);
       },
       {-1}},
      // Key k past the key count answers the frame of the list's default element.
      {"GetObjAdvParmKeyFrame",
       OBJ,
       4,
       [=](P p, A a) {
         // Asks for the first two keys and for key 5. The last is meant to lie past the end, so
         // that the answer for a missing key is covered too.
         return Answer{double(p.GetObjAdvParmKeyFrame(a.extra, a.row, 0)),
                       double(p.GetObjAdvParmKeyFrame(a.extra, a.row, 1)),
                       double(p.GetObjAdvParmKeyFrame(a.extra, a.row, 5))};
       },
       [=](D d, A a) {
         // Without a list there are no keys at all, and all three frames are expected to be -1.
         if (d.GetSafeType(A_OBJECT, a.row, OBJ_ADVPARM0 + a.extra) != DT_LIS) return Answer{-1, -1, -1};
         // The third frame is written out as -1 and not asked of the scene. This holds while no
         // list in the generated scene has more than five keys, since key 5 would otherwise have a
         // real frame.
         return Answer{double(GetObjAdvParmKeyFrame(d, a.extra, a.row, 0)),
                       double(GetObjAdvParmKeyFrame(d, a.extra, a.row, 1)), -1.0};
       },
       {-1, -1, -1}},
      {"GetObjAdvParm",
       OBJ,
       4,
       [=](P p, A a) { return I(p.GetObjAdvParm(a.extra, a.row, a.frame)); },
       [=](D d, A a) {
         // The curve is evaluated only where a list is stored; any other type counts as 0.
         return I(d.GetSafeType(A_OBJECT, a.row, OBJ_ADVPARM0 + a.extra) == DT_LIS
                      ? GetObjAdvParm(d, a.extra, a.row, a.frame)
                      : 0.0);
       },
       {0}},
      {"GetObjAnaDistMode",
       OBJ,
       1,
       [=](P p, A a) { return I(p.GetObjAnaDistMode(a.row)); },
       [=](D d, A a) { return I(d.GetInt(A_OBJECT, a.row, OBJ_ANADISTMODE)); },
       {0}},
      {"AnaDistKeys",
       OBJ,
       1,
       [=](P p, A a) {
         // Key count, index of the key at the frame, frames of the first two keys, then the value
         // at the frame. With no row behind them these become 0, -1, -1, -1 and 0: an index or a
         // frame is missing as -1, a count or a value as 0.
         return Answer{double(p.NumObjAnaDistKeys(a.row)), double(p.FindObjAnaDistKey(a.row, a.frame)),
                       double(p.GetObjAnaDistKeyFrame(a.row, 0)), double(p.GetObjAnaDistKeyFrame(a.row, 1)),
                       p.GetObjAnaDist(a.row, a.frame)};
       },
       [=](D d, A a) {
         return Answer{double(CountObjAnaDistKeys(d, a.row)), double(FindObjAnaDistKey(d, a.row, a.frame)),
                       double(GetObjAnaDistKeyFrame(d, a.row, 0)), double(GetObjAnaDistKeyFrame(d, a.row, 1)),
                       GetObjAnaDist(d, a.row, a.frame)};
       },
       {0, -1, -1, -1, 0}},
      {"GetObjIdentiWeight",
       OBJ,
       1,
       [=](P p, A a) { return I(p.GetObjIdentiWeight(a.row)); },
       [=](D d, A a) { return I(d.GetDouble(A_OBJECT, a.row, OBJ_IDENTIWEI)); },
       {0}},
      {"GetObjLensModel", OBJ, 1,
       [=](P p, A a) {
         // The structure starts with its defaults, which are also the neutral answer, so a row
         // outside the table has to end with those defaults standing.
         SolverLensParms r;
         p.GetObjLensModel(a.row, a.frame, r);
         return Of(r);
       },
       [=](D d, A a) {
         SolverLensParms r;
         GetObjLensModel(d, a.row, a.frame, r);
         return Of(r);
       },
       Of(SolverLensParms())},
      {"PlainLens",
       OBJ,
       1,
       [=](P p, A a) {
         // The centre is fetched once and contributes two of the nine values, x and then y.
         const Point c = p.GetObjLensCenter(a.row);
         return Answer{
             p.GetObjDistort(a.row), p.GetObjCubic(a.row),     p.GetObjQuartic(a.row), c.x, c.y, p.GetObjSquash(a.row),
             p.GetObjLensFov(a.row), p.GetObjLensScale(a.row), p.GetObjLensAux(a.row)};
       },
       [=](D d, A a) {
         Point c;
         d.GetValue(DT_POINT, &c, sizeof c, A_OBJECT, a.row, OBJ_LENSCENTER);
         // The query names and the attribute names do not match here, so the pairing goes by
         // position: GetObjSquash is held against OBJ_ECCENTRIC, GetObjLensFov against
         // OBJ_SQUASHFOV, GetObjLensScale against OBJ_SQUASHSLOPE and GetObjLensAux against
         // OBJ_ROLLSHUTTER.
         return Answer{GetObjDistort(d, a.row),
                       GetObjCubic(d, a.row),
                       GetObjQuartic(d, a.row),
                       c.x,
                       c.y,
                       d.GetDouble(A_OBJECT, a.row, OBJ_ECCENTRIC),
                       d.GetDouble(A_OBJECT, a.row, OBJ_SQUASHFOV),
                       d.GetDouble(A_OBJECT, a.row, OBJ_SQUASHSLOPE),
                       d.GetDouble(A_OBJECT, a.row, OBJ_ROLLSHUTTER)};
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // ---- object settings, locks and curves ----
      {"ObjSettings", OBJ, 1,
       [=](P p, A a) {
         // Fifteen settings in one answer. The neutral answer is fifteen zeros, so a setting whose
         // default outside the table is not 0 needs an entry of its own, as the growth settings
         // have.
         return Answer{double(p.GetObjSolveMode(a.row)),
                       double(p.GetObjAutoMode(a.row)),
                       double(p.GetObjEffort(a.row)),
                       double(p.GetObjAutoBegin(a.row)),
                       double(p.GetObjAutoEnd(a.row)),
                       p.GetObjWorldSize(a.row),
                       p.GetObjWeight(a.row),
                       double(p.GetObjNoFarConvert(a.row)),
                       double(p.GetObjTransit(a.row)),
                       double(p.GetObjFiltCtl(a.row)),
                       double(p.GetObjStartFrame(a.row)),
                       double(p.GetObjEndFrame(a.row)),
                       p.GetObjScnErr(a.row),
                       double(p.ObjIndependent(a.row)),
                       double(p.ObjGlitchMode(a.row))};
       },
       [=](D d, A a) {
         // The pushes below follow the order of the phase's list, in runs of one type: five
         // integers, two doubles, five integers, one double, two integers, which makes fifteen. A
         // setting inserted in one list must go to the same position in the other.
         Answer v;
         for (int32_t attr : {OBJ_SOLVEMD, OBJ_AUTOMD, OBJ_EFFORT, OBJ_AUTOBEG, OBJ_AUTOEND})
           v.push_back(d.GetInt(A_OBJECT, a.row, attr));
         v.push_back(d.GetDouble(A_OBJECT, a.row, OBJ_WLDSZ));
         v.push_back(d.GetDouble(A_OBJECT, a.row, OBJ_WEIGHT));
         for (int32_t attr : {OBJ_NO_FAR_CONVERT, OBJ_TRANSIT, OBJ_FILTCTL, OBJ_STARTF, OBJ_ENDF})
           v.push_back(d.GetInt(A_OBJECT, a.row, attr));
         v.push_back(d.GetDouble(A_OBJECT, a.row, OBJ_SCNERR));
         v.push_back(d.GetInt(A_OBJECT, a.row, OBJ_INDEPENDENT));
         v.push_back(d.GetInt(A_OBJECT, a.row, OBJ_GLITCHMODE));
         return v;
       },
       Answer(15, 0.0)},
      // Growth settings; outside the table the settings' defaults.
      {"ObjGrowthSettings", OBJ, 1,
       [=](P p, A a) {
         // The settings come back as one structure. It is unpacked into eleven numbers: two
         // limits, six fuzz values and three start values.
         const ObjGrowth g = p.GetObjGrowth(a.row);
         return Answer{double(g.maxPointsPerPass), double(g.maxFramesPerPass), g.pointFuzz,    g.firstPathFuzz,
                       g.restPathFuzz,             g.pointPathFuzz,           g.refineFuzz,   g.tripodFuzz,
                       g.startNormal,              g.startTripod,             g.start360VR};
       },
       [=](D d, A a) {
         Answer v{double(d.GetInt(A_OBJECT, a.row, OBJ_MAXIPNT)), double(d.GetInt(A_OBJECT, a.row, OBJ_MAXIFRM))};
         // Walks the attribute numbers from OBJ_PNTJIGGLE to OBJ_TRIPODJIGGLE and leaves out
         // OBJ_GLITCHMODE, which is checked as an integer in the entry above. The remaining ones
         // must be six and in the order of the fuzz fields; a new attribute numbered inside this
         // range would shift the values after it.
         for (int32_t attr = OBJ_PNTJIGGLE; attr <= OBJ_TRIPODJIGGLE; ++attr)
           if (attr != OBJ_GLITCHMODE) v.push_back(d.GetDouble(A_OBJECT, a.row, attr));
         for (int32_t attr : {OBJ_STARTNORMAL, OBJ_STARTTRIPOD, OBJ_START360VR}) v.push_back(d.GetDouble(A_OBJECT, a.row, attr));
         return v;
       },
       {0, 200, 0, 0.01, 0, 0, 0, 0.005, 0.02, 0.0005, 0.06}},
      {"ObjCurves",
       OBJ,
       1,
       [=](P p, A a) {
         return Answer{p.GetObjDistCns(a.row, a.frame), p.GetObjFiltFrq(a.row, a.frame),
                       p.GetObjFiltStr(a.row, a.frame)};
       },
       [=](D d, A a) {
         return Answer{GetObjDistCns(d, a.row, a.frame), GetObjFiltFrq(d, a.row, a.frame),
                       GetObjFiltStr(d, a.row, a.frame)};
       },
       {0, 0, 0}},
      {"GetObjSoftWeight",
       OBJ,
       8,
       [=](P p, A a) { return I(p.GetObjSoftWeight(a.extra, a.row, a.frame)); },
       [=](D d, A a) { return I(GetObjKeyedAttr(d, a.extra, a.row, a.frame)); },
       {0}},
      {"AxisLocks",
       OBJ,
       1,
       [=](P p, A a) {
         // Two views of the same locks: a summary for the object as a whole and the word that
         // applies at the frame.
         return Answer{double(p.ObjAxisLockSummary(a.row)), double(p.GetObjAxisLock(a.row, a.frame))};
       },
       [=](D d, A a) {
         // Only the low twelve bits of the scene's lock word are expected from the phase. A word
         // of 0x1005, for example, would be expected as 0x005.
         return Answer{double(ObjAxisLockSummary(d, a.row)), double(GetObjAxisLockAt(d, a.row, a.frame) & 0xfff)};
       },
       {0, 0}},
      // The curves at the frames: the soft weights as factors 10^((v - 60)/20), 0 kept; the distance as stored.
      {"GetObjSoftWeightSeries",
       OBJ,
       8,
       [=](P p, A a) {
         // The middle frame varies, so the list is not always ascending: with frame 30 it is 0,
         // 30, 11, and with frame 0 it holds a duplicate. The series must answer in the order
         // asked and must not rely on sorted frames.
         const int32_t frames[3] = {0, a.frame, 11};
         // Filled with 9 so that an element the query fails to write is visible in the answer.
         double w[3] = {9, 9, 9}, dist[3] = {9, 9, 9};
         // The count returned is the number of frames asked, not of keys found: it stays 3 for a
         // row outside the table, where the values are all 0.
         const int32_t n = p.GetObjSoftWeightSeries(a.extra, a.row, frames, 3, w);
         const int32_t m = p.GetObjDistCnsSeries(a.row, frames, 3, dist);
         return Answer{double(n), w[0], w[1], w[2], double(m), dist[0], dist[1], dist[2]};
       },
       [=](D d, A a) {
         Answer v{3};
         for (int32_t f : {0, a.frame, 11}) {
           const double db = Eval(d, A_OBJECT, a.row, ObjKeyedAttrId(a.extra), f);
           // A stored 60 gives 1, 80 gives 10 and 40 gives 0.1. A stored 0 means no weight and
           // stays 0, where the formula would give 0.001. The answers are compared without
           // tolerance, so rearranging the arithmetic on one side can break the match in the last
           // digit.
           v.push_back(db == 0 ? 0.0 : std::pow(10.0, (db - 60.0) / 20.0));
         }
         v.push_back(3);
         // The distance is not converted. A stored -1 is expected back as -1 here, whereas the
         // single-frame GetObjDistCns answers 0 for it.
         for (int32_t f : {0, a.frame, 11}) v.push_back(Eval(d, A_OBJECT, a.row, OBJ_DISTCNS, f));
         return v;
       },
       {3, 0, 0, 0, 3, 0, 0, 0}},
      // ---- fields of view and paths ----
      {"FieldOfView",
       OBJ,
       1,
       [=](P p, A a) {
         // The three values start at 9 while the neutral answer wants 0, so for a row outside the
         // table the queries must write the value as well as return 0.
         double f1 = 9, f2 = 9, f3 = 9;
         // Each value stands right after the call that fills it. The left-to-right order of a
         // braced list makes this work; moving a value ahead of its call would read the 9.
         return Answer{double(p.GetObjFov(a.row, a.frame, f1)),
                       f1,
                       double(p.GetObjFovSeed(a.row, a.frame, f2)),
                       f2,
                       double(p.GetObjFovHist(a.row, a.frame, f3)),
                       f3,
                       double(p.GetObjFovSeedKeyType(a.row, a.frame)),
                       double(p.GetObjFovHistKeyType(a.row, a.frame)),
                       double(p.HasObjFov(a.row))};
       },
       [=](D d, A a) {
         double f1 = 0, f2 = 0, f3 = 0;
         const int32_t v1 = GetObjFov(d, a.row, a.frame, f1), v2 = GetObjFovSeedKey(d, a.row, a.frame, f2),
                       v3 = GetObjFovHistKey(d, a.row, a.frame, f3);
         return Answer{double(v1),
                       f1,
                       double(v2),
                       f2,
                       double(v3),
                       f3,
                       double(GetObjFovSeedKeyType(d, a.row, a.frame)),
                       double(GetObjFovHistKeyType(d, a.row, a.frame)),
                       double(ObjHasSolvedFov(d, a.row))};
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"HasObjPath",
       OBJ,
       1,
       [=](P p, A a) {
         // Asked without and with the seed path. An object that has only a seed path answers no to
         // the first and yes to the second.
         return Answer{double(p.HasObjPath(a.row, false)), double(p.HasObjPath(a.row, true))};
       },
       [=](D d, A a) {
         return Answer{double(ObjHasPath(d, a.row, false)), double(ObjHasPath(d, a.row, true))};
       },
       {0, 0}},
      {"GetObjPathKey", OBJ, 3,
       [=](P p, A a) {
         HexKey k;
         // Marks one coordinate so that a row outside the table shows whether the key was reset;
         // the neutral answer is a default key.
         k.x = 9;
         // Stored first because the arguments of Cat below have no fixed order of evaluation:
         // Of(k) could otherwise run before the query has filled k.
         const int32_t v = p.GetObjPathKey(a.row, a.frame, k, a.extra);
         return Cat({double(v)}, Of(k));
       },
       [=](D d, A a) {
         HexKey k;
         const int32_t v = GetObjPathKey(d, a.row, a.frame, k, a.extra);
         return Cat({double(v)}, Of(k));
       },
       Cat({0}, Of(HexKey()))},
      {"GetObjTransform", OBJ, 3,
       [=](P p, A a) {
         Transform t;
         // Marks an element of the last row, which the neutral identity pose does not share, so a
         // transform left untouched is noticed.
         t.m[3][0] = 9;
         const int32_t v = p.GetObjTransform(a.row, a.frame, t, a.extra);
         return Of(t, v);
       },
       [=](D d, A a) {
         KeyedTransform k;
         // The scene function fills a transform together with its key types; only the transform is
         // compared here. The key types are checked in the pose entry below.
         const int32_t v = GetObjTransform(d, a.row, a.frame, k, a.extra);
         return Of(k.xf, v);
       },
       kIdentity},
      // Solved else seed, seed, solved, each with the sample's key types.
      {"Poses", OBJ, 1,
       [=](P p, A a) {
         Transform t0, t1, t2, t3;
         int32_t k0 = 9, k1 = 9, k2 = 9;
         const int32_t v0 = p.GetObjPose(a.row, a.frame, t0, k0), v1 = p.GetObjSeedPose(a.row, a.frame, t1, k1),
                       v2 = p.GetObjSolvedPose(a.row, a.frame, t2, k2);
         // ObjPoseAt delivers the pose twice, through its argument and as its return value. Both
         // copies enter the answer and must be equal to the first pose.
         const Transform t4 = p.ObjPoseAt(t3, a.row, a.frame);
         return Cat(
             Cat(Cat(Cat(Of(t0, v0), {double(k0)}), Cat(Of(t1, v1), {double(k1)})), Cat(Of(t2, v2), {double(k2)})),
             Cat(Of(t3, 0), Of(t4, 0)));
       },
       [=](D d, A a) {
         KeyedTransform k[3];
         int32_t v[3];
         // The path choices in the order of the phase's three calls: 2 takes the solved path or
         // else the seed, 1 the seed path, 0 the solved path.
         const int32_t choice[3] = {2, 1, 0};
         Answer out;
         for (int i = 0; i < 3; ++i) {
           v[i] = GetObjTransform(d, a.row, a.frame, k[i], choice[i]);
           // Key types count only for a pose that was found. Where the validity is 0 the expected
           // key types are 0 too, whatever the scene function left in the structure.
           out = Cat(Cat(out, Of(k[i].xf, v[i])), {double(v[i] ? k[i].keytypes : 0)});
         }
         // The first pose is repeated for the two copies from ObjPoseAt. That query reports no
         // validity, so the word is a fixed 0 on both sides.
         return Cat(out, Cat(Of(k[0].xf, 0), Of(k[0].xf, 0)));
       },
       Cat(Cat(Cat(Cat(Cat(kIdentity, {0}), Cat(kIdentity, {0})), Cat(kIdentity, {0})), Of(Transform(), 0)),
           Of(Transform(), 0))},
      // ---- structure ----
      {"ObjParentShotName",
       OBJ,
       1,
       [=](P p, A a) {
         // Parent and shot go in front of the characters of the name, so their positions do not
         // depend on its length. Outside the table this leaves -1, -1 and an empty name.
         return Cat({double(p.ObjParent(a.row)), double(p.ObjShot(a.row))}, Of(p.ObjName(a.row)));
       },
       [=](D d, A a) {
         Str s;
         d.GetString(s, A_OBJECT, a.row, OBJ_NAME);
         return Cat({double(d.GetInt(A_OBJECT, a.row, OBJ_PARENT)), double(d.GetInt(A_OBJECT, a.row, OBJ_SHOT))},
                    Of(std::string(s.Text())));
       },
       {-1, -1}},
      {"ObjTrackers",
       OBJ,
       1,
       [=](P p, A a) {
         // The length of this answer varies with the object, so the comparison checks the number
         // of trackers and their order as well as the rows themselves.
         const std::vector<int32_t> v = p.ObjTrackers(a.row);
         return Answer(v.begin(), v.end());
       },
       [=](D d, A a) {
         Answer v;
         for (int32_t i = 0; i < d.GetCount(A_OBJECT, a.row, OBJ_TRACKERS); ++i)
           v.push_back(d.GetInt(A_OBJECT, a.row, OBJ_TRACKERS, i));
         return v;
       },
       {}},
      // ---- trackers ----
      {"TrackerFlags",
       TRK,
       1,
       [=](P p, A a) {
         // Fifteen values per tracker, in the order of the scene list below. All are neutral at 0
         // except the owning object at the end, where -1 stands for none because 0 is a valid row.
         return Answer{double(p.IsTrkSeed(a.row)),
                       double(p.IsTrkSupervised(a.row)),
                       p.GetTrkDist(a.row),
                       double(p.IsTrkPegged(a.row)),
                       double(p.GetTrkPolar(a.row)),
                       double(p.IsTrackerSel(a.row)),
                       double(p.GetTrkAxLock(a.row)),
                       p.GetTrkErr(a.row),
                       double(p.GetTrkIsSolved(a.row)),
                       double(p.GetTrkWantFar(a.row)),
                       double(p.GetTrkGotFar(a.row)),
                       double(p.GetTrkIsZWT(a.row)),
                       double(p.IsTrkWeightKeyed(a.row)),
                       double(p.NumTrkIndPathKeys(a.row)),
                       double(p.TrkObj(a.row))};
       },
       [=](D d, A a) {
         auto i = [&](int32_t attr) { return double(d.GetInt(A_TRACKER, a.row, attr)); };
         // Some answers are derived and not stored. A negative blip value means supervised. The
         // axis lock word is split: bit 0x10 is the peg and the low four bits are the locks, so
         // 0x15 reads as pegged with locks 5. Weights count as keyed only from two entries up,
         // since a single one is a constant.
         return Answer{i(TRACKER_ISSEED),
                       i(TRACKER_BLIP) < 0 ? 1.0 : 0.0,
                       d.GetDouble(A_TRACKER, a.row, TRACKER_DIST),
                       (d.GetInt(A_TRACKER, a.row, TRACKER_AXLOCK) & 0x10) ? 1.0 : 0.0,
                       i(TRACKER_POLAR),
                       double(Trk(d).IsTrkSelected(a.row)),
                       double(d.GetInt(A_TRACKER, a.row, TRACKER_AXLOCK) & 0xf),
                       d.GetDouble(A_TRACKER, a.row, TRACKER_ERR),
                       i(TRACKER_ISSOLVED),
                       i(TRACKER_WANTFAR),
                       i(TRACKER_GOTFAR),
                       i(TRACKER_ISZWT),
                       d.GetCount(A_TRACKER, a.row, TRACKER_WEIGHT) > 1 ? 1.0 : 0.0,
                       double(d.GetCount(A_TRACKER, a.row, TRACKER_INDPATH)),
                       i(TRACKER_OBJ)};
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
      {"TrackerVectors",
       TRK,
       1,
       [=](P p, A a) {
         // Both vectors start at 9, 9, 9, so a row outside the table must write zeros into them
         // and not merely return zeros.
         Vector s(9, 9, 9), v(9, 9, 9);
         int32_t l = 9;
         const Answer r = Cat(Of(p.GetTrkSeed(s, a.row)), Of(p.GetTrkSolved(v, a.row)));
         // The vectors are read in a statement after the one that fills them. The link needs no
         // such split, because the braces evaluate the call before they read l.
         return Cat(Cat(r, Cat(Of(s), Of(v))), {double(p.GetTrkLink(l, a.row)), double(l)});
       },
       [=](D d, A a) {
         Vector s, v;
         d.GetValue(DT_VEC, &s, 24, A_TRACKER, a.row, TRACKER_SEED);
         d.GetValue(DT_VEC, &v, 24, A_TRACKER, a.row, TRACKER_SOLVE);
         const double l = d.GetInt(A_TRACKER, a.row, TRACKER_LINK);
         // Seed and solved position appear twice, first as return values and then as out
         // arguments, and so does the link.
         return Cat(Cat(Cat(Of(s), Of(v)), Cat(Of(s), Of(v))), {l, l});
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1}},
      {"GetTrkFrame",
       TRK,
       1,
       [=](P p, A a) {
         TrkFrameRec r;
         // Marks the last field of the record, which must come back as 0 for a row outside the
         // table.
         r.fom = 9;
         const int32_t f = p.GetTrkFrame(a.row, a.frame, r);
         return Answer{double(f), double(r.flags), r.pos.x, r.pos.y, r.fom};
       },
       [=](D d, A a) {
         Point pos;
         double fom = 0;
         const uint32_t f = Trk(d).GetTrkFrame(a.row, a.frame, pos, fom, false);
         // The flags word is expected twice, as the return value and in the flags field of the
         // record, so the phase must keep the two equal.
         return Answer{double(f), double(f), pos.x, pos.y, fom};
       },
       {0, 0, 0, 0, 0}},
      {"GetTrkWeight",
       TRK,
       1,
       [=](P p, A a) { return I(p.GetTrkWeight(a.row, a.frame)); },
       [=](D d, A a) { return I(Trk(d).GetTrkWeight(a.row, a.frame)); },
       {0}},
      {"GetTrkSolvedWorld",
       TRK,
       1,
       [=](P p, A a) {
         Vector v(9, 9, 9);
         const int32_t r = p.GetTrkSolvedWorld(a.row, a.frame, v);
         return Cat({double(r)}, Of(v));
       },
       [=](D d, A a) {
         Vector v;
         const bool s = Trk(d).GetTrkSolvedWorld(a.row, a.frame, v);
         // When the tracker has no solved position at the frame, the expected vector is a default
         // one, whatever the scene function may have written into v.
         return Cat({double(s)}, s ? Of(v) : Of(Vector()));
       },
       {0, 0, 0, 0}},
      {"GetTrkIndPathKey",
       TRK,
       1,
       [=](P p, A a) {
         Vector v(9, 9, 9);
         const int32_t r = p.GetTrkIndPathKey(a.row, a.frame, v);
         return Cat({double(r)}, Of(v));
       },
       [=](D d, A a) {
         Vector v;
         const int32_t f = Trk(d).GetTrkIndPath(a.row, a.frame, &v);
         // Unlike the solved position above, the vector counts even when the returned word is 0,
         // so both sides must also agree on it at frames without a key.
         return Cat({double(f)}, Of(v));
       },
       {0, 0, 0, 0}},
      {"TrkName",
       TRK,
       1,
       [=](P p, A a) { return Of(p.TrkName(a.row)); },
       [=](D d, A a) {
         Str s;
         d.GetString(s, A_TRACKER, a.row, TRACKER_NAME);
         return Of(std::string(s.Text()));
       },
       {}},
      // ---- the scene ----
      {"SceneWide",
       SCENE,
       1,
       [=](P p, A) {
         // Takes the row of the first selected tracker. It is listed before the second SelTracker
         // call, which receives the same variable and may change it.
         int32_t sel = 9;
         return Answer{double(p.GetConstrain()),
                       double(p.ObjCount()),
                       double(p.TrkCount()),
                       double(PhaseSolveOptions(p.doc).maxIterations),
                       PhaseSolveOptions(p.doc).stopOnErrorHpix,
                       double(p.NumSelTrackers()),
                       double(p.SelTracker(sel, 0)),
                       double(sel),
                       double(p.SelTracker(sel, 1))};
       },
       [=](D d, A) {
         // The final -1 expects that there is no second selected tracker, so this entry depends on
         // the generated scene having exactly one selected. The neutral answer stays empty because
         // scene-wide queries are left out of the test for rows outside their tables.
         TrkAxs& t = Trk(d);
         return Answer{double(d.GetInt(A_SCENE, SCENE_CONSTRAIN)),
                       double(d.GetCount(A_OBJECT)),
                       double(d.GetCount(A_TRACKER)),
                       double(d.GetInt(A_SCENE, SCENE_MAXITERS)),
                       d.GetDouble(A_SCENE, SCENE_STOPONHPIX),
                       double(t.NSelected()),
                       double(t.NthSelected(0)),
                       double(t.NthSelected(0)),
                       -1.0};
       },
       {}},
  };
}

// Mixes frames with and without something stored: frame 4 is marked as skipped in shot 0, and at
// frame 6 shot 1 has a stereo key. A change to the generated scene's frames may call for a change
// here, or the queries agree on less.
constexpr int32_t kFramesAsked[] = {0, 3, 4, 6, 9, 11, 30};

// Any domain other than SHOT and OBJ falls through to the tracker table. SCENE has no table, so
// callers must deal with it before they ask.
int32_t RowCount(SceneDoc& doc, Domain d) { return doc.GetCount(d == SHOT ? A_SHOT : d == OBJ ? A_OBJECT : A_TRACKER); }

// Every query of every row, frame and further index against the scene accessor;
// answers the number of answers compared.
int32_t ExpectSceneAnswers(PhaseNode& ph, SceneDoc& doc) {
  int32_t compared = 0;
  for (const Query& q : Queries()) {
    SCOPED_TRACE(q.name);
    // Scene-wide queries have no rows, so one pass stands in for a table; the row, frame and index
    // are ignored by them.
    const int32_t rows = q.domain == SCENE ? 1 : RowCount(doc, q.domain);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t f : kFramesAsked)
        for (int32_t e = 0; e < q.extras; ++e) {
          const Args a{r, f, e};
          try {
            // Counted before the comparison, so a mismatch or an assertion still counts. The total
            // then depends only on the table and the scene, which lets two phases be held to the
            // same number.
            ++compared;
            EXPECT_EQ(q.ask(ph, a), q.scene(doc, a)) << "row " << r << " frame " << f << " index " << e;
          } catch (const AssertionFailure& x) {
            // An assertion raised in a query becomes an ordinary failure with its row, frame and
            // index, and the loop goes on to the remaining combinations.
            ADD_FAILURE() << x.what() << " row " << r << " frame " << f << " index " << e;
          }
        }
  }
  return compared;
}

// Runs the whole table against both phases on one scene, so the pass-through phase is held to
// exactly the answers that the leaf phase gives.
TEST(LeafPhase, EveryQueryAnswersAsTheSceneAccessor) {
  PhaseScene s;
  LeafPhase leaf(s.doc);
  const int32_t n = ExpectSceneAnswers(leaf, s.doc);
  // Guards against an empty run: if the scene had no shots, objects or trackers, the loops would
  // compare almost nothing and still pass.
  EXPECT_GT(n, 2000);
  RecordProperty("answers", n);
  PassThruPhase pass(s.doc);
  EXPECT_EQ(ExpectSceneAnswers(pass, s.doc), n);
}

// Agreement alone would also hold if both sides answered neutral values throughout. This test pins
// concrete values that differ from the neutral ones, so a generator that stops filling an
// attribute is noticed.
TEST(LeafPhase, TheSceneHoldsWhatTheTableAsksAbout) {
  // The table is only as strong as the scene: the rows it covers hold values.
  PhaseScene s;
  LeafPhase p(s.doc);
  int32_t out = -1;
  EXPECT_EQ(p.StereoPartnerObject(out, s.left), s.right);
  EXPECT_EQ(p.StereoDominantObject(out, s.left), s.right);  // dominance 1: the right eye
  EXPECT_EQ(p.ShotVRFlags(3) & 1, 1);
  // The neutral squeeze is 1, so 2 proves that a stored value was read.
  EXPECT_EQ(p.ShotSqueeze(0), 2.0);
  EXPECT_EQ(p.GetObjAdvLensType(s.cam), 3);
  EXPECT_EQ(p.NumObjAdvParmKeys(0, s.cam), 2);
  // Key 1 sits at frame 8. The search is exact: frame 7, just before it, gives -1 and not the
  // nearest key.
  EXPECT_EQ(p.FindObjAdvParmKey(0, s.cam, 8), 1);
  EXPECT_EQ(p.FindObjAdvParmKey(0, s.cam, 7), -1);
  // A loose check that the curve holds something close to 6 at this frame; exact agreement with
  // the scene is left to the table.
  EXPECT_NEAR(p.GetObjAnaDist(s.cam, 3), 6.0, 0.5);
  EXPECT_EQ(p.GetObjAdvParmKeyFrame(0, s.cam, 2), -1);  // the default element's frame
  EXPECT_TRUE(p.HasObjPath(s.vr, true));
  EXPECT_FALSE(p.HasObjPath(s.vr, false));  // a seed path only
  EXPECT_EQ(p.IsFrameSkipped(0, 4), 1);
  EXPECT_EQ(p.GetObjDistCns(s.obj, 7), 0.0);  // -1 stored
  EXPECT_NE(p.ObjAxisLockSummary(s.obj), 0);
  // The stored number comes through as it is: a solved state of 2 must not be reduced to 1.
  EXPECT_EQ(p.GetTrkIsSolved(s.trk[1]), 2);
  EXPECT_EQ(p.NumTrkIndPathKeys(s.trk[1]), 5);
  EXPECT_EQ(p.NumSelTrackers(), 1);
  int32_t opp = -1;
  // The answer is the row of the linked tracker, so it can be compared directly with the scene's
  // own list of trackers.
  EXPECT_EQ(p.GetTrkLink(opp, s.trk[4]), s.trk[3]);
  EXPECT_TRUE(p.IsTrkWeightKeyed(s.trk[0]));
  TrkFrameRec rec;
  // Frames 5 and 6 lie on the two sides of a change in the tracker's valid bit, so an answer
  // shifted by one frame fails one of these two checks.
  EXPECT_EQ(p.GetTrkFrame(s.trk[0], 5, rec) & TRKREC_VALID, 0);  // not tracked there
  EXPECT_NE(p.GetTrkFrame(s.trk[0], 6, rec) & TRKREC_VALID, 0);
  EXPECT_GT(p.GetStereoAxisLock(1, 3), 0);
  // The arguments are channel, shot and frame: channel 0 of shot 1 has its key number 1 at frame
  // 6.
  EXPECT_EQ(p.StereoKeyIndex(0, 1, 6), 1);
}

// Rows, frames and further indexes outside their tables.
TEST(LeafPhase, IndexesOutsideTheirTablesAnswerTheNeutralValue) {
  PhaseScene s;
  // Taken before the first query, so the comparison at the end covers all of them, including those
  // with bad indexes.
  const std::string before = s.Bytes();
  LeafPhase leaf(s.doc);
  PassThruPhase pass(s.doc);
  // The casts give both pointers one type, which a braced list in a range-based loop requires.
  for (PhaseNode* ph : {static_cast<PhaseNode*>(&leaf), static_cast<PhaseNode*>(&pass)})
    for (const Query& q : Queries()) {
      if (q.domain == SCENE) continue;
      SCOPED_TRACE(q.name);
      const int32_t n = RowCount(s.doc, q.domain);
      // Both sides of the range: just below it, the first row past the end, a little further, and
      // a row so large that a 32-bit offset would overflow if it were multiplied by a row size
      // before the range check.
      for (int32_t r : {-1, -2, n, n + 7, 1 << 30})
        for (int32_t f : {-1, 0, 5000})
          for (int32_t e : {0, -1, 200}) {
            // The frame and index lists include 0, so a bad row must give the neutral answer even
            // when everything else about the question is in range.
            const Args a{r, f, e};
            EXPECT_EQ(q.ask(*ph, a), q.neutral) << "row " << r << " frame " << f << " index " << e;
          }
      // Rows in the table with frames and indexes outside theirs read nothing past a row.
      for (int32_t r = 0; r < n; ++r)
        for (int32_t f : {-1, -7, 5000})
          for (int32_t e : {-1, 200}) EXPECT_NO_THROW(q.ask(*ph, Args{r, f, e}));
    }
  int32_t out = 9;
  // The scene-wide queries were skipped above, so the position in the selection gets its bounds
  // check here, once past the end and once below 0.
  EXPECT_EQ(leaf.SelTracker(out, 5), -1);
  EXPECT_EQ(leaf.SelTracker(out, -1), -1);
  // Compared inside EXPECT_TRUE, so a difference does not print two whole scenes.
  EXPECT_TRUE(s.Bytes() == before);
}

TEST(LeafPhase, IdentityAnswers) {
  PhaseScene s;
  LeafPhase p(s.doc);
  // One string serves for all the calls, so each of them must replace the text and not append to
  // it. The empty category shows this best, as it follows a long description.
  std::string t;
  p.KindName(t);
  EXPECT_EQ(t, "LeafKind");
  p.GetName(t);
  EXPECT_EQ(t, "LeafPhase");
  p.Describe(t);
  EXPECT_EQ(t, "Read-only Access to 'Regular' Scene");
  p.Category(t);
  EXPECT_EQ(t, "");
  p.InputLabel(0, t);
  EXPECT_EQ(t, "Source");
  // Only input 0 has a name of its own; another index gets "In" and its number, although the phase
  // has no inputs.
  p.InputLabel(3, t);
  EXPECT_EQ(t, "In3");
  EXPECT_EQ(p.Kind(), -1);
  EXPECT_EQ(p.Row(), -1);
  EXPECT_EQ(p.Ruid(), 0);
  EXPECT_FALSE(p.IsRoot());
  EXPECT_EQ(p.NumInputs(), 0);
  EXPECT_EQ(p.Input(0), nullptr);
  // An arbitrary pointer that is not null and is never followed. It serves only to show that
  // GetParmTable resets it to null when it reports no parameters.
  const SettingDef* table = reinterpret_cast<const SettingDef*>(&p);
  EXPECT_EQ(p.GetParmTable(&table, 0), 0);
  EXPECT_EQ(table, nullptr);
  EXPECT_TRUE(p.Solve());
  EXPECT_TRUE(p.IsSolved());
  EXPECT_TRUE(p.Run());
  // Together with the next loop this pins the limit: steps up to 99 are wanted, steps from 100 on
  // are not.
  for (int32_t step : {1, 5, 6, 9, 99}) EXPECT_EQ(p.WantsPostStep(step), 1) << step;
  for (int32_t step : {100, 101, 1000}) EXPECT_EQ(p.WantsPostStep(step), 0) << step;
  EXPECT_EQ(p.NParam(), 0);
  // The name is made from the index without regard to the parameter count, which is 0 here.
  p.ParamName(4, t);
  EXPECT_EQ(t, "Param4");
}

// ---------------------------------------------------------------- setters

using Setter = std::pair<const char*, std::function<void(PhaseNode&)>>;

// One call for each setter, under the name shown in a failure. The loops below see only what is
// listed, so a new setter must be added by hand. The arguments are ordinary values: the refusal
// must come from the call itself and not from a bad index.
std::vector<Setter> Setters() {
  // The transform and the key are captured by copy where they are needed, because the returned
  // calls run after these locals are gone.
  const Transform T;
  const HexKey k;
  return {
      {"SetObjTransform", [=](PhaseNode& p) { p.SetObjTransform(0, 0, T, 2, 0); }},
      {"SetObjTransformIn", [=](PhaseNode& p) { p.SetObjTransformIn(0, 0, T, 0); }},
      {"ResetSolve", [](PhaseNode& p) { p.ResetSolve(0); }},
      {"SetShotRate", [](PhaseNode& p) { p.SetShotRate(0, 30); }},
      {"SetShotBias", [](PhaseNode& p) { p.SetShotBias(0, 1); }},
      {"SetObjStartFrame", [](PhaseNode& p) { p.SetObjStartFrame(0, 1); }},
      {"SetObjEndFrame", [](PhaseNode& p) { p.SetObjEndFrame(0, 1); }},
      {"SetObjScnErr", [](PhaseNode& p) { p.SetObjScnErr(0, 1); }},
      {"SetObjPathKey", [=](PhaseNode& p) { p.SetObjPathKey(0, 0, k, 0); }},
      {"SetObjFovHist", [](PhaseNode& p) { p.SetObjFovHist(0, 0, 1, 2); }},
      {"SetObjFovHistKeyType", [](PhaseNode& p) { p.SetObjFovHistKeyType(0, 0, 1); }},
      {"ClearObjPathHist", [](PhaseNode& p) { p.ClearObjPathHist(0); }},
      {"ClearObjFovHist", [](PhaseNode& p) { p.ClearObjFovHist(0); }},
      {"SetObjDistort", [](PhaseNode& p) { p.SetObjDistort(0, 1); }},
      {"SetObjCubic", [](PhaseNode& p) { p.SetObjCubic(0, 1); }},
      {"SetObjQuartic", [](PhaseNode& p) { p.SetObjQuartic(0, 1); }},
      {"SetObjLensCenter", [](PhaseNode& p) { p.SetObjLensCenter(0, Point(1, 1)); }},
      {"SetObjSquash", [](PhaseNode& p) { p.SetObjSquash(0, 1); }},
      {"SetObjLensFov", [](PhaseNode& p) { p.SetObjLensFov(0, 1); }},
      {"SetObjLensScale", [](PhaseNode& p) { p.SetObjLensScale(0, 1); }},
      {"SetObjLensAux", [](PhaseNode& p) { p.SetObjLensAux(0, 1); }},
      {"InitObjAdvParm", [](PhaseNode& p) { p.InitObjAdvParm(0, 0); }},
      {"SetObjAdvParmKey", [](PhaseNode& p) { p.SetObjAdvParmKey(0, 0, 0, 1); }},
      {"InitObjAnaDist", [](PhaseNode& p) { p.InitObjAnaDist(0); }},
      {"SetObjAnaDistKey", [](PhaseNode& p) { p.SetObjAnaDistKey(0, 0, 1); }},
      {"SetTrackerSel", [](PhaseNode& p) { p.SetTrackerSel(0, true); }},
      {"ClearTrackerSel", [](PhaseNode& p) { p.ClearTrackerSel(); }},
      {"SetTrkAxLock", [](PhaseNode& p) { p.SetTrkAxLock(0, 1); }},
      {"SetTrkSeed", [](PhaseNode& p) { p.SetTrkSeed(0, Vector(1, 1, 1)); }},
      {"SetTrkLink", [](PhaseNode& p) { p.SetTrkLink(0, 1); }},
      {"SetTrkSolved", [](PhaseNode& p) { p.SetTrkSolved(0, Vector(1, 1, 1), 1); }},
      {"SetTrkIndPathKey", [](PhaseNode& p) { p.SetTrkIndPathKey(0, 0, Vector(1, 1, 1), 2); }},
      {"ClearTrkIndPath", [](PhaseNode& p) { p.ClearTrkIndPath(0); }},
      {"SetTrkErr", [](PhaseNode& p) { p.SetTrkErr(0, 1); }},
      {"SetTrkWantFar", [](PhaseNode& p) { p.SetTrkWantFar(0, 1); }},
      {"SetTrkGotFar", [](PhaseNode& p) { p.SetTrkGotFar(0, 1); }},
      {"SetTrkIsZWT", [](PhaseNode& p) { p.SetTrkIsZWT(0, 1); }},
      {"SetTrkWeightScale", [](PhaseNode& p) { p.SetTrkWeightScale(0, 0.5); }},
      {"SetStereoValue", [](PhaseNode& p) { p.SetStereoValue(0, 1, 1); }},
      {"FillObjPathFromKeys", [](PhaseNode& p) { p.FillObjPathFromKeys(0, 0, 0); }},
      {"FillObjFovFromKeys", [](PhaseNode& p) { p.FillObjFovFromKeys(0, 0, 0); }},
      {"UpdateZWTrackers", [](PhaseNode& p) { p.UpdateZWTrackers(0); }},
      {"SetStereoGeometry", [](PhaseNode& p) { p.SetStereoGeometry(1, 0, 11, 1, 2, -1); }},
  };
}

// Answers Continue: the program goes on past the report.
class ContinueHook final : public CrashHook {
 public:
  CrashAnswer Report(const char* text) override {
    // Keeps its own copy of the text, as the pointer is only known to be good during the call.
    texts.emplace_back(text);
    return CrashAnswer::Continue;
  }
  // One entry per report, in the order of the calls; the test compares their number with the
  // number of setters.
  std::vector<std::string> texts;
};

// Checks the setters in two ways: first that the assertion is raised from the phase's own source
// file, then, with a hook that lets the program continue, that the code after the assertion does
// not write either.
TEST(LeafPhase, EverySetterIsAnInternalErrorAndWritesNothing) {
  PhaseScene s;
  LeafPhase p(s.doc);
  for (const auto& [name, set] : Setters()) {
    SCOPED_TRACE(name);
    // The expected text stops before the line number, so edits that move the setters within their
    // file do not break the test.
    EXPECT_ZV_ASSERT(set(p), "0\nphleaf.cpp: line ");
  }
  // Where the report lets the program go on, the setter still writes nothing.
  const std::string before = s.Bytes();
  ContinueHook hook;
  // The former hook is kept and put back below. The new one is a local object, so leaving it
  // installed past the end of the test would leave a dangling pointer.
  CrashHook* prev = SetCrashHook(&hook);
  // The calls run inside an open undo step, so a setter that did write would not be stopped by the
  // lack of one, and its change could show up in the undo list.
  s.doc.BeginUndo();
  for (const auto& [name, set] : Setters()) set(p);
  s.doc.AcceptUndo("nothing");
  SetCrashHook(prev);
  // A setter that returned without a report would make this number too small, and one that
  // reported twice would make it too large.
  EXPECT_EQ(hook.texts.size(), Setters().size());
  EXPECT_TRUE(s.Bytes() == before);
  // The accepted step recorded no change, so no undo entry may remain.
  EXPECT_EQ(s.doc.undolist.Count(), 0);
}

// Shows the default behaviour, with no hook to catch the report: the process must end. The suffix
// DeathTest in the suite name makes GoogleTest run this suite ahead of the others.
TEST(LeafPhaseDeathTest, SettersHaltTheProgram) {
  // In this style the child process runs the test binary anew up to the death test and does not go
  // on from a bare fork, which matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& [name, set] : Setters()) {
    SCOPED_TRACE(name);
    // The scene is built inside the statement, so it exists only in the child. The pattern leaves
    // the line number open but requires the report to name this phase's source file, so a crash
    // for another reason does not pass.
    EXPECT_DEATH(
        {
          SetCrashHook(nullptr);
          PhaseScene s;
          LeafPhase p(s.doc);
          // The child dies without running destructors: its folder goes first.
          std::filesystem::remove_all(UserFolder);
          set(p);
        },
        "imminent crash detected:\n0\nphleaf\\.cpp: line [0-9]+");
  }
}

}  // namespace
