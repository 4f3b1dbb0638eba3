/*
 * Connects the roto splines, curves and flexes to the hooks that blip assignment, the solvers, the
 * sequence writer, texture extraction and the camera and perspective views call. A call that
 * concerns them goes to RotoAxs, FlexAxs or a free roto function, and outlines are copied into the
 * caller's own struct. Classes built over a form below pass their remaining calls on to it, so the
 * forms make a chain. The classes defined here keep no scene data: the document comes with the
 * call, directly or through the shot cache table. The functions at the end make each form on its
 * first call and return the same object afterwards.
 */
#include "shell/rotohooks.h"

#include "features/blipassign.h"
#include "features/grnscrn.h"
#include "features/grnscrnimg.h"
#include "mesh/meshtexture.h"
#include "roto/curverows.h"
#include "roto/flexaxs.h"
#include "roto/flexfit.h"
#include "roto/outline.h"
#include "roto/rotoalpha.h"
#include "roto/rotoaxs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/timeshift.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/saveseq.h"
#include "shots/shotaxs.h"
#include "solver/solverscene.h"
#include "solver/solverun.h"
#include "texture/mtgextract.h"
#include "viewmodel/camera/camoverlay.h"
#include "viewmodel/persp/persitems.h"
#include "viewmodel/base/thing.h"

namespace {

// An enabled spline's outline at the frame, false when it has no vertices.
bool EnabledOutline(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance, SplineOutline& o) {
  // The shot test comes first, so the enabled test is reached only for a spline that has a shot.
  RotoAxs roto(doc);
  if (roto.SplineShot(spline) < 0 || !roto.IsSplineEnabled(spline, frame)) return false;
  EvalSplineOutline(o, doc, spline, frame, tolerance);
  // A single point bounds no area, so an outline needs at least two to count.
  return o.points.size() >= 2;
}

// Interleaves the coordinates: points (1,2) and (3,4) become 1, 2, 3, 4. The result holds twice as
// many numbers as the outline has points.
std::vector<double> PackedXY(const SplineOutline& o) {
  std::vector<double> xy;
  xy.reserve(2 * o.points.size());
  for (const Point& p : o.points) xy.push_back(p.x), xy.push_back(p.y);
  return xy;
}

}  // namespace

// The hook classes sit outside the anonymous namespace so that the hook
// table names them plainly.
// The solve's flex step: every flex fitted to its curves; the other steps
// are the hooks below.
class RotoSolveStepHooks final : public SolveStepHooks {
 public:
  // Keeps a reference and not a copy, so the form below must live as long as this one. The same
  // holds for the other classes with a below_ member.
  explicit RotoSolveStepHooks(SolveStepHooks& below) : below_(below) {}
  double SolveIndividualTrackers(Crank& c) override { return below_.SolveIndividualTrackers(c); }
  // The -1 asks for all flexes where an index would name one. This step replaces the one below,
  // whose SolveFlexes is not called.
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

  // The part number chooses what is placed: 0 and up a single point, -1 the whole flex at its mean
  // point, -2 its start and -3 its end. The result is a translation only, with the rotation left
  // at identity. The frame has no influence.
  void GetFlexLocalTransform(SceneDoc& doc, int32_t flex, int32_t part, int32_t frame, Transform& out) override {
    (void)frame;
    out.SetIdentity();
    FlexAxs fx(doc);
    const std::vector<Vector> way = fx.FlexPoints(flex, FLEX_WAY), seed = fx.FlexPoints(flex, FLEX_SEED);
    // Way points take precedence over seed points as soon as there is one, so the part index
    // counts in whichever list is chosen here.
    const std::vector<Vector>& pts = way.empty() ? seed : way;
    Vector o;
    // An index past the end of the list leaves o as it was constructed; nothing is read outside
    // the vector.
    if (part >= 0 && part < static_cast<int32_t>(pts.size())) o = pts[part];
    if (part == -1) o = way.empty() ? fx.FlexSeedCentroid(flex) : fx.FlexWayCentroid(flex);
    if (part == -2 || part == -3) doc.GetValue(DT_VEC, &o, 24, A_FLEX, flex, part == -2 ? FLEX_START : FLEX_END);
    out.SetRow(3, o);
  }

  // The counterpart of GetFlexLocalTransform, with the same part numbers. Single parts take only
  // the origin of the transform; its rotation matters just for part -1.
  void SetFlexLocalTransform(SceneDoc& doc, int32_t flex, int32_t part, int32_t frame, const Transform& t) override {
    (void)frame;
    FlexAxs fx(doc);
    const Vector o = t.Origin();
    // The start and end are stored apart from the way and seed points, so they are written before
    // the solved and lock tests and are not subject to them.
    if (part == -2 || part == -3) {
      doc.SetValue(DT_VEC, &o, 24, A_FLEX, flex, part == -2 ? FLEX_START : FLEX_END);
      return;
    }
    const bool solved = !fx.FlexPoints(flex, FLEX_WAY).empty();
    if (part >= 0) {
      // With way points present the single points are left alone, and the call returns quietly
      // without the locked complaint.
      if (solved) return;
      if (Locked(doc, flex)) return ComplainLocked();
      // An index beyond the seed points is dropped here and does not reach SetValue.
      if (part < static_cast<int32_t>(fx.FlexPoints(flex, FLEX_SEED).size()))
        doc.SetValue(DT_VEC, &o, 24, A_FLEX, flex, FLEX_SEED, part);
      return;
    }
    // Parts below -3 have no meaning and change nothing.
    if (part != -1) return;
    // The whole flex turns about its mean point, which moves to the origin.
    const int32_t attr = solved ? FLEX_WAY : FLEX_SEED;
    // The lock covers seed points only, so a solved flex can still be moved as a whole while
    // locked.
    if (!solved && Locked(doc, flex)) return ComplainLocked();
    // The points and their mean are taken before the loop writes anything. A mean read again
    // inside the loop would drift as points move, and the flex would lose its shape.
    const std::vector<Vector> pts = fx.FlexPoints(flex, attr);
    const Vector c = solved ? fx.FlexWayCentroid(flex) : fx.FlexSeedCentroid(flex);
    for (size_t i = 0; i < pts.size(); ++i) {
      // Each point keeps its offset from the mean. Without rotation, a mean of (1,0,0), a new
      // origin of (5,0,0) and a point at (2,0,0) give an offset of (1,0,0) and a result of
      // (6,0,0).
      const Vector p = RotateVector(pts[i] - c, t) + o;
      doc.SetValue(DT_VEC, &p, 24, A_FLEX, flex, attr, static_cast<int32_t>(i));
    }
  }

  void DeleteFlex(SceneDoc& doc, int32_t flex, int32_t part) override {
    FlexAxs fx(doc);
    // Deleting the whole flex comes ahead of the solved and lock tests, which here guard single
    // seed points only.
    if (part == -1) return fx.DeleteFlex(flex);
    // Also turns away -2 and -3: the start and end cannot be deleted by themselves.
    if (part < 0 || !fx.FlexPoints(flex, FLEX_WAY).empty()) return;
    if (Locked(doc, flex)) return ComplainLocked();
    if (part < static_cast<int32_t>(fx.FlexPoints(flex, FLEX_SEED).size())) doc.DeleteItems(1, A_FLEX, flex, FLEX_SEED, part);
  }

  void DeleteCurve(SceneDoc& doc, int32_t curve, int32_t part) override {
    if (curve < 0 || curve >= doc.GetSafeCount(A_CURVE)) return;
    // A_CURVEAUX runs parallel to A_CURVE by index but may be shorter. With 5 curves and 3
    // auxiliary rows, curve 4 has no auxiliary row, and only its A_CURVE row is deleted.
    const bool aux = curve < doc.GetSafeCount(A_CURVEAUX);
    if (part == -1) {
      doc.DeleteItems(1, A_CURVE, curve);
      if (aux) doc.DeleteItems(1, A_CURVEAUX, curve);
    } else if (part >= 0 && aux) {
      // Control points are removed only where the curve has an auxiliary row; otherwise the
      // request is ignored.
      FlexAxs(doc).DeleteCurveCP(curve, part);
    }
  }

 private:
  ThingHooks& below_;
  // The type is tested before the value is read, so a flex whose lock entry is absent or not an
  // integer counts as unlocked.
  static bool Locked(const SceneDoc& doc, int32_t flex) {
    return doc.GetSafeType(A_FLEX, flex, FLEX_LOCK) == DT_INT && doc.GetInt(A_FLEX, flex, FLEX_LOCK) != 0;
  }
};

class RotoBlipHooks final : public BlipHooks {
 public:
  // The method has the same name as the roto struct and hides it inside the class, which is why
  // the local is declared with a leading "::". On false, out is left untouched.
  bool SplineOutline(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance, BlipOutline& out) override {
    ::SplineOutline o;
    if (!EnabledOutline(doc, spline, frame, tolerance, o)) return false;
    out.xy = PackedXY(o);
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

class RotoSolverOutlineHooks final : public SolverOutlineHooks {
 public:
  // Tests the shot and the point count but not whether the spline is enabled at the frame, which
  // is where it differs from the blip form.
  bool SplineOutline(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance, SplinePolygon& out) override {
    ::SplineOutline o;
    RotoAxs roto(doc);
    if (roto.SplineShot(spline) < 0) return false;
    EvalSplineOutline(o, doc, spline, frame, tolerance);
    if (o.points.size() < 2) return false;
    out.xy = PackedXY(o);
    out.xscale = o.xscale, out.yscale = o.yscale;
    out.inverted = o.inverted != 0;
    return true;
  }
};

class RotoDeleteHooks final : public DeleteHooks {
 public:
  explicit RotoDeleteHooks(DeleteHooks& below) : below_(below) {}
  void RemoveTrackerFromPhases(SceneDoc& doc, int32_t tracker) override { below_.RemoveTrackerFromPhases(doc, tracker); }
  void RemoveObjectFromPhases(SceneDoc& doc, int32_t o) override { below_.RemoveObjectFromPhases(doc, o); }
  void RemoveShotFromPhases(SceneDoc& doc, int32_t shot) override { below_.RemoveShotFromPhases(doc, shot); }
  void DeleteMesh(SceneDoc& doc, int32_t mesh) override { below_.DeleteMesh(doc, mesh); }
  void DeleteSpline(SceneDoc& doc, int32_t spline) override {
    RotoAxs roto(doc);
    // An index outside the list must return here, or the renumbering below would adjust the
    // selection for a deletion that never happened.
    if (spline < 0 || spline >= roto.GetSplineCount()) return;
    roto.DeleteSpline(spline);
    // The scene stores the selected spline by index, so that entry has to be adjusted once a row
    // has gone from the list.
    RenumberSceneRow(doc, SCENE_SELSPLINE, spline);
  }

 private:
  DeleteHooks& below_;
};

class RotoObjectHooks final : public ObjectHooks {
 public:
  explicit RotoObjectHooks(ObjectHooks& below) : below_(below) {}
  void ApplyBlipLinkDefaults(SceneDoc& doc, int32_t o) override { below_.ApplyBlipLinkDefaults(doc, o); }
  int32_t NewSpline(SceneDoc& doc, int32_t shot, int32_t mode) override {
    // Both points are passed default-constructed, as this hook receives no position from its
    // caller.
    return RotoAxs(doc).NewSpline(shot, mode, Point(), Point());
  }
  int32_t CloneMesh(SceneDoc& doc, int32_t mesh) override { return below_.CloneMesh(doc, mesh); }
  void SetMeshParent(SceneDoc& doc, int32_t mesh, int32_t o) override { below_.SetMeshParent(doc, mesh, o); }

 private:
  ObjectHooks& below_;
};

class RotoTimeShiftHooks final : public TimeShiftHooks {
 public:
  explicit RotoTimeShiftHooks(TimeShiftHooks& below) : below_(below) {}
  void UnlinkFirstBlips(SceneDoc& doc, int32_t shot) override { below_.UnlinkFirstBlips(doc, shot); }
  // Interpolated spline tracks and curve points are refilled here; blip links and phase parameters
  // belong to the form below.
  void RefillSplineTrack(SceneDoc& doc, int32_t spline, int32_t track) override {
    RotoAxs(doc).InterpolateSplineTrack(spline, track);
  }
  void RefillCurvePoint(SceneDoc& doc, int32_t curve, int32_t j) override { FlexAxs(doc).InterpolateCurveCP(curve, j); }
  void ShiftPhaseParms(SceneDb& db, int32_t phase, int32_t shot, int32_t d) override {
    below_.ShiftPhaseParms(db, phase, shot, d);
  }

 private:
  TimeShiftHooks& below_;
};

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
  // Without a document or an image it does nothing. Only mode 1 sets the last flag of the free
  // function; any other mode passes false. The leading "::" is needed because this method hides
  // that function's name.
  void RenderRotoAlpha(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* img, int32_t mode) override {
    SceneDoc* doc = t.Doc();
    if (!doc || !img) return;
    ::RenderRotoAlpha(*doc, ShotCameraObject(t, shot), frame, img, mode == 1);
  }
  // The images are handed over as given, and the frame is not used. Without a document or a source
  // image nothing happens.
  void SetGreenScreenAlpha(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* src, ImgBuffer* dst,
                           int32_t combine) override {
    (void)frame;
    SceneDoc* doc = t.Doc();
    if (!doc || !src) return;
    ::SetGreenScreenAlpha(*doc, ShotCameraObject(t, shot), src, dst, combine);
  }
  bool IsFullFrameSpline(ShotCacheTable& t, int32_t shot) override {
    SceneDoc* doc = t.Doc();
    // Falls back to the form below when the cache table has no document, since RotoAxs needs one.
    return doc ? RotoAxs(*doc).IsFullFrameSpline(shot) : below_.IsFullFrameSpline(t, shot);
  }

 private:
  SaveSeqHooks& below_;
};

void RotoShotSetupHooks::RescaleSplinesForAspect(SceneDoc& doc, int32_t shot, double oldAspect) {
  RotoAxs(doc).RescaleSplinesForAspect(shot, oldAspect);
}

class RotoCamSource final : public CamRotoSource {
 public:
  bool IsSplineEnabled(SceneDoc& doc, int32_t spline, int32_t frame) override {
    return RotoAxs(doc).IsSplineEnabled(spline, frame);
  }
  bool IsSplineTrackKey(SceneDoc& doc, int32_t spline, int32_t track, int32_t frame) override {
    return RotoAxs(doc).IsSplineTrackKey(spline, track, frame);
  }
  bool GetSplineTrackPos(SceneDoc& doc, int32_t spline, int32_t track, int32_t frame, Point& out) override {
    RotoAxs roto(doc);
    // GetSplineTrackPos returns a bare point and cannot report failure, so the track is checked
    // here. On false, out keeps its old value.
    if (track < 0 || track >= roto.SplineTrackCount(spline)) return false;
    out = roto.GetSplineTrackPos(spline, track, frame);
    return true;
  }
  // One point is enough here, while EnabledOutline asks for two. The enabled state is not
  // considered; callers have IsSplineEnabled for that.
  bool EvalSplineOutline(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance, ::SplineOutline& out) override {
    if (RotoAxs(doc).SplineShot(spline) < 0) return false;
    ::EvalSplineOutline(out, doc, spline, frame, tolerance);
    return !out.points.empty();
  }
  bool IsCurveEnabled(SceneDoc& doc, int32_t curve, int32_t frame) override {
    // The range tests come first, so the free function is asked only about curves that exist.
    return curve >= 0 && curve < CurveCount(doc) && ::IsCurveEnabled(doc, curve, frame);
  }
  bool IsCurveKey(SceneDoc& doc, int32_t curve, int32_t point, int32_t frame) override {
    RotoKey k;
    // Finding an entry is not enough: its flag must be nonzero for the frame to count as a key.
    // The order matters, as k is filled by the call just before.
    return curve >= 0 && curve < CurveCount(doc) && GetCurveKey(doc, curve, point, frame, k) && k.flag != 0;
  }
  bool NewCurvePoints(SceneDoc& doc, int32_t curve, int32_t frame, CamCurveSpline& out) override {
    FlexAxs fx(doc);
    if (curve < 0 || curve >= fx.CurveCount()) return false;
    const CurveSpline s = fx.NewCurvePoints(curve, frame);
    // Copied before the count is looked at, so a spline with no points still overwrites out
    // although the answer is false. An index out of range leaves out alone.
    out.x = s.u, out.y = s.pts, out.y2 = s.y2;
    return s.n > 0;
  }
};

// Texture extraction leaves out what the shot's garbage splines cover, paints
// the mesh's strokes and writes its texture file.
class RotoTextureHooks final : public zv::TextureHooks {
 public:
  // Collects the outlines of the shot's splines that belong to no object, are not ignored and are
  // enabled at the frame with two points or more. The list keeps the shot's spline order.
  void GarbageOutlines(SceneDoc& doc, int32_t shot, int32_t frame, std::vector<zv::GarbageOutline>& out) override {
    // Cleared before the checks, so a bad shot or one without a spline list yields an empty result
    // and not the previous one.
    out.clear();
    if (shot < 0 || shot >= doc.GetSafeCount(A_SHOT) || doc.GetSafeType(A_SHOT, shot, SHOT_SPLINES) != DT_LIS) return;
    RotoAxs roto(doc);
    const int32_t n = doc.GetCount(A_SHOT, shot, SHOT_SPLINES);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t s = doc.GetInt(A_SHOT, shot, SHOT_SPLINES, i);
      // Entries that point outside the spline table are passed over. With 3 splines and a list of
      // 0, 7, 2, entry 7 is skipped and the other two go on.
      if (s < 0 || s >= roto.GetSplineCount()) continue;
      // An object index of 0 or more excludes the spline. A negative one, or an entry that is not
      // an integer, lets it through.
      if (doc.GetSafeType(A_SPLINE, s, SPLINE_OBJ) == DT_INT && doc.GetInt(A_SPLINE, s, SPLINE_OBJ) >= 0) continue;
      // A missing ignore entry means the spline is used.
      if (doc.GetSafeType(A_SPLINE, s, SPLINE_IGNORE) == DT_INT && doc.GetInt(A_SPLINE, s, SPLINE_IGNORE) != 0)
        continue;
      ::SplineOutline o;
      if (!EnabledOutline(doc, s, frame, kSplineOutlineTolerance, o)) continue;
      zv::GarbageOutline g;
      g.invert = o.inverted != 0;
      g.h = o.xscale, g.k = o.yscale;
      g.box[0] = o.minX, g.box[1] = o.minY, g.box[2] = o.maxX, g.box[3] = o.maxY;
      g.pts = o.points;
      out.push_back(std::move(g));
    }
  }
  void PaintMeshStrokes(SceneDoc& doc, int32_t mesh, float* texels, int32_t w, int32_t h) override {
    // The namespace is spelled out because the method hides the function of the same name; a plain
    // call would look up this method instead.
    zv::PaintMeshStrokes(doc, mesh, texels, w, h, false);
  }
  bool SaveMeshTextureFile(SceneDoc& doc, int32_t mesh) override { return zv::SaveMeshTextureFile(doc, mesh); }
};

// The flexes' points and parent poses for the perspective views.
class RotoPerspFlexSource final : public PerspFlexSource {
 public:
  bool FlexPoints(SceneDoc& doc, int32_t flex, int32_t frame, PerspFlexSpline& out) override {
    FlexAxs fx(doc);
    // The index is checked before FlexAxs is asked for points; on this path out stays as it was.
    if (flex < 0 || flex >= fx.FlexCount()) return false;
    const FlexSpline s = fx.NewFlexPoints(flex, frame);
    out.x = s.u, out.y = s.pts, out.y2 = s.y2;
    return s.n > 0;
  }
  bool FlexTrans(SceneDoc& doc, int32_t flex, int32_t frame, Transform& out) override {
    FlexAxs fx(doc);
    // The pose is returned by value with no sign of failure, so the range check alone decides
    // between true and false.
    if (flex < 0 || flex >= fx.FlexCount()) return false;
    out = fx.GetFlexTrans(flex, frame);
    return true;
  }
};

class ThingRotoHooks final : public RotoHooks {
 public:
  // A null thing leaves the document with no current item.
  void ClearCurrentThing(SceneDoc& doc) override { SetCurrentThing(doc, nullptr); }
};

namespace {

// A form made once, over the first form below it that it is given (the
// batch table's row runs once in a program).
template <class Form, class... Below>
Form& MadeOnce(Below&... below) {
  // One object exists for each form class and set of argument types, built on the first call.
  // Later arguments are ignored: RotoDeleteForm(a) followed by RotoDeleteForm(b) returns the form
  // over a both times. The language guarantees a single construction even when threads arrive
  // together.
  static Form form(below...);
  return form;
}

}  // namespace

BlipHooks& RotoBlipForm() { return MadeOnce<RotoBlipHooks>(); }
SolverOutlineHooks& RotoSolverOutlineForm() { return MadeOnce<RotoSolverOutlineHooks>(); }
// The argument must not be this function's own result, or on the first call the form would have
// nothing beneath it to forward to.
DeleteHooks& RotoDeleteForm(DeleteHooks& below) { return MadeOnce<RotoDeleteHooks>(below); }
ObjectHooks& RotoObjectForm(ObjectHooks& below) { return MadeOnce<RotoObjectHooks>(below); }
TimeShiftHooks& RotoTimeShiftForm(TimeShiftHooks& below) { return MadeOnce<RotoTimeShiftHooks>(below); }
SaveSeqHooks& RotoSaveSeqForm(SaveSeqHooks& below) { return MadeOnce<RotoSaveSeqHooks>(below); }
ShotSetupHooks& RotoShotSetupForm() { return MadeOnce<RotoShotSetupHooks>(); }
CamRotoSource& RotoCamForm() { return MadeOnce<RotoCamSource>(); }
RotoHooks& RotoThingForm() { return MadeOnce<ThingRotoHooks>(); }
zv::TextureHooks& RotoTextureForm() { return MadeOnce<RotoTextureHooks>(); }
PerspFlexSource& RotoPerspFlexForm() { return MadeOnce<RotoPerspFlexSource>(); }
SolveStepHooks& RotoSolveStepForm(SolveStepHooks& below) { return MadeOnce<RotoSolveStepHooks>(below); }
// Takes the ThingHooks in use so far; moving objects, releasing the mouse and GetFlexTrans still
// end up there.
ThingHooks& RotoFlexThingForm(ThingHooks& below) { return MadeOnce<RotoFlexThingHooks>(below); }
