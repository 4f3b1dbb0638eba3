// Native helper of the hierarchy view test, built against the engine library:
//   zvhierscene add IN OUT     reads the scene IN (a camera on a shot with
//                              trackers) and adds a moving object "walker"
//                              holding the mesh "Box" and a tracker, a GeoH
//                              object "Root" with the child "arm", a parentless
//                              mesh "Floor" (locked, hidden, red), a flex, an
//                              extra point, a light and two box splines; saves OUT
//   zvhierscene add IN OUT ball  the same with the mesh "Ball" attached to "Root"
//   zvhierscene rows PATH W H PANY COMPACT
//                              prints the rows a view of W x H client pixels
//                              scrolled to PANY shows: "index top depth expander
//                              visibility lock export swatch RRGGBB background
//                              text" (icons as numbers, -1 none)
//   zvhierscene colour N       prints the factory colour N as RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "roto/flexaxs.h"
#include "roto/rotoaxs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/geohobj.h"
#include "scene/lights.h"
#include "scene/objects.h"
#include "scene/scnattr.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkimp.h"
#include "viewmodel/graph/hiertree.h"

namespace {

void Hex(uint32_t c) { std::printf("%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

int Add(const char* in, const char* out, bool ball) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = GetObjShot(doc, camera);
  doc.BeginUndo();
  auto moving = [&](const char* name) {
    const int32_t o = NewObject(doc, true);
    MoveObjectToShot(doc, o, shot);
    SetObjName(doc, o, name);
    return o;
  };
  const int32_t walker = moving("walker"), root = moving("Root"), arm = moving("arm");
  SetObjSolveMode(doc, root, SOLVE_GEOHTRACK);
  SetObjSolveMode(doc, arm, SOLVE_GEOHTRACK);
  SetGeoHParent(doc, arm, root);
  const int32_t box = zv::NewMesh(doc);
  doc.SetString("Box", A_MESH, box, MESH_NAME);
  zv::SetMeshParent(doc, box, walker);
  if (ball) {
    const int32_t m = zv::NewMesh(doc);
    doc.SetString("Ball", A_MESH, m, MESH_NAME);
    zv::SetMeshParent(doc, m, root);
  }
  const int32_t floor = zv::NewMesh(doc);
  doc.SetString("Floor", A_MESH, floor, MESH_NAME);
  doc.SetInt(1, A_MESH, floor, MESH_LOCK);
  doc.SetInt(0, A_MESH, floor, MESH_SHOW);
  doc.SetInt(0x0000FF, A_MESH, floor, MESH_COLOR);
  const int32_t flex = FlexAxs(doc).NewFlex();
  doc.SetString("flex1", A_FLEX, flex, FLEX_NAME);
  doc.SetInt(-1, A_FLEX, flex, FLEX_OBJ);
  const int32_t e = NewExtraPoint(doc);
  doc.SetString("extra1", A_EXTRA, e, EXTRA_NAME);
  const int32_t l = NewLight(doc);
  doc.SetString("Sun", A_LITE, l, LITE_NAME);
  RotoAxs roto(doc);
  for (const char* n : {"maskA", "maskB"}) {
    const int32_t s = roto.NewSpline(shot, kSplineBox, Point(10, 10), Point(50, 50));
    doc.SetString(n, A_SPLINE, s, SPLINE_NAME);
    doc.SetInt(camera, A_SPLINE, s, SPLINE_OBJ);
  }
  int32_t t = -1;
  Trk(doc).CreateTrk(t, walker);
  doc.SetString("Tracker7", A_TRACKER, t, TRACKER_NAME);
  doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEL);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Rows(const char* path, int32_t w, int32_t h, int32_t panY, int32_t compact) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  HierView v(doc);
  v.panY = panY;
  v.compact = compact;
  const HierPaintList list = v.Layout(w, h);
  std::printf("right %d bar %d\n", list.right, list.scrollBar ? 1 : 0);
  for (const HierPaintRow& r : list.rows) {
    std::printf("%d %d %d %d %d %d %d %d ", r.index, r.top, v.rows->children[r.index]->depth, r.expander,
                r.visibility, r.lock, r.exportMark, r.swatch ? 1 : 0);
    Hex(r.color);
    std::printf(" %d %s\n", r.background, r.text.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3], false);
  if (argc == 5 && std::strcmp(argv[1], "add") == 0 && std::strcmp(argv[4], "ball") == 0)
    return Add(argv[2], argv[3], true);
  if (argc == 7 && std::strcmp(argv[1], "rows") == 0)
    return Rows(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    Hex(static_cast<uint32_t>(PrefColor(std::atoi(argv[2]))));
    std::printf("\n");
    return 0;
  }
  std::fprintf(stderr, "usage: zvhierscene add IN OUT | rows PATH W H PANY COMPACT | colour N\n");
  return 2;
}
