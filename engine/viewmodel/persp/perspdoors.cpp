/*
 * Builds small scene set-ups and writes the scene's state as plain text. The set-up functions open
 * an undo step first, clear what was selected or current where that matters, make their changes
 * and then name the step with AcceptUndo. The text functions change no rows themselves: they walk
 * tables in row order and grow one string through a shared printf-style helper. Printed numbers
 * are table rows, so skipped rows leave gaps in the numbering.
 */
#include "viewmodel/persp/perspdoors.h"

#include <cstdio>
#include <memory>

#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/iosvc.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"

namespace {

// Formats twice: the first pass only measures, the second writes in place at the old end. The
// extra byte makes room for the terminator snprintf writes and is trimmed again afterwards. An
// empty result or a format error leaves out as it was.
void Append(std::string& out, const char* fmt, auto... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  if (n <= 0) return;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, fmt, args...);
  out.resize(at + static_cast<size_t>(n));
}

void Numbers(std::string& out, const Transform& t) {
  // 17 significant digits are enough for a double to read back unchanged.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) Append(out, " %.17g", t.m[r][c]);
}

}  // namespace

void PerspDoorSelectMeshes(SceneDoc& doc, bool meshes) {
  doc.BeginUndo();
  ClearCurrentThing(doc);
  zv::ClearMeshSelection(doc);
  if (meshes) zv::SelectMesh(doc, 2, true), zv::SelectMesh(doc, 3, true);
  doc.AcceptUndo("Frame set-up");
}

void PerspDoorDragItem(SceneDoc& doc, int32_t n, const Transform& view) {
  doc.BeginUndo();
  zv::ClearMeshSelection(doc);
  std::unique_ptr<Thing> item;
  // Tested before the ranges, since 9 would otherwise fall through to the extra point.
  if (n == 9) {
    item = std::make_unique<MeshThing>(doc, 1);
  } else if (n <= 1) {
    item = std::make_unique<MeshThing>(doc, 0);
  } else if (n == 2) {
    item = std::make_unique<ObjThing>(doc, 1);
  } else if (n <= 4) {
    // n - 3 makes the kind 0 for item 3 and 1 for item 4. It is stored before the handle is built
    // from the row.
    doc.SetInt(n - 3, A_LITE, 0, LITE_KIND);
    // A directional light's handle sits at the view camera plus its vector:
    // 40 ahead, a little right and up, so its arrows are on screen.
    if (n == 4) doc.SetVector(view.Row(0) * 2.0 + view.Row(1) * 3.0 - view.Row(2) * 40.0, A_LITE, 0, LITE_POS);
    item.reset(LightThing::Make(doc, 0, -1));
  } else {
    item = std::make_unique<ExtraThing>(doc, 0);
  }
  // A current mesh is the one selected mesh.
  if (item) SetCurrentThing(doc, item.get());
  // Comes after mesh 0 was made current, so that mesh 1 joins the selection instead of being
  // replaced.
  if (n == 1) zv::SelectMesh(doc, 1, true);
  doc.AcceptUndo("Drag set-up");
}

bool PerspDoorSquareShot(SceneDoc& doc, int32_t camera) {
  // Returns before BeginUndo, so no empty undo step is left behind.
  if (camera < 0) return false;
  doc.BeginUndo();
  doc.SetDouble(1.0, A_SHOT, GetObjShot(doc, camera), SHOT_ASPECT);
  doc.AcceptUndo("Shot aspect");
  return true;
}

std::string PerspDoorPlacements(Perspect& v, SceneDoc& d, int32_t frame) {
  std::string out;
  for (int32_t m = 0; m < TableRows(d, A_MESH); ++m) {
    if (!RowExists(d, A_MESH, m)) continue;
    Append(out, "mesh %d", m);
    Numbers(out, zv::GetMeshWTrans(d, m, frame));
    out += "\n";
  }
  for (int32_t o = 0; o < TableRows(d, A_OBJECT); ++o) {
    if (d.GetSafeType(A_OBJECT, o) != DT_NOD) continue;
    KeyedTransform t;
    GetObjTransform(d, o, frame, t, 3);
    Append(out, "object %d", o);
    Numbers(out, t.xf);
    out += "\n";
  }
  for (int32_t e = 0; e < TableRows(d, A_EXTRA); ++e) {
    // Checked before the read: a row whose position is not a vector gets no line.
    if (d.GetSafeType(A_EXTRA, e, EXTRA_POS) != DT_VEC) continue;
    const Vector p = TableRow(d, A_EXTRA, e).Vec(EXTRA_POS);
    Append(out, "extra %d %.17g %.17g %.17g\n", e, p.x, p.y, p.z);
  }
  for (int32_t l = 0; l < TableRows(d, A_LITE); ++l) {
    if (d.GetSafeType(A_LITE, l, LITE_POS) != DT_VEC) continue;
    const LiteRow row(d, l);
    const Vector p = row.Vec(LITE_POS);
    Append(out, "light %d %d %.17g %.17g %.17g\n", l, row.Int(LITE_KIND, 0), p.x, p.y, p.z);
  }
  // The shaft ends are given in the handles' own frame; h.T carries them into the world.
  auto arrows = [&](const Thing* item) {
    const PerspHandles h = v.SelectionHandles(frame, item);
    for (const PerspHandleArrow& a : h.arrows) {
      const Vector p = a.shaft[0] * h.T, q = a.shaft[1] * h.T;
      Append(out, "arrow %d %.17g %.17g %.17g %.17g %.17g %.17g\n", a.id, p.x, p.y, p.z, q.x, q.y, q.z);
    }
  };
  // Selected meshes win over the current item. Each gets a temporary item of its own, and none of
  // them is made current.
  if (zv::NMeshSelected(d) > 0) {
    for (int32_t m = 0; m < TableRows(d, A_MESH); ++m)
      if (zv::IsMeshSelected(d, m)) {
        MeshThing t(d, m);
        arrows(&t);
      }
  } else {
    std::unique_ptr<Thing> cur(CurrentThing(d));
    if (cur) arrows(cur.get());
  }
  return out;
}

std::vector<int32_t> PerspDoorSelectedMeshes(const SceneDoc& d) {
  std::vector<int32_t> out;
  for (int32_t m = 0; m < TableRows(d, A_MESH); ++m)
    if (RowExists(d, A_MESH, m) && zv::IsMeshSelected(d, m)) out.push_back(m);
  return out;
}

bool PerspDoorWriteScene(const SceneDoc& doc, const char* path) { return WriteScene(doc, path) != 0; }

std::string PerspDoorSelectionText(SceneDoc& d, int32_t frame) {
  std::string out;
  Str undo;
  // A null text must not reach %s, so an empty string takes its place.
  Append(out, "undo %s\nactive %d\nselected", d.GetUndoText(undo, 0) && undo.Text() ? undo.Text() : "",
         d.activeObject);
  TrkAxs& axs = Trk(d);
  for (int32_t i = 0; i < axs.NSelected(); ++i) Append(out, " %d", axs.NthSelected(i));
  Append(out, "\nlinks");
  for (int32_t i = 0; i < axs.NSelected(); ++i) {
    const int32_t t = axs.NthSelected(i);
    Append(out, " %d:%d", t, TrackerRow(d, t).Link());
  }
  Append(out, "\nplay %d %d", d.playFirst, d.playLast);
  // Seed trackers with their seed positions in the world at the view frame.
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    if (!TrackerRow(d, t).IsSeed()) continue;
    Vector p;
    axs.GetTrkSeedWorld(t, frame, p);
    const int32_t locks = TrackerRow(d, t).AxisLocks();
    // The low three bits alone are printed: a value of 13 (binary 1101) gives 5.
    Append(out, "\nseed %d %.17g %.17g %.17g %d", t, p.x, p.y, p.z, locks & 7);
  }
  // Stereo partners: tracker, its partner, its object, its key at the view
  // frame (none: "-") and its shot's aspect.
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    // Two trackers that name each other as opposites give two lines, one from each side.
    const int32_t o = axs.GetTrkOpposite(t);
    if (o < 0) continue;
    const int32_t i = axs.FindTrkKey(t, frame);
    if (i < 0) {
      // Two dashes stand for u and v, so the line keeps its number of fields.
      Append(out, "\npair %d %d %d - - %.17g", t, o, axs.GetTrkObj(t), axs.GetTrkShotAspect(t));
      continue;
    }
    const Point uv = axs.GetTrkKeyPos(t, i, false);
    Append(out, "\npair %d %d %d %.17g %.17g %.17g", t, o, axs.GetTrkObj(t), uv.x, uv.y, axs.GetTrkShotAspect(t));
  }
  // Pins: mesh, index, image position.
  for (int32_t m = 0; m < zv::NMesh(d); ++m) {
    const MeshRow row(d, m);
    const int32_t n = row.ListCount(MESH_PINUV);
    for (int32_t i = 0; i < n; ++i) {
      const Point uv = row.PinUv(i);
      Append(out, "\npin %d %d %.17g %.17g", m, i, uv.x, uv.y);
    }
  }
  Append(out, "\nmeshes");
  for (int32_t i = 0; i < zv::NMeshSelected(d); ++i) Append(out, " %d", zv::NthSelectedMesh(d, i));
  Append(out, "\n");
  // Stops at the first missing step. Step 0 repeats the name on the undo line.
  for (int32_t n = 0; n < 4; ++n) {
    Str text;
    if (!d.GetUndoText(text, n)) break;
    Append(out, "step %d %s\n", n, text.Text() ? text.Text() : "");
  }
  for (int32_t n = 0; n < 2; ++n) {
    Str text;
    if (!d.GetRedoText(text, n)) break;
    Append(out, "redo %d %s\n", n, text.Text() ? text.Text() : "");
  }
  return out;
}
