/*
 * Decides which meshes a view draws or picks, in what order and by which routine, and leaves the
 * work to the step objects passed in. Drawing and wire-like picking walk the mesh table through
 * TwoPasses, whose callback can stop the walk by returning true. Solid picking instead compares
 * the depths of all shown meshes. Plans that use the fragment buffer call TakeBuffer first and
 * Present last.
 */
#include "render/meshdispatch.h"

#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

int32_t ShowValue(const SceneDoc& doc, int32_t mesh) {
  return MeshRow(doc, mesh).Int(MESH_SHOW, 0);
}

bool ObjectShown(const SceneDoc& doc, int32_t o) {
  return ObjectRow(doc, o).Shown();
}

// The shown meshes: the unselected, then the selected.
template <class Fn>
void TwoPasses(const SceneDoc& doc, bool viewport, bool selectedFirst, Fn fn) {
  const int32_t n = zv::NMesh(doc);
  for (int pass = 0; pass < 2; ++pass) {
    // Drawing passes false, so selected meshes come last and GDI output paints them over the
    // others; picking passes true, so they are tested first.
    const bool wantSelected = selectedFirst ? pass == 0 : pass == 1;
    for (int32_t m = 0; m < n; ++m)
      if (MeshShownIn(doc, m, viewport) && zv::IsMeshSelected(doc, m) == wantSelected)
        if (fn(m)) return;
  }
}

}  // namespace

MeshDrawChoice MeshDrawChoiceOf(bool viewport, uint32_t viewFlags, bool software) {
  MeshDrawChoice c;
  c.viewport = viewport;
  c.viewFlags = viewFlags;
  c.software = software;
  return c;
}

bool MeshShownIn(const SceneDoc& doc, int32_t mesh, bool viewport) {
  const int32_t s = ShowValue(doc, mesh);
  return viewport ? s != 0 : s == 1;
}

void RunMeshDrawPlan(SceneDoc& doc, const MeshDrawChoice& c, MeshDrawSteps& steps) {
  const int32_t meshes = zv::NMesh(doc);
  const int32_t objects = TableRows(doc, A_OBJECT);
  // No buffer is taken here; with no meshes but two objects the software plan still runs for the
  // markers.
  if (meshes == 0 && objects == 1) return;
  auto draw = [&](MeshRoutine r) {
    // r is captured by value because the parameter is gone once draw returns; the false result
    // keeps both passes running.
    return [&steps, r](int32_t m) {
      steps.DrawMesh(r, m);
      return false;
    };
  };
  if (c.viewport) {
    if (c.software) {
      if (!steps.TakeBuffer()) return;
      TwoPasses(doc, true, false, draw(MESHR_VPT_WIRE_FRAG));
      steps.Present();
    } else {
      TwoPasses(doc, true, false, draw(MESHR_VPT_WIRE_GDI));
    }
    return;
  }
  const bool solid = (c.viewFlags & MESHVIEW_SOLID) != 0;
  const bool toon = (c.viewFlags & MESHVIEW_TOON) != 0;
  if (solid && !c.software) {
    TwoPasses(doc, false, false, draw(MESHR_SOLID_GDI));
    return;
  }
  // Toon alone goes to GDI even with software set: flags 0x200000 end here, while 0x200010 with
  // software count as solid.
  if (!solid && toon) {
    TwoPasses(doc, false, false, draw(MESHR_TOON_GDI));
    return;
  }
  if (!solid && !c.software) {
    TwoPasses(doc, false, false, draw(MESHR_WIRE_GDI));
    return;
  }
  // The software rows.
  if (!steps.TakeBuffer()) return;
  if (solid) {
    for (int32_t m = 0; m < meshes; ++m)
      if (MeshShownIn(doc, m, false)) steps.DrawMesh(MESHR_SOLID_FRAG, m);
  } else {
    TwoPasses(doc, false, false, draw(MESHR_WIRE_FRAG));
  }
  if (objects >= 2) {
    for (int32_t o = 0; o < objects; ++o)
      if (ObjectShown(doc, o)) steps.DrawMarker(o);
    // Recorded marker spans reach the pixels only when rendered, so this must come before Present.
    steps.RenderSpans();
  }
  steps.Present();
}

bool RunMeshPickPlan(SceneDoc& doc, const MeshDrawChoice& c, MeshPickSteps& steps, int32_t& mesh) {
  bool hit = false;
  auto first = [&](auto test) {
    return [&, test](int32_t m) {
      if (!test(m)) return false;
      // Written only on a hit, which leaves the caller's value alone on a miss.
      mesh = m;
      hit = true;
      return true;
    };
  };
  if (c.viewport) {
    TwoPasses(doc, true, true, first([&](int32_t m) { return steps.Viewport(m); }));
    return hit;
  }
  if (c.viewFlags & MESHVIEW_SOLID) {
    mesh = -1;
    double best = 1e20;
    const int32_t n = zv::NMesh(doc);
    for (int32_t m = 0; m < n; ++m) {
      if (!MeshShownIn(doc, m, false)) continue;
      const double d = steps.Solid(m);
      // Ties keep the lower index: depths 0, 5, 5 pick mesh 1, and a further 3 would pick mesh 3.
      if (d != 0 && d < best) best = d, mesh = m;
    }
    return mesh >= 0;
  }
  if (c.viewFlags & MESHVIEW_TOON) {
    TwoPasses(doc, false, true, first([&](int32_t m) { return steps.Toon(m); }));
    return hit;
  }
  TwoPasses(doc, false, true, first([&](int32_t m) { return steps.Wire(m); }));
  return hit;
}
