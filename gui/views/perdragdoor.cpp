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
#include "scene/doc.h"
#include "viewmodel/persp/perspdoors.h"

namespace {

void Numbers(FILE* f, const Transform& t) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) std::fprintf(f, " %.17g", t.m[r][c]);
}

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
    std::fputs(PerspDoorPlacements(v, d, v.ViewFrame()).c_str(), f);
    std::fclose(f);
    return 1;
  }
  if (k == IDT_PERSP_DRAG_PICK) {
    FILE* f = std::fopen(TestDoorFile("persdragpick.txt").c_str(), "w");
    if (!f) return 0;
    std::fprintf(f, "pick %d %d %d %d %d %.17g %d %d\n", v.pickPt[0], v.pickPt[1], v.hitKind, v.hitRow, v.hitElem,
                 v.hitDepth, v.hitFace, v.hitVertex);
    std::fprintf(f, "selected");
    for (const int32_t m : PerspDoorSelectedMeshes(d)) std::fprintf(f, " %d", m);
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
    PerspDoorSelectMeshes(d, k == IDT_PERSP_DRAG_SELECT_MESHES);
    v.RedrawNow();
    return 1;
  }
  if ((k >= IDT_PERSP_DRAG_ITEM && k <= IDT_PERSP_DRAG_ITEM + 5) || k == IDT_PERSP_DRAG_MESH_1) {
    PerspDoorDragItem(d, k - IDT_PERSP_DRAG_ITEM, v.viewXform);
    v.RedrawNow();
    return 1;
  }
  if (k == IDT_PERSP_DRAG_SCENE) return PerspDoorWriteScene(d, TestDoorFile("persdrag.zvj").c_str()) ? 1 : 0;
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
