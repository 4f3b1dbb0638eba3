// A perspective view over a small scene for the mesh and grid commands:
// message boxes and "not available" notes recorded, meshes, trackers with
// solved positions, and the undo list read back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "mesh/meshaxs.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/meshforms.h"
#include "support/pyrun.h"
#include "support/trkscene.h"
#include "tracking/trkaxs.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"

namespace persmesh {

struct Box {
  std::string title, text;
  int32_t type = 0;
};

// Installs itself on construction and puts the previous hooks back on destruction. Recorders can
// therefore be nested, as long as they are destroyed in the reverse order of their creation.
class RecordingUi : public UiHooks {
 public:
  RecordingUi() : prev(SetUiHooks(this)) {}
  ~RecordingUi() override { SetUiHooks(prev); }
  // Answers every box with UIA_OK at once, so no dialog holds up the test and a command that asks
  // something goes on as if OK had been pressed.
  int32_t MessageBox(const char* title, const char* text, int32_t type) override {
    boxes.push_back({title, text, type});
    return UIA_OK;
  }
  UiHooks* prev;
  std::vector<Box> boxes;
};

class RecordingCmd : public PerspCmdHooks {
 public:
  RecordingCmd() : prev(SetPerspCmdHooks(this)) {}
  ~RecordingCmd() override { SetPerspCmdHooks(prev); }
  // Keeps only the latest note; an empty string means the hook was not called.
  void Unavailable(Perspect&, const char* what) override { unavailable = what; }
  PerspCmdHooks* prev;
  std::string unavailable;
};

class Fixture : public ::testing::Test {
 protected:
  // The mesh forms are installed before the view is created, and TearDown goes the other way
  // round. The view has no window, so its size is set by hand; the pick tests derive the screen
  // centre from it.
  void SetUp() override {
    InstallMeshForms();
    view = std::make_unique<Perspect>(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
    view->width = 640;
    view->height = 480;
  }
  void TearDown() override {
    view.reset();
    UninstallMeshForms();
  }
  // Returns the index of the new mesh. Faces refer to positions in v, so the vertices are written
  // first, and UpdateVtxs runs once after all of them are in place.
  int32_t Mesh(const std::vector<Vector>& v, const std::vector<MeshFace>& f, const char* name = "Mesh") {
    int32_t m = -1;
    scene.Fill([&] {
      m = zv::NewMesh(doc);
      doc.SetString(name, A_MESH, m, MESH_NAME);
      for (size_t i = 0; i < v.size(); ++i) zv::SetMeshVtx(doc, m, static_cast<int32_t>(i), v[i]);
      for (size_t i = 0; i < f.size(); ++i) zv::SetMeshFace(doc, m, static_cast<int32_t>(i), f[i]);
      zv::UpdateVtxs(doc, m);
    });
    return m;
  }
  // A tracker of object o, solved at p unless solved is false.
  int32_t Tracker(int32_t o, const Vector& p, bool solved = true) {
    const int32_t t = scene.AddTracker(o);
    if (solved) scene.Fill([&] { Trk(doc).SetTrkSolved(t, p, 1); });
    return t;
  }
  // Adds to the selection; trackers selected earlier stay selected.
  void Select(int32_t t) {
    scene.Fill([&] { Trk(doc).SetTrkSelected(t, true); });
  }
  void SetEdit(int32_t m) {
    scene.Fill([&] { doc.SetInt(m, A_SCENE, SCENE_MEDIT); });
  }
  // The type is checked first because a scene may hold no integer there yet. That case reads as
  // -1, the same as an edit mesh that was cleared.
  int32_t Edit() { return doc.GetSafeType(A_SCENE, SCENE_MEDIT) == DT_INT ? doc.GetInt(A_SCENE, SCENE_MEDIT) : -1; }
  std::string UndoName() {
    Str s;
    return doc.GetUndoText(s, 0) ? s.Text() : "";
  }
  // Probes indices upward until GetUndoText refuses one: with two steps, 0 and 1 succeed, 2 fails
  // and the result is 2.
  int32_t Steps() {
    int32_t n = 0;
    Str s;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }
  std::string MeshName(int32_t m) {
    Str s;
    doc.GetString(s, A_MESH, m, MESH_NAME);
    return s.Text();
  }

  // Member order matters: doc refers into scene, and the view is declared last so that it is
  // destroyed before the scene and the recorders.
  TrkScene scene;
  SceneDoc& doc = scene.doc;
  RecordingUi ui;
  RecordingCmd cmd;
  std::unique_ptr<Perspect> view;
};

// Numbers printed by a numpy script, one per whitespace.
inline std::vector<double> Numbers(const std::string& out) {
  std::vector<double> v;
  const char* p = out.c_str();
  char* end = nullptr;
  for (;;) {
    const double x = std::strtod(p, &end);
    // strtod leaves end at p when it can convert nothing, which happens at the end of the text and
    // also at the first word that is not a number: "1 x 2" yields only 1.
    if (end == p) break;
    v.push_back(x);
    p = end;
  }
  return v;
}

inline std::string Vec(const Vector& p) {
  char b[128];
  // Seventeen significant digits let a double survive the trip through text unchanged.
  std::snprintf(b, sizeof b, "[%.17g,%.17g,%.17g]", p.x, p.y, p.z);
  return b;
}

inline std::string Mat(const Transform& t) {
  std::string s = "np.array([";
  // Writes a 4 by 4 matrix in the row-vector layout: the last column is 0, 0, 0, 1, so row 3 holds
  // the translation. Python accepts the trailing comma after the last row.
  for (int r = 0; r < 4; ++r) {
    const Vector row = t.Row(r);
    char b[128];
    std::snprintf(b, sizeof b, "[%.17g,%.17g,%.17g,%d],", row.x, row.y, row.z, r == 3 ? 1 : 0);
    s += b;
  }
  return s + "])";
}

}  // namespace persmesh
