/*
 * Connects the roto and flex code to the solve, the item handles, blip finding and sequence saving
 * through their hook interfaces. An override either does the work with roto code or forwards the
 * call unchanged to the hooks below it, so several sets of hooks can be stacked. The hooks below
 * are held by reference and not owned, so they must outlive the object placed over them. The form
 * functions at the end hand out the hook objects, and RotoSplinePolygon is a separate helper that
 * packs a spline's outline.
 */
#include "viewmodel/base/rotohooks.h"

#include "features/blipassign.h"
#include "features/grnscrn.h"
#include "features/grnscrnimg.h"
#include "foundation/hookform.h"
#include "roto/flexaxs.h"
#include "roto/flexfit.h"
#include "roto/outline.h"
#include "roto/rotoalpha.h"
#include "roto/rotoaxs.h"
#include "roto/rotoforms.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/saveseq.h"
#include "shots/shotaxs.h"
#include "solver/solveroutline.h"
#include "solver/solverun.h"
#include "viewmodel/base/thing.h"

// The hook classes sit outside the anonymous namespace so that the hook
// table names them plainly.
// The solve's flex step: every flex fitted to its curves; the other steps
// are the hooks below.
class RotoSolveStepHooks final : public SolveStepHooks {
 public:
  explicit RotoSolveStepHooks(SolveStepHooks& below) : below_(below) {}
  double SolveIndividualTrackers(Crank& c) override { return below_.SolveIndividualTrackers(c); }
  // Replaces the step outright: the hooks below are not asked to solve flexes.
  void SolveFlexes(SceneDoc& doc) override { FitFlex(doc, -1); }
  bool ComputeTextures(SceneDoc& doc, std::atomic<int32_t>* cancel) override {
    return below_.ComputeTextures(doc, cancel);
  }
  std::string CleanUpTrackers(SceneDoc& doc) override { return below_.CleanUpTrackers(doc); }
  void RunPostSolveScript(SceneDoc& doc) override { below_.RunPostSolveScript(doc); }

 private:
  SolveStepHooks& below_;
};

// Flex and curve items' bodies: where a flex's parts sit and move, and what
// deleting a part removes. A solved flex (with way points) is read-only but
// for turning and moving it as a whole; a locked flex refuses changes to its
// seed points. The rest goes to the hooks below.
class RotoFlexThingHooks final : public ThingHooks {
 public:
  explicit RotoFlexThingHooks(ThingHooks& below) : below_(below) {}
  int32_t MoveObjectScene(SceneDoc& doc, int32_t object, int32_t frame, double factor, const Transform& m,
                          int32_t flags, int32_t moveMeshes) override {
    return below_.MoveObjectScene(doc, object, frame, factor, m, flags, moveMeshes);
  }
  void ReleaseMouseCapture(SceneDoc& doc) override { below_.ReleaseMouseCapture(doc); }
  void GetFlexTrans(SceneDoc& doc, int32_t flex, int32_t frame, Transform& out) override {
    below_.GetFlexTrans(doc, flex, frame, out);
  }

  // A part of 0 or more is a point of the flex, -1 its centroid, -2 its start and -3 its end. Only
  // the position is filled in; the rotation stays identity, since points carry no orientation.
  void GetFlexLocalTransform(SceneDoc& doc, int32_t flex, int32_t part, int32_t frame, Transform& out) override {
    (void)frame;
    out.SetIdentity();
    FlexAxs fx(doc);
    const std::vector<Vector> way = fx.FlexPoints(flex, FLEX_WAY), seed = fx.FlexPoints(flex, FLEX_SEED);
    // Way points, once there are some, stand in for the seed points, so a part number indexes
    // whichever list is in use.
    const std::vector<Vector>& pts = way.empty() ? seed : way;
    Vector o;
    if (part >= 0 && part < static_cast<int32_t>(pts.size())) o = pts[part];
    if (part == -1) o = way.empty() ? fx.FlexSeedCentroid(flex) : fx.FlexWayCentroid(flex);
    if (part == -2 || part == -3) doc.GetValue(DT_VEC, &o, 24, A_FLEX, flex, part == -2 ? FLEX_START : FLEX_END);
    out.SetRow(3, o);
  }

  void SetFlexLocalTransform(SceneDoc& doc, int32_t flex, int32_t part, int32_t frame, const Transform& t) override {
    (void)frame;
    FlexAxs fx(doc);
    const Vector o = t.Origin();
    // The start and end are handled ahead of the solved and locked tests, so neither state stops
    // them from being set.
    if (part == -2 || part == -3) {
      doc.SetValue(DT_VEC, &o, 24, A_FLEX, flex, part == -2 ? FLEX_START : FLEX_END);
      return;
    }
    const bool solved = !fx.FlexPoints(flex, FLEX_WAY).empty();
    if (part >= 0) {
      // The solved test comes before the lock test: moving a single point of a solved flex is
      // ignored silently, while a locked, unsolved one complains.
      if (solved) return;
      if (Locked(doc, flex)) return ComplainLocked();
      // Only an existing seed point is written; a part past the end changes nothing.
      if (part < static_cast<int32_t>(fx.FlexPoints(flex, FLEX_SEED).size()))
        doc.SetValue(DT_VEC, &o, 24, A_FLEX, flex, FLEX_SEED, part);
      return;
    }
    if (part != -1) return;
    // The whole flex turns about its mean point, which moves to the origin.
    const int32_t attr = solved ? FLEX_WAY : FLEX_SEED;
    // The lock covers the seed points only, so a solved flex can still be moved as a whole while
    // locked.
    if (!solved && Locked(doc, flex)) return ComplainLocked();
    // Points and centroid are both read before the first write. Taking the centroid inside the
    // loop would let it drift as points are stored.
    const std::vector<Vector> pts = fx.FlexPoints(flex, attr);
    const Vector c = solved ? fx.FlexWayCentroid(flex) : fx.FlexSeedCentroid(flex);
    for (size_t i = 0; i < pts.size(); ++i) {
      // With centroid (10,0,0), no rotation and origin (5,0,0), the point (12,0,0) goes to (2,0,0)
      // + (5,0,0) = (7,0,0). Writing back the transform that GetFlexLocalTransform gives for part
      // -1 therefore leaves the flex where it is, apart from rounding.
      const Vector p = RotateVector(pts[i] - c, t) + o;
      doc.SetValue(DT_VEC, &p, 24, A_FLEX, flex, attr, static_cast<int32_t>(i));
    }
  }

  void DeleteFlex(SceneDoc& doc, int32_t flex, int32_t part) override {
    FlexAxs fx(doc);
    if (part == -1) return fx.DeleteFlex(flex);
    // The start, the end and the points of a solved flex cannot be deleted one by one; such calls
    // do nothing. Deleting the whole flex, above, passes neither this test nor the lock test.
    if (part < 0 || !fx.FlexPoints(flex, FLEX_WAY).empty()) return;
    if (Locked(doc, flex)) return ComplainLocked();
    if (part < static_cast<int32_t>(fx.FlexPoints(flex, FLEX_SEED).size())) doc.DeleteItems(1, A_FLEX, flex, FLEX_SEED, part);
  }

  void DeleteCurve(SceneDoc& doc, int32_t curve, int32_t part) override {
    if (curve < 0 || curve >= doc.GetSafeCount(A_CURVE)) return;
    // The auxiliary table can be shorter than the curve table, so its row is checked separately.
    // The answer is taken before anything is deleted.
    const bool aux = curve < doc.GetSafeCount(A_CURVEAUX);
    if (part == -1) {
      doc.DeleteItems(1, A_CURVE, curve);
      // Both tables use the same index, so the matching row has to go too, or later curves would
      // pair with the wrong auxiliary rows.
      if (aux) doc.DeleteItems(1, A_CURVEAUX, curve);
    } else if (part >= 0 && aux) {
      // Control points are deleted only for a curve that has an auxiliary row.
      FlexAxs(doc).DeleteCurveCP(curve, part);
    }
  }

 private:
  ThingHooks& below_;
  static bool Locked(const SceneDoc& doc, int32_t flex) {
    // A lock attribute that is not an integer counts as unlocked, and the type test keeps GetInt
    // from being called on it.
    return doc.GetSafeType(A_FLEX, flex, FLEX_LOCK) == DT_INT && doc.GetInt(A_FLEX, flex, FLEX_LOCK) != 0;
  }
};

class RotoBlipHooks final : public BlipHooks {
 public:
  // Fills out only on success; on false the caller's outline is untouched. Inside this class the
  // plain name SplineOutline means the method, hence the leading :: on the type.
  bool SplineOutline(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance, BlipOutline& out) override {
    ::SplineOutline o;
    if (!EnabledSplineOutline(doc, spline, frame, tolerance, o)) return false;
    out.xy = PackedOutlineXY(o);
    out.xmin = o.minX, out.ymin = o.minY, out.xmax = o.maxX, out.ymax = o.maxY;
    out.xscale = o.xscale, out.yscale = o.yscale;
    out.inverse = o.inverted != 0;
    return true;
  }
  void KeepScreenBlips(SceneDoc& doc, int32_t shot, int32_t frame, std::vector<Blip>& blips, int32_t first,
                       uint32_t* histogram) override {
    FilterBlipsByScreen(doc, shot, frame, blips, first, histogram);
  }
};

// Supplies the alpha steps of saving from roto code; mesh drawing and burnt-in frame information
// stay with the hooks below.
class RotoSaveSeqHooks final : public SaveSeqHooks {
 public:
  explicit RotoSaveSeqHooks(SaveSeqHooks& below) : below_(below) {}
  void DrawMeshes(ShotCacheTable& t, int32_t shot, int32_t frame, bool solid, uint32_t* samples, int32_t rowLength,
                  int32_t w, int32_t h) override {
    below_.DrawMeshes(t, shot, frame, solid, samples, rowLength, w, h);
  }
  ImgBuffer* BurnFrameInfo(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* img) override {
    return below_.BurnFrameInfo(t, shot, frame, img);
  }
  // The cache table speaks of shots while the roto code wants a camera object, so the shot is
  // translated on the way. Without a document or an image the call does nothing.
  void RenderRotoAlpha(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* img, int32_t mode) override {
    SceneDoc* doc = t.Doc();
    if (!doc || !img) return;
    ::RenderRotoAlpha(*doc, ShotCameraObject(t, shot), frame, img, mode == 1);
  }
  void SetGreenScreenAlpha(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* src, ImgBuffer* dst,
                           int32_t combine) override {
    (void)frame;
    SceneDoc* doc = t.Doc();
    if (!doc || !src) return;
    ::SetGreenScreenAlpha(*doc, ShotCameraObject(t, shot), src, dst, combine);
  }
  bool IsFullFrameSpline(ShotCacheTable& t, int32_t shot) override {
    SceneDoc* doc = t.Doc();
    // Without a document there are no splines to look at, so the question goes to the hooks below.
    return doc ? RotoAxs(*doc).IsFullFrameSpline(shot) : below_.IsFullFrameSpline(t, shot);
  }

 private:
  SaveSeqHooks& below_;
};

class ThingRotoHooks final : public RotoHooks {
 public:
  // A null Thing stands for no current item.
  void ClearCurrentThing(SceneDoc& doc) override { SetCurrentThing(doc, nullptr); }
};

BlipHooks& RotoBlipForm() { return HookFormOnce<RotoBlipHooks>(); }
SaveSeqHooks& RotoSaveSeqForm(SaveSeqHooks& below) { return HookFormOnce<RotoSaveSeqHooks>(below); }
RotoHooks& RotoThingForm() { return HookFormOnce<ThingRotoHooks>(); }
SolveStepHooks& RotoSolveStepForm(SolveStepHooks& below) { return HookFormOnce<RotoSolveStepHooks>(below); }
ThingHooks& RotoFlexThingForm(ThingHooks& below) { return HookFormOnce<RotoFlexThingHooks>(below); }

// Unlike RotoBlipHooks, this calls EvalSplineOutline directly and makes its own checks. A spline
// for which SplineShot answers a negative number is refused before evaluation.
bool RotoSplinePolygon(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance, SplinePolygon& out) {
  ::SplineOutline o;
  RotoAxs roto(doc);
  if (roto.SplineShot(spline) < 0) return false;
  EvalSplineOutline(o, doc, spline, frame, tolerance);
  // Fewer than two points make no outline; out is still unwritten here, as after the refusal
  // above.
  if (o.points.size() < 2) return false;
  out.xy = PackedOutlineXY(o);
  out.xscale = o.xscale, out.yscale = o.yscale;
  out.inverted = o.inverted != 0;
  return true;
}
