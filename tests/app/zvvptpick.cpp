// Native helper of the viewport picking test, built against the engine library:
//   zvvptpick mesh IN OUT X Y Z     reads IN, adds an unselected, shown box
//       primitive "Box01" at (X, Y, Z); saves OUT
//   zvvptpick siscale IN OUT VALUE  reads IN, stores VALUE as "siscale" of every
//       viewport's configuration entry (id 40012); saves OUT; prints how many
//   zvvptpick tools IN OUT          reads IN, adds a flex "Flex01" and a 3-D planar
//       tracker on the active camera tracked at frame 0, turns the solver's
//       Constrain on and every object to Refine (so spinal editing may run);
//       saves OUT; prints the
//       tracker's name and its rectangle's world corners at frame 0,
//       "planar NAME x0 y0 z0 ... x3 y3 z3" in the order (-,-), (+,-), (+,+), (-,+)
//   zvvptpick view IN OUT SISCALE CX CY  as siscale, and the view centre "ori" (CX, CY)
//   zvvptpick flex PATH             prints per flex "flex NAME HASSTART X Y Z" (its start)
//   zvvptpick state PATH            prints "tracker NAME SEL LINK" (LINK the linked
//       tracker's name or -) per tracker, "mesh NAME SEL" per mesh
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mesh/meshaxs.h"
#include "mesh/meshprim.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "roto/flexaxs.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/scnattr.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/vucache.h"

namespace {

int Mesh(const char* in, const char* out, double x, double y, double z) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  doc.BeginUndo();
  const int32_t m = zv::NewMesh(doc);
  zv::RegenerateMesh(doc, m, zv::PRIM_BOX, true);
  doc.SetString("Box01", A_MESH, m, MESH_NAME);
  doc.SetInt(1, A_MESH, m, MESH_SHOW);
  Transform t;
  t.SetRow(3, Vector(x, y, z));
  doc.SetValue(DT_XFORM, &t, sizeof t, A_MESH, m, MESH_TRANSFORM);
  thingmesh::Select(doc, m, false);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Tools(const char* in, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  const int32_t flex = FlexAxs(doc).NewFlex();
  doc.SetString("Flex01", A_FLEX, flex, FLEX_NAME);
  int32_t t = -1;
  axs.CreateTrk(t, doc.activeObject);
  doc.SetInt(TRK_TYPE_PLANAR, A_TRACKER, t, TRACKER_TYPE);
  doc.SetInt(PLN_3D, A_TRACKER, t, TRACKER_PLNFLAGS);
  doc.SetInt(0, A_TRACKER, t, TRACKER_PLNREFFRM);
  doc.SetInt(0x00FF00, A_TRACKER, t, TRACKER_COLOR);
  doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
  PlnPose pose;
  const double p[8] = {0.03, -0.02, 0.35, -0.25, 0.15, 0.3, 1.6, std::tan(0.45)};
  for (int k = 0; k < 8; ++k) pose.v[k] = p[k];
  Vector hom[4];
  Point pos[4];
  PlnCornersFromPose(pose, axs.GetTrkShotAspect(t), hom, pos);
  SetPlnCorners(axs, t, 0, hom);
  axs.SetTrkEnabled(t, 0, true);
  axs.SetTrkFrame(t, 0, TRK_FLAGS_TRACKED, Point(0, 0), 0.9, true);
  doc.SetInt(1, A_SCENE, SCENE_CONSTRAIN);
  for (int32_t o = 0; o < doc.GetSafeCount(A_OBJECT); ++o) doc.SetInt(SOLVE_REFINE, A_OBJECT, o, OBJ_SOLVEMD);
  doc.AcceptUndo("setup");
  Transform xf;
  double w = 0, h = 0;
  if (!GetPln3DPose(axs, t, 0, 0, &xf, nullptr, &w, &h)) return 3;
  Str name;
  doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
  std::printf("planar %s", name.Text());
  static const double kSx[4] = {-1, 1, 1, -1}, kSy[4] = {-1, -1, 1, 1};
  for (int k = 0; k < 4; ++k) {
    const Vector c = xf.Origin() + xf.Row(0) * (kSx[k] * w / 2) + xf.Row(1) * (kSy[k] * h / 2);
    std::printf(" %.17g %.17g %.17g", c.x, c.y, c.z);
  }
  std::printf("\n");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Flexes(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  const int32_t n = doc.GetSafeType(A_FLEX) == DT_NOD ? doc.GetCount(A_FLEX) : 0;
  for (int32_t f = 0; f < n; ++f) {
    Vector v;
    const bool has = doc.GetSafeType(A_FLEX, f, FLEX_HASSTART) == DT_INT && doc.GetInt(A_FLEX, f, FLEX_HASSTART);
    if (doc.GetSafeType(A_FLEX, f, FLEX_START) == DT_VEC) doc.GetValue(DT_VEC, &v, 24, A_FLEX, f, FLEX_START);
    Str name;
    doc.GetString(name, A_FLEX, f, FLEX_NAME);
    std::printf("flex %s %d %.17g %.17g %.17g\n", name.Text(), has ? 1 : 0, v.x, v.y, v.z);
  }
  return 0;
}

int SiScale(const char* in, const char* out, double value, const double* centre = nullptr) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  if (doc.GetSafeType(A_SCENE, SCENE_VUCACHE) != DT_NOD) return 3;
  int32_t changed = 0;
  doc.BeginUndo();
  Str text;
  for (int32_t k = 0; k < doc.GetCount(A_SCENE, SCENE_VUCACHE); ++k) {
    if (doc.GetSafeType(A_SCENE, SCENE_VUCACHE, k) != DT_STR) continue;
    text.Clear();
    doc.GetString(text, A_SCENE, SCENE_VUCACHE, k);
    VucEntry e;
    if (!e.Parse(text.Text()) || e.id != 40012) continue;
    e.SetDouble("siscale", value);
    if (centre) e.SetPoint("ori", Point(centre[0], centre[1]));
    std::string s;
    e.Format(s, false);
    doc.SetString(s.c_str(), A_SCENE, SCENE_VUCACHE, k);
    ++changed;
  }
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  std::printf("%d\n", changed);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

std::string Name(const SceneDoc& doc, int32_t t, int32_t a, int32_t n) {
  Str s;
  doc.GetString(s, t, a, n);
  return s.Text();
}

int State(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  const int32_t n = doc.GetSafeType(A_TRACKER) == DT_NOD ? doc.GetCount(A_TRACKER) : 0;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t link = doc.GetSafeType(A_TRACKER, t, TRACKER_LINK) == DT_INT ? doc.GetInt(A_TRACKER, t, TRACKER_LINK) : -1;
    std::printf("tracker %s %d %s\n", Name(doc, A_TRACKER, t, TRACKER_NAME).c_str(), axs.IsTrkSelected(t) ? 1 : 0,
                link >= 0 && link < n ? Name(doc, A_TRACKER, link, TRACKER_NAME).c_str() : "-");
  }
  const int32_t m = doc.GetSafeType(A_MESH) == DT_NOD ? doc.GetCount(A_MESH) : 0;
  for (int32_t k = 0; k < m; ++k)
    std::printf("mesh %s %d\n", Name(doc, A_MESH, k, MESH_NAME).c_str(), zv::IsMeshSelected(doc, k) ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "mesh") == 0)
    return Mesh(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]));
  if (argc == 5 && std::strcmp(argv[1], "siscale") == 0) return SiScale(argv[2], argv[3], std::atof(argv[4]));
  if (argc == 3 && std::strcmp(argv[1], "state") == 0) return State(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "tools") == 0) return Tools(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "flex") == 0) return Flexes(argv[2]);
  if (argc == 7 && std::strcmp(argv[1], "view") == 0) {
    const double c[2] = {std::atof(argv[5]), std::atof(argv[6])};
    return SiScale(argv[2], argv[3], std::atof(argv[4]), c);
  }
  std::fprintf(stderr, "usage: zvvptpick mesh IN OUT X Y Z | siscale IN OUT VALUE | view IN OUT SISCALE CX CY | "
               "tools IN OUT | flex PATH | state PATH\n");
  return 2;
}
