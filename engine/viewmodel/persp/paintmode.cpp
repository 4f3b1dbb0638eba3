/*
 * Turns cursor positions over the one selected mesh into texture coordinates, stores them as
 * stroke points on that mesh and renders the strokes into its texture alpha. A press opens an undo
 * step, drags roll back to a mark and render again, and the release rolls back once more, rebuilds
 * the alpha and accepts the step. What lies before the mark survives a rollback, so the place of
 * PModeMark decides whether a drag adds points or moves one. The brush settings and strokeEditing
 * are shared by all the tools here: once a stroke has been begun, parameter changes go to the last
 * stroke's header instead of the brush.
 */
#include "viewmodel/persp/paintmode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/cmdids.h"

#include "mesh/meshaxs.h"
#include "mesh/meshtexture.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/permodes.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/toolsettings.h"

// These are references into the application's tool settings, so an assignment here changes the
// settings themselves.
double& paintSize = AppToolSettings.spn_size;
double& paintDensity = AppToolSettings.spn_density;
double& paintSharpness = AppToolSettings.spn_sharp;
int32_t strokeEditing = 0;

// Casts the pixel's ray at the mesh and blends the hit face's texture coordinates by the hit
// point's barycentric weights. out is written only after every test has passed, so it is unchanged
// on false.
bool PaintRayHit(Perspect& v, int32_t mesh, int32_t x, int32_t y, PaintHit& out) {
  if (!v.doc || mesh < 0 || mesh >= TableRows(*v.doc, A_MESH)) return false;
  SceneDoc& d = *v.doc;
  const int32_t frame = v.ViewFrame();
  const Point c = v.PixelRay(x, y);
  const Transform& X = v.viewXform;
  // The view looks along its negative third row. dir is not normalised here, so t counts in
  // lengths of dir and the hit is O + dir * t.
  const Vector O = X.Origin(), dir = X.Row(0) * c.x + X.Row(1) * c.y - X.Row(2);
  Vector normal;
  int32_t face = -1;
  const double t = zv::IntersectMesh(d, mesh, frame, -1, O, dir, &normal, &face);
  // Written as a negation so that a NaN distance is refused too.
  if (!(t > 0) || face < 0) return false;
  const int32_t nv = zv::NMeshVtx(d, mesh);
  const int32_t nt = MeshRow(d, mesh).TexCoordCount();
  const MeshFace f = zv::GetMeshFace(d, mesh, face);
  // Each corner needs a texture coordinate as well as a vertex; a mesh without texture coordinates
  // therefore never gives a hit.
  for (const int32_t k : f.v)
    if (k < 0 || k >= nv || k >= nt) return false;
  const Vector P = O + dir * t;
  const Vector A = zv::GetMeshVtxWorld(d, mesh, f.v[0], frame), B = zv::GetMeshVtxWorld(d, mesh, f.v[1], frame),
               C = zv::GetMeshVtxWorld(d, mesh, f.v[2], frame);
  const Vector e0 = B - A, e1 = C - A, e2 = P - A;
  const double d00 = Dot(e0, e0), d01 = Dot(e0, e1), d11 = Dot(e1, e1), d20 = Dot(e2, e0), d21 = Dot(e2, e1);
  const double den = d00 * d11 - d01 * d01;
  // A face without area has no weights: no hit rather than a stroke of NaNs.
  if (!(den > 1e-24 * d00 * d11) || !std::isfinite(den)) return false;
  // Weights of B, C and A. With A (0,0,0), B (1,0,0), C (0,1,0) and P (0.25,0.5,0), den is 1, b is
  // 0.25, cc is 0.5 and a is 0.25.
  const double b = (d11 * d20 - d01 * d21) / den, cc = (d00 * d21 - d01 * d20) / den, a = 1 - b - cc;
  if (a < 0 || b < 0 || cc < 0) return false;
  const Point ta = zv::GetMeshTexCo(d, mesh, f.v[0]), tb = zv::GetMeshTexCo(d, mesh, f.v[1]),
              tc = zv::GetMeshTexCo(d, mesh, f.v[2]);
  out.uv = Point(a * ta.x + b * tb.x + cc * tc.x, a * ta.y + b * tb.y + cc * tc.y);
  out.P = P, out.normal = normal, out.face = face;
  return true;
}

namespace {

// The one selected mesh, else -1.
int32_t PaintMesh(SceneDoc* doc) {
  if (!doc || zv::NMeshSelected(*doc) != 1) return -1;
  return zv::NthSelectedMesh(*doc, 0);
}

void FlushCaches(SceneDoc& doc) { CurrentDocHooks().FlushMeshCaches(doc); }

Point StrokePoint(SceneDoc& d, int32_t mesh, int32_t i) {
  return MeshRow(d, mesh).StrokePoint(i);
}

// The brush's marker on the mesh (the view draws it as the place flag), or none.
void BrushMarker(Perspect& v, const PaintHit* hit) {
  v.placeValid = hit ? 1 : 0;
  if (hit) v.placePos = hit->P, v.placeNormal = hit->normal;
}

// A drag step of a stroke begun on the mesh, still the one selected, over it.
bool StrokeStepHit(Perspect& v, int32_t mesh, int32_t undo, int32_t x, int32_t y, PaintHit& hit) {
  // The selection is looked up again at each step because it may have changed since the press; the
  // ray is cast last, after the cheap tests.
  return undo && mesh >= 0 && PaintMesh(v.doc) == mesh && PaintRayHit(v, mesh, x, y, hit);
}

}  // namespace

// The press need not hit the mesh: it begins a stroke without points, and the first drag over the
// surface adds the first one.
int32_t PaintPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t, int32_t) {
  forms = StrokeForms::Installed();
  mesh = PaintMesh(v.doc);
  if (mesh < 0) return 0;
  lastX = x, lastY = y;
  PModeBegin(v.doc, undo);
  zv::BeginStroke(*v.doc, mesh, paintDensity, paintSize, paintSharpness, 1);
  strokeEditing = 1;
  // Marked after the stroke is begun, so that the first drag's rollback keeps the empty stroke.
  PModeMark(v.doc, undo);
  forms.FlushMeshCaches(*v.doc);
  forms.RedrawView(v);
  return 1;
}

int32_t PaintPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  PaintHit hit;
  if (!StrokeStepHit(v, mesh, undo, x, y, hit)) {
    BrushMarker(v, nullptr);
    return 0;
  }
  BrushMarker(v, &hit);
  SceneDoc& d = *v.doc;
  // The previous step's rendering goes; its points were before the mark.
  PModeRollback(v.doc, undo);
  const int32_t n = zv::NStrokes(d, mesh);
  const StrokeHeader h = zv::GetStroke(d, mesh, n - 1);
  // In a closed loop the last point repeats the first. The new hit overwrites that copy and the
  // first point is appended again: p, q, p with a hit at r becomes p, q, r, p.
  if (loopStroke && h.cnt >= 2) {
    MeshEdit(d, mesh).SetStrokePoint(h.start + h.cnt - 1, hit.uv);
    zv::AddStrokePoint(d, mesh, StrokePoint(d, mesh, h.start));
  } else {
    zv::AddStrokePoint(d, mesh, hit.uv);
  }
  // Marking between the new point and its rendering makes the point permanent for the stroke,
  // while the next rollback drops just the rendering.
  PModeMark(v.doc, undo);
  zv::ApplyLastMeshStroke(d, mesh);
  forms.FlushMeshCaches(d);
  return 2;
}

int32_t PaintPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc || !undo) return 0;
  // If the selection has changed, the rollback and rebuild are skipped, but the undo step is still
  // accepted below.
  if (PaintMesh(v.doc) == mesh && mesh >= 0) {
    PModeRollback(v.doc, undo);
    zv::UpdateTextureAlpha(*v.doc, mesh);
  }
  BrushMarker(v, nullptr);
  PModeAccept(v.doc, undo, "Alpha paint stroke");
  forms.FlushMeshCaches(*v.doc);
  forms.RedrawAll(v);
  return 0;
}

void PaintPMode::Cancel(Perspect& v) {
  BrushMarker(v, nullptr);
  if (!v.doc) return;
  PModeAbandon(v.doc, undo);
  forms.FlushMeshCaches(*v.doc);
}

// Unlike the brush, the pen needs a hit at the press. It adds one point a press, continuing the
// last stroke unless a new one is asked for, none exists or the last is of another kind.
int32_t PenPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t, int32_t) {
  forms = StrokeForms::Installed();
  mesh = PaintMesh(v.doc);
  PaintHit hit;
  if (mesh < 0 || !PaintRayHit(v, mesh, x, y, hit)) return 0;
  SceneDoc& d = *v.doc;
  lastX = x, lastY = y;
  PModeBegin(v.doc, undo);
  const int32_t n = zv::NStrokes(d, mesh);
  // The mode's command asks for a new stroke.
  int32_t& asked = perspPenNewStroke[strokeKind == 1 ? 0 : 1];
  // The request is used up here, so it starts one stroke and not one at every press.
  if (asked) newStroke = 1, asked = 0;
  // n == 0 must be tested before GetStroke, which would otherwise be asked for stroke -1.
  if (newStroke || n == 0 || zv::GetStroke(d, mesh, n - 1).keyt != strokeKind) {
    zv::BeginStroke(d, mesh, paintDensity, paintSize, paintSharpness, strokeKind);
    strokeEditing = 1;
    newStroke = 0;
  }
  // Marked before the point is added, so a rollback removes the point along with its rendering.
  PModeMark(v.doc, undo);
  zv::AddStrokePoint(d, mesh, hit.uv);
  zv::ApplyLastMeshStroke(d, mesh);
  BrushMarker(v, &hit);
  forms.FlushMeshCaches(d);
  forms.RedrawView(v);
  return 2;
}

// Moves the pressed point: the rollback takes the old one out, the new hit goes in, and no new
// mark is set. Off the mesh, the point stays at its last hit.
int32_t PenPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  PaintHit hit;
  if (!StrokeStepHit(v, mesh, undo, x, y, hit)) {
    BrushMarker(v, nullptr);
    return 0;
  }
  BrushMarker(v, &hit);
  PModeRollback(v.doc, undo);
  zv::AddStrokePoint(*v.doc, mesh, hit.uv);
  zv::ApplyLastMeshStroke(*v.doc, mesh);
  forms.FlushMeshCaches(*v.doc);
  return 2;
}

int32_t PenPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc || !undo) return 2;
  SceneDoc& d = *v.doc;
  if (PaintMesh(v.doc) == mesh && mesh >= 0 && zv::NStrokes(d, mesh) > 0) {
    // The point the drag left, kept over the rollback of its rendering.
    const StrokeHeader h = zv::GetStroke(d, mesh, zv::NStrokes(d, mesh) - 1);
    // Read before the rollback, which removes it. With start 10 and cnt 4 the last point is number
    // 13.
    const Point p = StrokePoint(d, mesh, h.start + h.cnt - 1);
    PModeRollback(v.doc, undo);
    zv::AddStrokePoint(d, mesh, p);
    zv::UpdateTextureAlpha(d, mesh);
  }
  BrushMarker(v, nullptr);
  PModeAccept(v.doc, undo, "Alpha pen stroke");
  forms.FlushMeshCaches(d);
  forms.RedrawAll(v);
  return 2;
}

void PenPMode::Cancel(Perspect& v) {
  BrushMarker(v, nullptr);
  if (!v.doc) return;
  PModeAbandon(v.doc, undo);
  forms.FlushMeshCaches(*v.doc);
  forms.RedrawView(v);
}

// Without an editable stroke this sets the brush's density for strokes to come; otherwise it
// changes the last stroke's header as an undo step of its own.
void SetStrokeDensity(Perspect& v, double value) {
  const int32_t m = PaintMesh(v.doc);
  if (!strokeEditing || m < 0 || zv::NStrokes(*v.doc, m) == 0) {
    paintDensity = value;
    return;
  }
  SceneDoc& d = *v.doc;
  int32_t undo = 0;
  PModeBegin(v.doc, undo);
  const int32_t k = zv::NStrokes(d, m) - 1;
  StrokeHeader h = zv::GetStroke(d, m, k);
  h.dens = static_cast<float>(value);
  MeshEdit(d, m).SetStroke(k, h);
  zv::UpdateTextureAlpha(d, m);
  PModeAccept(v.doc, undo, "Set Density");
  FlushCaches(d);
}

namespace {

// Here, in HeaderValue and in ParamStep any id other than density or sharpness means size; the
// three must agree.
double& BrushValue(int32_t id) {
  return id == IDM_PERSP_PAINTDENS ? paintDensity : id == IDM_PERSP_PAINTSHARP ? paintSharpness : paintSize;
}

float& HeaderValue(StrokeHeader& h, int32_t id) {
  return id == IDM_PERSP_PAINTDENS ? h.dens : id == IDM_PERSP_PAINTSHARP ? h.sharp : h.sz;
}

const char* ParamStep(int32_t id) {
  return id == IDM_PERSP_PAINTDENS ? "Brush density" : id == IDM_PERSP_PAINTSHARP ? "Brush sharpness" : "Brush size";
}

}  // namespace

// Shift wins when both keys are down. From a density of 0.5, d = 100 gives 0.6, with Ctrl 0.51 and
// with Shift 1.0, the upper limit.
double PaintParamValue(int32_t id, double saved, double d, int32_t keys) {
  if (keys & PMK_SHIFT)
    d *= 5;
  else if (keys & PMK_CONTROL)
    d *= 0.1;
  if (id == IDM_PERSP_PAINTDENS) return std::clamp(saved + d * 0.001, -1.0, 1.0);
  if (id == IDM_PERSP_PAINTSHARP) return std::clamp(saved + d * 0.001, 0.01, 1.0);
  return std::clamp(saved + d * 0.0001, 0.0001, 0.1);
}

int32_t PaintParamPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t, int32_t) {
  forms = StrokeForms::Installed();
  lastX = x, lastY = y;
  mesh = PaintMesh(v.doc);
  // Decided once at the press, so the whole drag edits either the last stroke or the brush.
  recording = strokeEditing && mesh >= 0 && zv::NStrokes(*v.doc, mesh) > 0;
  if (recording) {
    StrokeHeader h = zv::GetStroke(*v.doc, mesh, zv::NStrokes(*v.doc, mesh) - 1);
    savedValue = HeaderValue(h, paramId);
    PModeBegin(v.doc, undo);
  } else {
    savedValue = BrushValue(paramId);
  }
  return 1;
}

int32_t PaintParamPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  // Relative to the press; wrapping the cursor shifts the press point.
  const double d = (lastY - y) + (x - lastX);
  // Called after d is taken, so d pairs the cursor with the press point from before any wrap.
  forms.Pointer().WrapCursor(v, x, y, &lastX, &lastY);
  const double value = PaintParamValue(paramId, savedValue, d, keys);
  if (!recording || !v.doc) {
    BrushValue(paramId) = value;
    return 2;
  }
  SceneDoc& doc = *v.doc;
  // The value is always savedValue plus the whole movement, so steps do not add up; restarting
  // keeps the drag a single undo step.
  PModeRestart(v.doc, undo);
  const int32_t k = zv::NStrokes(doc, mesh) - 1;
  StrokeHeader h = zv::GetStroke(doc, mesh, k);
  HeaderValue(h, paramId) = static_cast<float>(value);
  MeshEdit(doc, mesh).SetStroke(k, h);
  zv::UpdateTextureAlpha(doc, mesh);
  forms.FlushMeshCaches(doc);
  return 2;
}

int32_t PaintParamPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  if (recording) PModeAccept(v.doc, undo, ParamStep(paramId));
  recording = false;
  return 1;
}

void PaintParamPMode::Cancel(Perspect& v) {
  if (recording) {
    PModeAbandon(v.doc, undo);
    if (v.doc) forms.FlushMeshCaches(*v.doc);
  } else {
    // The brush value lies outside the document, so no undo step restores it; it is put back by
    // hand.
    BrushValue(paramId) = savedValue;
  }
  recording = false;
}

std::vector<std::pair<int32_t, std::string>> PaintToolbarTexts(SceneDoc* doc) {
  const int32_t m = strokeEditing ? PaintMesh(doc) : -1;
  const char* suffix = "";
  if (m >= 0 && zv::NStrokes(*doc, m) > 0) {
    const StrokeHeader h = zv::GetStroke(*doc, m, zv::NStrokes(*doc, m) - 1);
    // More than display: the last stroke's values become the brush settings, so the next stroke
    // starts with them. The star marks values that belong to a stroke.
    paintSize = h.sz, paintDensity = h.dens, paintSharpness = h.sharp;
    suffix = "*";
  }
  char size[64], dens[64], sharp[64];
  // Size is shown in thousandths: 0.0125 reads 12.500.
  std::snprintf(size, sizeof size, "Size: %.3f%s", paintSize * 1000, suffix);
  std::snprintf(dens, sizeof dens, "Density: %.3f%s", paintDensity, suffix);
  std::snprintf(sharp, sizeof sharp, "Sharpness: %.3f%s", paintSharpness, suffix);
  return {{IDM_PERSP_PAINTSIZ, size}, {IDM_PERSP_PAINTDENS, dens}, {IDM_PERSP_PAINTSHARP, sharp}};
}
