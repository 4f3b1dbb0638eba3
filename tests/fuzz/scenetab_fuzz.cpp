// Fuzz target for opening scenes: each input is written to a scene file and
// opened into a document as the program opens one (upgrade, repairs, checks).
// A refused scene says why in a message box and leaves the document's scene
// alone; an opened one holds no shot range past its frames, no mesh face
// naming a vertex its mesh lacks, no vertex that is not a finite number, no
// normal list shorter than its vertices and no phase fed, directly or through
// others, by itself.
//
// Built with SCENETAB_FUZZ_SEEDS it is instead a small program that writes
// seed scenes into the folder named by its argument.
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/folders.h"
#include "foundation/uihooks.h"
#include "numeric/xform.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docopen.h"
#include "scene/meshrow.h"
#include "scene/newscene.h"
#include "scene/newshot.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

#ifndef SCENETAB_FUZZ_SEEDS

namespace {

class CountingUi final : public UiHooks {
 public:
  int32_t MessageBox(const char*, const char* text, int32_t) override {
    ++boxes;
    last = text ? text : "";
    return 1;
  }
  int32_t boxes = 0;
  std::string last;
};

class QuietDocHooks final : public DocHooks {
 public:
  void ErrorLogAdd(const char*) override {}
};

// A folder of its own for the input (the opener looks for moved files next
// to the scene) and the user folder, removed with what they hold when the
// run ends.
struct Folder {
  std::string path, in;
  Folder() {
    char t[] = "/tmp/scenetab_fuzz-XXXXXX";
    if (!mkdtemp(t)) std::abort();
    path = t;
    in = path + "/in.zvj";
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

int32_t IntOr(const SceneDb& d, int32_t t, int32_t r, int32_t a, int32_t dflt) {
  return d.GetSafeType(t, r, a) == DT_INT && d.GetLen(t, r, a) == 4 ? d.GetInt(t, r, a) : dflt;
}

int32_t ListCount(const SceneDb& d, int32_t t, int32_t r, int32_t a, int32_t ty, int32_t len) {
  if (d.GetSafeType(t, r, a) != DT_LIS) return -1;
  const auto* l = static_cast<const ListHdr*>(d.GetNode(t, r, a));
  return l && l->Elem_Type() == ty && l->Elem_Len() == len ? d.GetCount(t, r, a) : -1;
}

void CheckShots(const SceneDb& d) {
  for (int32_t s = 0; s < d.GetSafeCount(A_SHOT); ++s) {
    if (d.GetSafeType(A_SHOT, s) != DT_NOD) continue;
    const int32_t images = IntOr(d, A_SHOT, s, SHOT_FRAMECNT, 0);
    if (images <= 0) continue;
    const int32_t il = IntOr(d, A_SHOT, s, SHOT_INTLC, 0);
    const int64_t frames = int64_t{images} * ((il == 1 || il == 2) ? 2 : 1);
    if (IntOr(d, A_SHOT, s, SHOT_END, 0) >= frames) std::abort();
    const int32_t start = IntOr(d, A_SHOT, s, SHOT_START, 0);
    if (start < 0 || start >= frames) std::abort();
  }
}

void CheckMeshes(const SceneDb& d) {
  for (int32_t m = 0; m < d.GetSafeCount(A_MESH); ++m) {
    if (d.GetSafeType(A_MESH, m) != DT_NOD) continue;
    const int32_t nv = std::max(ListCount(d, A_MESH, m, MESH_VTX, DT_VEC, 24), 0);
    for (int32_t i = 0; i < nv; ++i) {
      Vector v;
      d.GetValue(DT_VEC, &v, 24, A_MESH, m, MESH_VTX, i);
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) std::abort();
    }
    for (int32_t f = 0, nf = ListCount(d, A_MESH, m, MESH_FACE, DT_FACE, 16); f < nf; ++f) {
      MeshFace face;
      d.GetValue(DT_FACE, &face, 16, A_MESH, m, MESH_FACE, f);
      for (int32_t v : face.v)
        if (v < 0 || v >= nv) std::abort();
    }
    const int32_t nn = ListCount(d, A_MESH, m, MESH_NORMAL, DT_VEC, 24);
    if (nn > 0 && nn < nv) std::abort();
  }
}

// No phase reaches itself along its inputs (an explicit stack: no recursion).
void CheckPhases(const SceneDb& d) {
  if (d.GetSafeType(A_PHASE) != DT_NOD) return;
  const int32_t rows = d.GetCount(A_PHASE);
  std::vector<int64_t> ids(static_cast<size_t>(rows), 0);
  for (int32_t r = 0; r < rows; ++r)
    if (d.GetSafeType(A_PHASE, r, PHASE_RUID) == DT_LONGID) ids[static_cast<size_t>(r)] = d.GetLongId(A_PHASE, r, PHASE_RUID);
  const auto inputs = [&](int32_t r) {
    std::vector<int32_t> out;
    if (d.GetSafeType(A_PHASE, r, PHASE_INPUTS) != DT_NOD) return out;
    for (int32_t p = 0; p < d.GetCount(A_PHASE, r, PHASE_INPUTS); ++p) {
      if (d.GetSafeType(A_PHASE, r, PHASE_INPUTS, p) != DT_LONGID) continue;
      const int64_t id = d.GetLongId(A_PHASE, r, PHASE_INPUTS, p);
      for (int32_t q = 0; id != 0 && q < rows; ++q)
        if (ids[static_cast<size_t>(q)] == id) {
          out.push_back(q);
          break;
        }
    }
    return out;
  };
  for (int32_t r = 0; r < rows; ++r) {
    if (ids[static_cast<size_t>(r)] == 0) continue;
    std::vector<uint8_t> seen(static_cast<size_t>(rows), 0);
    std::vector<int32_t> todo = inputs(r);
    while (!todo.empty()) {
      const int32_t q = todo.back();
      todo.pop_back();
      if (q == r) std::abort();
      if (seen[static_cast<size_t>(q)]) continue;
      seen[static_cast<size_t>(q)] = 1;
      for (int32_t next : inputs(q)) todo.push_back(next);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  static CountingUi* ui = [] {
    InitPrefs(1);
    UserFolder = strdup((folder.path + "/").c_str());
    static QuietDocHooks docHooks;
    SetDocHooks(&docHooks);
    auto* u = new CountingUi;
    SetUiHooks(u);
    return u;
  }();
  FILE* f = std::fopen(folder.in.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  if (std::fclose(f) != 0) std::abort();
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  doc.changed = 0;
  ui->boxes = 0;
  ui->last.clear();
  if (OpenScene(doc, folder.in.c_str(), false) != 1) {
    // Refused: the user was told why.
    if (ui->boxes == 0 || ui->last.rfind("Could not open the scene file ", 0) != 0) std::abort();
    return 0;
  }
  CheckShots(doc);
  CheckMeshes(doc);
  CheckPhases(doc);
  return 0;
}

#else

// Seeds: a new scene; one with a mesh, a shot range and phases wired in a
// chain; one of every kind of table row, as small as they come.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  InitPrefs(1);
  const std::string dir = argv[1];
  SceneDoc plain;
  int32_t cam = 0;
  NewScene(plain, &cam);
  SceneDoc rich;
  NewScene(rich, &cam);
  ++rich.suppress;
  rich.SetInt(12, A_SHOT, 0, SHOT_FRAMECNT);
  rich.SetInt(11, A_SHOT, 0, SHOT_END);
  if (rich.GetSafeType(A_MESH) != DT_NOD) rich.MakeNode(A_MESH);
  rich.MakeNode(A_MESH, 0);
  CompleteMeshAttrs(rich, 0, 0, MESH_ATTR_COUNT - 1);
  const Vector v[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const MeshFace faces[2] = {{7, {0, 1, 2}}, {7, {0, 2, 3}}};
  for (int32_t i = 0; i < 4; ++i) {
    rich.SetValue(DT_VEC, &v[i], 24, A_MESH, 0, MESH_VTX, i);
    rich.SetValue(DT_VEC, &v[3], 24, A_MESH, 0, MESH_NORMAL, i);
  }
  for (int32_t i = 0; i < 2; ++i) rich.SetValue(DT_FACE, &faces[i], 16, A_MESH, 0, MESH_FACE, i);
  if (rich.GetSafeType(A_PHASE) != DT_NOD) rich.MakeNode(A_PHASE);
  for (int32_t r = 0; r < 3; ++r) {
    rich.MakeNode(A_PHASE, r);
    rich.SetString("phase", A_PHASE, r, PHASE_NAME);
    rich.SetInt(1, A_PHASE, r, PHASE_KIND);
    rich.SetLongId(100 + r, A_PHASE, r, PHASE_RUID);
    rich.MakeNode(A_PHASE, r, PHASE_INPUTS);
    rich.SetLongId(r == 0 ? 0 : 99 + r, A_PHASE, r, PHASE_INPUTS, 0);
  }
  --rich.suppress;
  if (!WriteScene(plain, (dir + "/new.zvj").c_str()) || !WriteScene(rich, (dir + "/rich.zvj").c_str())) {
    std::fprintf(stderr, "%s\n", SceneIoErrorText());
    return 1;
  }
  return 0;
}

#endif
