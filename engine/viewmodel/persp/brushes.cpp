/*
 * Paints, airbrushes and lassos the vertex weights of a GeoH object on a mesh in the perspective
 * view, and drags and captions the settings those brushes use. A press opens an undo group and
 * renders the mesh into projCache; each drag picks vertices from that projection, rolls the group
 * back and stores the whole selection anew; the release accepts the group or abandons it. Drags do
 * nothing without both the group and projCache, and the brush modes also read projCache as the
 * sign that a stroke is running. The brushes differ only in Apply, the undo name and the spray
 * timer.
 */
#include "viewmodel/persp/brushes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "commands/cmdids.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "geoh/geohops.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/camlasso.h"
#include "viewmodel/persp/meshbrush.h"
#include "viewmodel/persp/permodes.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/perspmesh.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/uistate.h"
#include "tracking/moveobj.h"

namespace {

struct Limits {
  double lo, hi;
};
// Both ends belong to each range. kRange starts above zero because its value is changed by
// multiplying, and zero could never grow again.
constexpr Limits kSize{1, 1000}, kStrength{0, 100}, kFlow{0, 2}, kRange{1e-8, 1e8}, kKernel{1, 50};

std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

constexpr double kPi = 3.14159265358979323846;
// kStepTimer repeats the airbrush while a stroke runs; kPreviewTimer ends the circle shown by a
// wheel turn outside a stroke.
constexpr int32_t kStepTimer = 39, kPreviewTimer = 49;

}  // namespace

double BrushParamValue(int32_t commandId, const BrushSettings& s) {
  switch (commandId) {
    case IDM_PERSP_JEOBRUSHSIZEMD: return s.brushSize;
    case IDM_PERSP_JEOBRUSHSTRENGTHMD: return s.brushStrength;
    case IDM_PERSP_JEOBRUSHFLOWMD: return s.brushFlow;
    case IDM_PERSP_JEORANGEMD: return s.softRange;
    case IDM_PERSP_RELAXKERNELMD: return s.relaxKernel;
    default: return 0;
  }
}

void SetBrushParamValue(int32_t commandId, double value, BrushSettings& s) {
  switch (commandId) {
    case IDM_PERSP_JEOBRUSHSIZEMD: s.brushSize = value; break;
    case IDM_PERSP_JEOBRUSHSTRENGTHMD: s.brushStrength = value; break;
    case IDM_PERSP_JEOBRUSHFLOWMD: s.brushFlow = value; break;
    case IDM_PERSP_JEORANGEMD: s.softRange = value; break;
    // The cast drops any fraction; BrushParamDrag already hands over a whole number for the
    // kernel.
    case IDM_PERSP_RELAXKERNELMD: s.relaxKernel = static_cast<int32_t>(value); break;
    default: break;
  }
}

// Works from the value at the press and the whole distance since then, so rounding does not build
// up over a drag. A size of 50 moved 40 pixels right gives d = 20 and 55; with Shift d = 100 and
// 75, with Control d = 2 and 50.5.
double BrushParamDrag(int32_t commandId, double saved, int32_t dx, int32_t dy, int32_t keys) {
  double d = (dx - dy) * 0.5;  // right or up increases
  if (keys & PMK_SHIFT)
    d *= 5;
  else if (keys & PMK_CONTROL)
    d *= 0.1;
  switch (commandId) {
    case IDM_PERSP_JEOBRUSHSIZEMD: return std::clamp(saved + 0.25 * d, kSize.lo, kSize.hi);
    case IDM_PERSP_JEOBRUSHSTRENGTHMD: return std::clamp(saved + 0.25 * d, kStrength.lo, kStrength.hi);
    case IDM_PERSP_JEOBRUSHFLOWMD: return std::clamp(saved + 0.005 * d, kFlow.lo, kFlow.hi);
    // The range changes by a ratio, so a drag feels the same at every scale: 100 pixels right give
    // d = 50 and a factor of exp(0.25), taking 10 to about 12.84.
    case IDM_PERSP_JEORANGEMD: return std::clamp(saved * std::exp(0.005 * d), kRange.lo, kRange.hi);
    // Whole kernels only: from 5, 60 pixels right reach 5.75 and stay at 5, while 80 pixels reach
    // 6.
    case IDM_PERSP_RELAXKERNELMD: return std::trunc(std::clamp(saved + 0.025 * d, kKernel.lo, kKernel.hi));
    default: return saved;
  }
}

// Each notch is a factor of 1.1, so 2 notches give 1.21 and -1 gives about 0.909. Turning up and
// back again cancels out, unless BrushWheelSize met a limit on the way.
double BrushWheelFactor(int32_t notches) { return std::exp(notches * std::log(1.1)); }

double BrushWheelSize(double size, int32_t notches) {
  return std::clamp(size * BrushWheelFactor(notches), kSize.lo, kSize.hi);
}

std::vector<std::pair<int32_t, std::string>> BrushToolbarTexts(const BrushSettings& s) {
  return {
      {IDM_PERSP_JEOBRUSHSIZEMD, Format("Brush: %.0lf px", s.brushSize)},
      {IDM_PERSP_JEOBRUSHSTRENGTHMD, Format("Strength: %.0lf%%", s.brushStrength)},
      {IDM_PERSP_JEOBRUSHFLOWMD, Format("Flow: %.3lf", s.brushFlow)},
      {IDM_PERSP_JEORANGEMD, Format("Range: %6lg", s.softRange)},
      {IDM_PERSP_RELAXKERNELMD, "Kernel: " + std::to_string(s.relaxKernel)},
      {IDM_PERSP_JEOBRUPDATING, s.brushUpdating ? "Updating: On" : "Updating: Off"},
      {IDM_PERSP_JEOSURFORTHRU, s.brushThru ? "Brush: Thru" : "Brush: Surface"},
      {IDM_PERSP_SOFTSMUDGE, s.softSmudge ? "Softly: Yes" : "Softly: No"},
      {IDM_PERSP_RELAXLOCKBOUND, s.lockBoundary ? "Lock Edge: Yes" : "Lock Edge: No"},
  };
}

std::vector<std::pair<int32_t, std::string>> PinToolbarTexts(SceneDoc& doc) {
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  const int32_t mesh = cur && cur->Kind() == TK_MESH ? cur->Index() : -1;
  // Without a current mesh, or with an index past the table, the buttons get neutral captions and
  // no mesh attribute is read.
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH))
    return {{IDM_PERSP_PINFOVMD, "FOV changes or not"},     {IDM_PERSP_PINSCLXMD, "Width changes or not"},
            {IDM_PERSP_PINSCLYMD, "Depth changes or not"},  {IDM_PERSP_PINSCLZMD, "Height changes or not"},
            {IDM_PERSP_PINCAMMD, "(Pin mesh/cam/obj)"},     {IDM_PERSP_PINJMPMD, "Jump to frame/Re-pin"}};
  auto meshInt = [&](int32_t attr, int32_t dflt) {
    return MeshRow(doc, mesh).Int(attr, dflt);
  };
  const int32_t flags = meshInt(MESH_PINFLAGS, 0), pinFrame = meshInt(MESH_PINFRAME, -1);
  const int32_t parent = meshInt(MESH_PARENT, -1);
  // The pin shot: the shot whose id is the mesh's.
  int32_t shot = -1;
  const int64_t ruid = MeshRow(doc, mesh).LongId(MESH_PINSHOT, 0);
  // An id of 0 means no pin shot and skips the search. The loop runs to the end, so with equal ids
  // the last shot would win.
  for (int32_t s = 0; ruid != 0 && s < TableRows(doc, A_SHOT); ++s)
    if (ShotRow(doc, s).LongId(SHOT_RUID, 0) == ruid) shot = s;
  std::string fov = "FOV is fixed";
  if (flags & 8) {
    fov = "FOV changes";
    const int32_t cam = shot >= 0 ? ShotCameraObject(doc, shot) : -1;
    if (cam >= 0 && cam < TableRows(doc, A_OBJECT)) {
      const bool zooms = ObjectRow(doc, cam).Int(OBJ_LENSMODE, 0) == 2;
      const int32_t start = ShotRow(doc, shot).Start();
      // Lens mode 2 shows the field of view at the pin frame, the other modes the one at the
      // shot's start.
      const int32_t f = zooms ? pinFrame : start;
      // A filled history list is preferred; the seed track is read only when that list is empty.
      const bool hist = ObjectRow(doc, cam).ListCount(OBJ_FOVHIST) > 0;
      double v = 0;
      if (hist)
        GetObjFovHistKey(doc, cam, f, v);
      else
        GetObjFovSeedKey(doc, cam, f, v);
      // The stored angle is in radians and shown in degrees: 0.7854 reads as 45.00.
      fov = Format("FOV chgs: %.2lf", v * 57.29577951308232);
    }
  }
  // The 0x2000 bit is tested first and wins when both bits are set; the parent matters only for
  // 0x1000.
  const std::string pin = (flags & 0x2000)   ? "Pin whole scene"
                          : (flags & 0x1000) ? (parent < 0 ? "Pin the camera" : "Pin the object")
                                             : "Pin the mesh";
  const std::string jump =
      pinFrame >= 0
          ? "Jump to " + std::to_string(pinFrame + ShotFirstFrameNumber(doc, shot >= 0 ? shot : doc.activeShot)) + "/Re-pin"
          : "Jump to frame/Re-pin";
  return {{IDM_PERSP_PINFOVMD, fov},
          {IDM_PERSP_PINSCLXMD, (flags & 0x10) ? "Width changes" : "Width is fixed"},
          {IDM_PERSP_PINSCLYMD, (flags & 0x20) ? "Depth changes" : "Depth is fixed"},
          {IDM_PERSP_PINSCLZMD, (flags & 0x40) ? "Height changes" : "Height is fixed"},
          {IDM_PERSP_PINCAMMD, pin},
          {IDM_PERSP_PINJMPMD, jump}};
}

// ---------------------------------------------------------------- drag mode

int32_t JeoPaintParamPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t, int32_t) {
  forms = StrokeForms::Installed();
  lastX = x, lastY = y;
  // Drag computes from this value and Cancel puts it back, so it must be taken before the first
  // change.
  savedValue = BrushParamValue(commandId);
  if (commandId == IDM_PERSP_JEOBRUSHSIZEMD) v.MakeBrushCircle(v.width / 2, v.height / 2, Brush().brushSize, circle);
  forms.RedrawAll(v);
  return 1;
}

int32_t JeoPaintParamPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  // lastX and lastY stay the press point, from which the whole distance is measured. They go in by
  // address, which lets the wrap shift that origin when it moves the cursor.
  forms.Pointer().WrapCursor(v, x, y, &lastX, &lastY);
  SetBrushParamValue(commandId, BrushParamDrag(commandId, savedValue, x - lastX, y - lastY, keys));
  if (commandId == IDM_PERSP_JEOBRUSHSIZEMD) v.MakeBrushCircle(v.width / 2, v.height / 2, Brush().brushSize, circle);
  return 2;
}

int32_t JeoPaintParamPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  // The value itself was already written by Drag, so the release only takes the drawing away.
  v.lassoPoints.clear();
  circle.clear();
  forms.RedrawAll(v);
  return 1;
}

void JeoPaintParamPMode::Cancel(Perspect& v) {
  SetBrushParamValue(commandId, savedValue);
  if (commandId == IDM_PERSP_JEOBRUSHSIZEMD) {
    v.lassoPoints.clear();
    circle.clear();
  }
}

// ---------------------------------------------------------------- GeoH paint and airbrush

double GeoHPaintAmount(double r, double radius, double strength) {
  // Full strength over the inner third of the radius, then a straight fall to 0 at the rim. With
  // radius 30 and strength 50, r = 10 gives 0.5, r = 20 gives 0.25 and r = 30 or more gives 0.
  return std::min(1.0, 1.5 * (1 - std::min(r / radius, 1.0))) * strength * 0.01;
}

double GeoHAirbrushAmount(double r, double radius, double strength, double flow, double dt) {
  // A cosine fall from the centre to 0 at the rim, scaled by the elapsed time so that the rate
  // does not depend on how often Drag runs. Flow is a power of ten: 2 sprays ten times as fast as
  // 1. At the centre with strength 100, flow 2 and dt 0.05 the amount is 0.05.
  return std::cos(std::min(r / radius, 1.0) * kPi / 2) * std::pow(10.0, flow - 1) * strength * 0.01 * 0.1 * dt;
}

JeoBrushPMode::JeoBrushPMode(bool spray) : spray_(spray) {}
JeoBrushPMode::~JeoBrushPMode() = default;
JeoPaintLassoPMode::JeoPaintLassoPMode() : JeoBrushPMode(false) {}
JeoPaintLassoPMode::~JeoPaintLassoPMode() = default;
JeoAirBrushPMode::JeoAirBrushPMode() : JeoBrushPMode(true) {}
JeoAirBrushPMode::~JeoAirBrushPMode() = default;

void JeoBrushPMode::RebuildProjectionCache(Perspect& v) {
  projCache = std::make_unique<PEMVBuffer>(v);
  projCache->pool = pool;
  // A failed render leaves projCache null, which the press and Drag both test before using it.
  if (!projCache->Render(mesh, v.ViewFrame(), false)) projCache.reset();
  cacheTime = RelaxPMode::clock();
}

int32_t JeoBrushPMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  forms = StrokeForms::Installed();
  const int32_t r = GeoHModePress(*this, v, picked, x, y, keys, [](JeoPMode& m, Perspect& view) {
    static_cast<JeoBrushPMode&>(m).RebuildProjectionCache(view);
  });
  if (!r) return 0;
  if (!projCache) {  // nothing to brush in this view
    // The press has succeeded by now, so its undo group must be closed before the mode gives up.
    PModeAbandon(v.doc, undo);
    return 0;
  }
  // Set just before the first Drag, so the first airbrush dab covers almost no time and does not
  // count the pause since an earlier stroke.
  lastStepTime = RelaxPMode::clock();
  if (spray_) {
    // Keeps the spray going while the pointer stands still; the paint brush needs no timer, as its
    // result ignores time.
    forms.Cmd().StartTimer(v, kStepTimer, 50);
    stepTimerOn = 1;
  }
  Drag(v, x, y, keys, alt);
  forms.RedrawAll(v);
  return 1;
}

int32_t JeoBrushPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc || !undo || !projCache) return 0;
  SceneDoc& d = *v.doc;
  lastX = x, lastY = y;
  const double now = RelaxPMode::clock();
  // The projection is rendered again only with updating on and after the preferred interval, since
  // it covers the whole mesh. If that fails, the rest of the stroke changes nothing.
  if (Brush().brushUpdating && now - cacheTime >= PrefDouble(PREF_airUpdate)) {
    RebuildProjectionCache(v);
    if (!projCache) return 0;
  }
  const double dt = now - lastStepTime;
  lastStepTime = now;
  std::vector<int8_t> inside;
  BrushStrokeSelection(v, mesh, *projCache, x, y, circle, inside, pool);
  std::vector<uint8_t> included;
  std::vector<float> weights;
  // Read before the rollback, so the weights still hold the earlier dabs of this stroke. The
  // rollback then clears the group, and the store below writes old and new dabs together as one
  // change.
  LoadGeoHBrushSelection(d, object, mesh, true, included, weights);
  PModeRollback(v.doc, undo);
  DropMeshCache(d, mesh);
  // The two lists come from different sources, so only indices present in both are touched.
  const int32_t n = static_cast<int32_t>(std::min(inside.size(), included.size()));
  for (int32_t i = 0; i < n; ++i) {
    if (inside[static_cast<size_t>(i)] < 1) continue;
    // Three floats per vertex, the first two being its pixel position, which gives the distance
    // from the brush centre.
    const float* p = projCache->proj + 3 * int64_t(i);
    const double r = std::hypot(p[0] - x, p[1] - y);
    float& w = weights[static_cast<size_t>(i)];
    w = Apply(w, r, keys, dt);
    // Membership follows the weight: a vertex erased to 0 leaves the selection.
    included[static_cast<size_t>(i)] = w > 0 ? 1 : 0;
  }
  const int32_t frame = v.ViewFrame();
  // A new object's pivot is placed again on every drag from the vertices painted so far, before
  // the selection is stored.
  if (newObject) {
    if (Brush().brushThru)
      v.PlacePivotAtCentroid(x, y, object, mesh, n, *projCache, included.data(), weights.data());
    else
      v.PlacePivotOnSurface(x, y, object, mesh, n, *projCache, included.data(), weights.data());
  }
  StoreGeoHSelection(d, object, mesh, included.data(), included.empty() ? nullptr : weights.data());
  // Only a new object is solved during the drag; an existing one waits for the release.
  if (newObject) forms.Resolve(d, object, frame);
  return 2;
}

int32_t JeoBrushPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  // Both timers stop before the group is closed, so no later tick paints into a finished stroke.
  forms.Cmd().StopTimer(v, kPreviewTimer);
  forms.Cmd().StopTimer(v, kStepTimer);
  previewTimerOn = stepTimerOn = 0;
  if (undo) {
    if (newObject) SeedGeoHWeights(d, object);
    forms.Resolve(d, object, v.ViewFrame());
    PModeAccept(v.doc, undo, UndoName());
  }
  v.lassoPoints.clear();
  circle.clear();
  forms.RedrawAll(v);
  // From here on the wheel and the timer treat the mode as idle.
  projCache.reset();
  return 1;
}

void JeoBrushPMode::Cancel(Perspect& v) {
  forms.Cmd().StopTimer(v, kPreviewTimer);
  forms.Cmd().StopTimer(v, kStepTimer);
  previewTimerOn = stepTimerOn = 0;
  projCache.reset();
  v.lassoPoints.clear();
  circle.clear();
  PModeAbandon(v.doc, undo);
  // The cached mesh may have been built from the abandoned weights, so it is dropped after the
  // group is undone.
  if (v.doc && mesh >= 0) DropMeshCache(*v.doc, mesh);
}

void JeoBrushPMode::Timer(Perspect& v, int32_t id) {
  // This timer works once and stops itself. If a stroke has begun meanwhile, the circle belongs to
  // that stroke and stays.
  if (id == kPreviewTimer) {
    forms.Cmd().StopTimer(v, kPreviewTimer);
    previewTimerOn = 0;
    if (!projCache) {
      v.lassoPoints.clear();
      circle.clear();
    }
  }
  // Repeats the dab at the last position. A timer brings no key state, so the live keys are asked
  // for and Control can switch between spraying and erasing in mid-stroke.
  if (id == kStepTimer && spray_ && projCache) Drag(v, lastX, lastY, forms.LiveKeys(), 0);
  forms.RedrawAll(v);
}

int32_t JeoBrushPMode::MouseWheel(Perspect& v, int32_t notches, int32_t x, int32_t y) {
  // The wheel can turn before any press, so the forms are fetched here as well.
  forms = StrokeForms::Installed();
  // Held to 1..1000 px like every other size change.
  Brush().brushSize = BrushWheelSize(Brush().brushSize, notches);
  // In a stroke the new size paints at once; otherwise the circle is only shown until the preview
  // timer fires.
  if (projCache) {
    Drag(v, x, y, forms.LiveKeys(), 0);
  } else {
    v.MakeBrushCircle(x, y, Brush().brushSize, circle);
    forms.Cmd().StartTimer(v, kPreviewTimer, 500);
    previewTimerOn = 1;
  }
  forms.RedrawAll(v);
  return 1;
}

int32_t JeoPaintLassoPMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  // Fixed at the press: a new object is painted into, Control erases.
  addValue = (keys & PMK_SHIFT) || !(keys & PMK_CONTROL) ? 1 : 0;
  return JeoBrushPMode::ButtonDown(v, picked, x, y, keys, alt);
}

float JeoPaintLassoPMode::Apply(float weight, double r, int32_t, double) {
  const double p = GeoHPaintAmount(r, Brush().brushSize, Brush().brushStrength);
  // Takes the larger or smaller value instead of adding, so going over a spot twice does not build
  // up. With p = 0.5, painting lifts 0.3 to 0.5 and leaves 0.8, while erasing lowers 0.8 to 0.5
  // and leaves 0.3.
  return static_cast<float>(addValue ? std::max<double>(weight, p) : std::min<double>(weight, 1 - p));
}

const char* JeoPaintLassoPMode::UndoName() const {
  return newObject ? "Paint Surface to NEW GeoHTrack object" : "Paint Surface verts to GeoHTrack object";
}

float JeoAirBrushPMode::Apply(float weight, double r, int32_t keys, double dt) {
  const BrushSettings& b = Brush();
  const double f = GeoHAirbrushAmount(r, b.brushSize, b.brushStrength, b.brushFlow, dt);
  // Adds up from dab to dab, held to 0..1. Control is read on every call, unlike the paint brush,
  // which fixes its direction at the press.
  return static_cast<float>((keys & PMK_CONTROL) ? std::max(weight - f, 0.0) : std::min(weight + f, 1.0));
}

const char* JeoAirBrushPMode::UndoName() const {
  return newObject ? "Airbrush to NEW GeoHTrack object" : "Airbrush to GeoHTrack object";
}

// ---------------------------------------------------------------- GeoH lassos

JeoLassoPMode::JeoLassoPMode(bool surface) : surface_(surface) {}
JeoLassoPMode::~JeoLassoPMode() = default;
JeoSurfLassoPMode::JeoSurfLassoPMode() : JeoLassoPMode(true) {}
JeoSurfLassoPMode::~JeoSurfLassoPMode() = default;
JeoThruLassoPMode::JeoThruLassoPMode() : JeoLassoPMode(false) {}
JeoThruLassoPMode::~JeoThruLassoPMode() = default;

int32_t JeoLassoPMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  forms = StrokeForms::Installed();
  const int32_t r = GeoHModePress(*this, v, picked, x, y, keys, [](JeoPMode& m, Perspect& view) {
    auto& l = static_cast<JeoLassoPMode&>(m);
    l.projCache = std::make_unique<PEMVBuffer>(view);
    l.projCache->pool = l.pool;
    if (!l.projCache->Render(l.mesh, view.ViewFrame(), false)) l.projCache.reset();
  });
  if (!r) return 0;
  if (!projCache) {
    PModeAbandon(v.doc, undo);
    return 0;
  }
  lasso.clear();
  // A new object has nothing to erase, so Control counts only for an existing one.
  addValue = newObject || !(keys & PMK_CONTROL) ? 1 : 0;
  // A new object gets its first lasso point at the press; for an existing one the outline starts
  // with the first drag.
  if (newObject) Drag(v, x, y, keys, alt);
  forms.RedrawAll(v);
  return 1;
}

int32_t JeoLassoPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc || !undo || !projCache) return 0;
  SceneDoc& d = *v.doc;
  const int32_t rect = UiState(d).rectangular_lasso;
  // The outline is kept twice, as rays in the view and as pixels for the vertex tests. Both get
  // the same point and the same rectangle treatment, so they must be changed together.
  v.lassoPoints.push_back(v.PixelRay(x, y));
  MakeLassoRect(v.lassoPoints, -1, rect);
  lasso.push_back(Point(x, y));
  MakeLassoRect(lasso, -1, rect);
  // Rolled back before the selection is read, the reverse of the brushes: each drag applies the
  // whole current outline to the state at the press, so vertices that fall out of the outline get
  // their old values back.
  PModeRollback(v.doc, undo);
  DropMeshCache(d, mesh);
  const int32_t n = zv::NMeshVtx(d, mesh);
  std::vector<int8_t> inside(static_cast<size_t>(n), 0);
  // Fewer than three points enclose nothing, and the selection is then stored as it was loaded.
  if (v.lassoPoints.size() >= 3) {
    if (surface_) {
      BrushOutlineSelection(v, mesh, *projCache, lasso, inside, pool);
    } else {
      // Sized for the larger of the two vertex counts, because the task works on the projection
      // and the loop below on the mesh.
      inside.assign(static_cast<size_t>(std::max(n, projCache->vertexCount)), 0);
      ParallelJeoLassoVtxTask task(*projCache, lasso, 0, inside.data());
      task.RunAll(pool);
    }
  }
  std::vector<uint8_t> included;
  std::vector<float> weights;
  LoadGeoHSelection(d, object, mesh, newObject == 0, included, weights);
  for (int32_t i = 0; i < n && i < static_cast<int32_t>(included.size()); ++i) {
    if (inside[static_cast<size_t>(i)] < 1) continue;
    included[static_cast<size_t>(i)] = static_cast<uint8_t>(addValue);
    // Weights can be missing, in which case the included flags alone carry the selection.
    if (!weights.empty()) weights[static_cast<size_t>(i)] = static_cast<float>(addValue);
  }
  const int32_t frame = v.ViewFrame();
  if (newObject) v.PlaceLassoPivot(x, y, object, mesh, n, *projCache, included.data(), surface_);
  StoreGeoHSelection(d, object, mesh, included.data(), weights.empty() ? nullptr : weights.data());
  if (newObject) forms.Resolve(d, object, frame);
  return 2;
}

int32_t JeoLassoPMode::ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  const int32_t frame = v.ViewFrame();
  if (v.lassoPoints.size() < 3) {
    // A click: nothing of the lasso stays; it selects or clears, or (Shift)
    // keeps the new object empty with its pivot at the click on the mesh.
    PModeRollback(v.doc, undo);
    if (mesh >= 0) DropMeshCache(d, mesh);
    bool kept = false;
    if (newObject && undo) {
      const int32_t pt[2] = {x, y};
      std::unique_ptr<Thing> hit(v.PickThing(frame, pt, nullptr, 0));
      // The empty object is kept only when the click hit a face of the very mesh being lassoed;
      // the pivot is placed last, after the other tests have passed.
      if (hit && hit->Kind() == TK_MESH && hit->Index() == mesh && v.hitFace >= 0 &&
          v.PlaceClickPivot(x, y, object, mesh, v.hitFace, surface_)) {
        SeedGeoHWeights(d, object);
        forms.Resolve(d, object, frame);
        PModeAccept(v.doc, undo, "Create new empty GeoHTrack object");
        kept = true;
      }
    }
    if (!kept) PModeAbandon(v.doc, undo);
    // The lasso's own group is closed by now, so selecting another object can be an undo step of
    // its own. A click on anything but empty space or a moving object changes nothing.
    if (!newObject) {
      const int32_t pt[2] = {x, y};
      std::unique_ptr<Thing> hit(v.PickThing(frame, pt, nullptr, 0));
      if (!hit) {
        PerspClearSelectionStep(d);
      } else if (hit->Kind() == TK_MOVOBJ) {
        d.BeginUndo();
        SetCurrentThing(d, hit.get());
        d.AcceptUndo("Select different GeoH object");
      }
    }
  } else if (undo) {
    SeedGeoHWeights(d, object);
    forms.Resolve(d, object, frame);
    const char* name = surface_ ? (newObject ? "Lasso Surface to NEW GeoHTrack object" : "Lasso Surface verts to GeoHTrack object")
                                : (newObject ? "Lasso Thru to NEW GeoHTrack object" : "Lasso Thru verts to GeoHTrack object");
    PModeAccept(v.doc, undo, name);
  }
  v.lassoPoints.clear();
  lasso.clear();
  forms.RedrawAll(v);
  projCache.reset();
  return 1;
}

void JeoLassoPMode::Cancel(Perspect& v) {
  projCache.reset();
  v.lassoPoints.clear();
  lasso.clear();
  PModeAbandon(v.doc, undo);
  // Dropped after the group is undone, so that the next use builds the mesh from the restored
  // weights.
  if (v.doc && mesh >= 0) DropMeshCache(*v.doc, mesh);
}
