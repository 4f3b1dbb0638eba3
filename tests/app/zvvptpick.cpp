// Native helper of the viewport picking test, built against the engine library:
//   zvvptpick mesh IN OUT X Y Z     reads IN, adds an unselected, shown box
//       primitive "Box01" at (X, Y, Z); saves OUT
//   zvvptpick siscale IN OUT VALUE  reads IN, stores VALUE as "siscale" of every
//       viewport's configuration entry (id 40012); saves OUT; prints how many
//   zvvptpick state PATH            prints "tracker NAME SEL LINK" (LINK the linked
//       tracker's name or -) per tracker, "mesh NAME SEL" per mesh
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mesh/meshaxs.h"
#include "mesh/meshprim.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/scnattr.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "viewmodel/thingmesh.h"
#include "viewmodel/vucache.h"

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

int SiScale(const char* in, const char* out, double value) {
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
  std::fprintf(stderr, "usage: zvvptpick mesh IN OUT X Y Z | siscale IN OUT VALUE | state PATH\n");
  return 2;
}
