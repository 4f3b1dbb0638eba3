// Test door of framing and handle drags: IDT_PERSP_DRAG_STATE writes the
// view ("view W H fov zoom panx pany aspect" and its twelve camera numbers)
// and the placements of the meshes, objects, extra points and lights to
// persdrag.txt in the user folder; IDT_PERSP_DRAG_SCENE writes the scene to
// persdrag.zvj there; IDT_PERSP_DRAG_UNDO writes the top undo step's name to
// persdragundo.txt there; IDT_PERSP_DRAG_FRAME_SELECTED sends "Frame On
// Selected" to the view as its menu does; IDT_PERSP_DRAG_ITEM + n makes item
// n of the drag scene current (0 mesh 0 alone, 1 meshes 0 and 1 selected, 2
// object 1, 3 light 0 as a point light, 4 light 0 as a directional light 40
// ahead of the view, 5 extra point 0) in one undo step;
// IDT_PERSP_DRAG_SELECT_MESHES selects meshes 2 and 3,
// IDT_PERSP_DRAG_SELECT_NONE clears the selection, neither leaving a current
// item; IDT_PERSP_DRAG_MESH_1 makes mesh 1 current alone;
// IDT_PERSP_DRAG_HALF_ZOOM zoom 0.5 with the middle row's ray level;
// IDT_PERSP_DRAG_PICK writes the view's pick state as the last pick left it,
// without picking ("pick x y kind row elem depth face vertex"), and the
// selected mesh rows ("selected" and the rows) to persdragpick.txt there.
// Each answers 1. The placement file also lists the arrows of the handles
// shown: "arrow id" and the world ends of its shaft.
#include "views/perspect.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/cmdids.h"
#include "controls/testdoors.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "viewmodel/thing.h"

#include <memory>

namespace {

void Numbers(FILE* f, const Transform& t) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) std::fprintf(f, " %.17g", t.m[r][c]);
}

int32_t Rows(const SceneDoc& d, int32_t table) { return d.GetSafeType(table) == DT_NOD ? d.GetCount(table) : 0; }

}  // namespace

LRESULT PerspectDragDoor(PerspectWindow& v, int32_t k) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  if (k == IDT_PERSP_DRAG_STATE) {
    FILE* f = std::fopen(TestDoorFile("persdrag.txt").c_str(), "w");
    if (!f) return 0;
    std::fprintf(f, "view %d %d %.17g %.17g %.17g %.17g %.17g", v.width, v.height, v.fov, v.zoom, v.panOffset.x,
                 v.panOffset.y, v.pixelAspect);
    Numbers(f, v.viewXform);
    std::fprintf(f, "\n");
    const int32_t frame = v.ViewFrame();
    for (int32_t m = 0; m < Rows(d, A_MESH); ++m) {
      if (d.GetSafeType(A_MESH, m) != DT_NOD) continue;
      std::fprintf(f, "mesh %d", m);
      Numbers(f, zv::GetMeshWTrans(d, m, frame));
      std::fprintf(f, "\n");
    }
    for (int32_t o = 0; o < Rows(d, A_OBJECT); ++o) {
      if (d.GetSafeType(A_OBJECT, o) != DT_NOD) continue;
      KeyedTransform t;
      GetObjTransform(d, o, frame, t, 3);
      std::fprintf(f, "object %d", o);
      Numbers(f, t.xf);
      std::fprintf(f, "\n");
    }
    for (int32_t e = 0; e < Rows(d, A_EXTRA); ++e) {
      if (d.GetSafeType(A_EXTRA, e, EXTRA_POS) != DT_VEC) continue;
      Vector p;
      d.GetValue(DT_VEC, &p, sizeof p, A_EXTRA, e, EXTRA_POS);
      std::fprintf(f, "extra %d %.17g %.17g %.17g\n", e, p.x, p.y, p.z);
    }
    for (int32_t l = 0; l < Rows(d, A_LITE); ++l) {
      if (d.GetSafeType(A_LITE, l, LITE_POS) != DT_VEC) continue;
      Vector p;
      d.GetValue(DT_VEC, &p, sizeof p, A_LITE, l, LITE_POS);
      const int32_t kind = d.GetSafeType(A_LITE, l, LITE_KIND) == DT_INT ? d.GetInt(A_LITE, l, LITE_KIND) : 0;
      std::fprintf(f, "light %d %d %.17g %.17g %.17g\n", l, kind, p.x, p.y, p.z);
    }
    auto arrows = [&](const Thing* item) {
      const PerspHandles h = v.SelectionHandles(frame, item);
      for (const PerspHandleArrow& a : h.arrows) {
        const Vector p = a.shaft[0] * h.T, q = a.shaft[1] * h.T;
        std::fprintf(f, "arrow %d %.17g %.17g %.17g %.17g %.17g %.17g\n", a.id, p.x, p.y, p.z, q.x, q.y, q.z);
      }
    };
    if (zv::NMeshSelected(d) > 0) {
      for (int32_t m = 0; m < Rows(d, A_MESH); ++m)
        if (zv::IsMeshSelected(d, m)) {
          MeshThing t(d, m);
          arrows(&t);
        }
    } else {
      std::unique_ptr<Thing> cur(CurrentThing(d));
      if (cur) arrows(cur.get());
    }
    std::fclose(f);
    return 1;
  }
  if (k == IDT_PERSP_DRAG_PICK) {
    FILE* f = std::fopen(TestDoorFile("persdragpick.txt").c_str(), "w");
    if (!f) return 0;
    std::fprintf(f, "pick %d %d %d %d %d %.17g %d %d\n", v.pickPt[0], v.pickPt[1], v.hitKind, v.hitRow, v.hitElem,
                 v.hitDepth, v.hitFace, v.hitVertex);
    std::fprintf(f, "selected");
    for (int32_t m = 0; m < Rows(d, A_MESH); ++m)
      if (d.GetSafeType(A_MESH, m) == DT_NOD && zv::IsMeshSelected(d, m)) std::fprintf(f, " %d", m);
    std::fprintf(f, "\n");
    std::fclose(f);
    return 1;
  }
  if (k == IDT_PERSP_DRAG_HALF_ZOOM) {
    // Zoom 0.5, panned so that the ray of the middle row (height / 2) runs
    // level with the view axis.
    v.zoom = 0.5;
    v.panOffset = Point(0, 2.0 * ((v.height / 2 + 0.5) * 2.0 / v.height - 1));
    v.RedrawNow();
    return 1;
  }
  if (k == IDT_PERSP_DRAG_SELECT_MESHES || k == IDT_PERSP_DRAG_SELECT_NONE) {
    // Meshes 2 and 3 selected, or nothing selected (the edit mesh
    // frames); neither with a current item.
    d.BeginUndo();
    ClearCurrentThing(d);
    zv::ClearMeshSelection(d);
    if (k == IDT_PERSP_DRAG_SELECT_MESHES) zv::SelectMesh(d, 2, true), zv::SelectMesh(d, 3, true);
    d.AcceptUndo("Frame set-up");
    v.RedrawNow();
    return 1;
  }
  if ((k >= IDT_PERSP_DRAG_ITEM && k <= IDT_PERSP_DRAG_ITEM + 5) || k == IDT_PERSP_DRAG_MESH_1) {
    const int32_t n = k - IDT_PERSP_DRAG_ITEM;
    d.BeginUndo();
    zv::ClearMeshSelection(d);
    std::unique_ptr<Thing> item;
    if (n == 9) {
      item = std::make_unique<MeshThing>(d, 1);
    } else if (n <= 1) {
      item = std::make_unique<MeshThing>(d, 0);
    } else if (n == 2) {
      item = std::make_unique<ObjThing>(d, 1);
    } else if (n <= 4) {
      d.SetInt(n - 3, A_LITE, 0, LITE_KIND);
      // A directional light's handle sits at the view camera plus its vector:
      // 40 ahead, a little right and up, so its arrows are on screen.
      if (n == 4) {
        const Transform& c = v.viewXform;
        d.SetVector(c.Row(0) * 2.0 + c.Row(1) * 3.0 - c.Row(2) * 40.0, A_LITE, 0, LITE_POS);
      }
      item.reset(LightThing::Make(d, 0, -1));
    } else {
      item = std::make_unique<ExtraThing>(d, 0);
    }
    // A current mesh is the one selected mesh.
    if (item) SetCurrentThing(d, item.get());
    if (n == 1) zv::SelectMesh(d, 1, true);
    d.AcceptUndo("Drag set-up");
    v.RedrawNow();
    return 1;
  }
  if (k == IDT_PERSP_DRAG_SCENE) return WriteScene(d, TestDoorFile("persdrag.zvj").c_str()) ? 1 : 0;
  if (k == IDT_PERSP_DRAG_UNDO) {
    Str s;
    FILE* f = std::fopen(TestDoorFile("persdragundo.txt").c_str(), "w");
    if (!f) return 0;
    std::fprintf(f, "%s\n", d.GetUndoText(s, 0) ? s.Text() : "");
    std::fclose(f);
    return 1;
  }
  if (k == IDT_PERSP_DRAG_FRAME_SELECTED) {
    SendMessageA(v.Wnd(), WM_COMMAND, IDM_PERSP_FRAMEON, 0);
    return 1;
  }
  return 0;
}
